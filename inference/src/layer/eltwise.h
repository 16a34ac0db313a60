#ifndef LAYER_ELTWISE_H
#define LAYER_ELTWISE_H

#include "layer.h"

namespace ncnn {

class Eltwise : public Layer
{
public:
    Eltwise();
};

} // namespace ncnn

#endif // LAYER_ELTWISE_H
