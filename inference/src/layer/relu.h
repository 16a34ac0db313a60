#ifndef LAYER_RELU_H
#define LAYER_RELU_H

#include "layer.h"

namespace ncnn {

class ReLU : public Layer
{
public:
    ReLU();
};

} // namespace ncnn

#endif // LAYER_RELU_H
