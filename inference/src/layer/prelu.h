#ifndef LAYER_PRELU_H
#define LAYER_PRELU_H

#include "layer.h"

namespace ncnn {

class PReLU : public Layer
{
public:
    PReLU();
};

} // namespace ncnn

#endif // LAYER_PRELU_H
