#ifndef LAYER_TANH_H
#define LAYER_TANH_H

#include "layer.h"

namespace ncnn {

class TanH : public Layer
{
public:
    TanH();
};

} // namespace ncnn

#endif // LAYER_TANH_H
