#ifndef LAYER_HARDSIGMOID_H
#define LAYER_HARDSIGMOID_H

#include "layer.h"

namespace ncnn {

class HardSigmoid : public Layer
{
public:
    HardSigmoid();
};

} // namespace ncnn

#endif // LAYER_HARDSIGMOID_H
