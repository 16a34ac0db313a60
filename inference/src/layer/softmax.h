#ifndef LAYER_SOFTMAX_H
#define LAYER_SOFTMAX_H

#include "layer.h"

namespace ncnn {

class Softmax : public Layer
{
public:
    Softmax();
};

} // namespace ncnn

#endif // LAYER_SOFTMAX_H
