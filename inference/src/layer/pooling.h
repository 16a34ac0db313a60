#ifndef LAYER_POOLING_H
#define LAYER_POOLING_H

#include "layer.h"

namespace ncnn {

class Pooling : public Layer
{
public:
    Pooling();
};

} // namespace ncnn

#endif // LAYER_POOLING_H
