#ifndef LAYER_SIGMOID_H
#define LAYER_SIGMOID_H

#include "layer.h"

namespace ncnn {

class Sigmoid : public Layer
{
public:
    Sigmoid();
};

} // namespace ncnn

#endif // LAYER_SIGMOID_H
