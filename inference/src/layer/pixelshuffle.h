#ifndef LAYER_PIXELSHUFFLE_H
#define LAYER_PIXELSHUFFLE_H

#include "layer.h"

namespace ncnn {

class PixelShuffle : public Layer
{
public:
    PixelShuffle();
};

} // namespace ncnn

#endif // LAYER_PIXELSHUFFLE_H
