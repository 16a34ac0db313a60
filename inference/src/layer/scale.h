#ifndef LAYER_SCALE_H
#define LAYER_SCALE_H

#include "layer.h"

namespace ncnn {

class Scale : public Layer
{
public:
    Scale();
};

} // namespace ncnn

#endif // LAYER_SCALE_H
