#ifndef LAYER_CLIP_H
#define LAYER_CLIP_H

#include "layer.h"

namespace ncnn {

class Clip : public Layer
{
public:
    Clip();
};

} // namespace ncnn

#endif // LAYER_CLIP_H
