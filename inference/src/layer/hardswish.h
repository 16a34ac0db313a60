#ifndef LAYER_HARDSWISH_H
#define LAYER_HARDSWISH_H

#include "layer.h"

namespace ncnn {

class HardSwish : public Layer
{
public:
    HardSwish();
};

} // namespace ncnn

#endif // LAYER_HARDSWISH_H
