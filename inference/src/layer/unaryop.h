#ifndef LAYER_UNARYOP_H
#define LAYER_UNARYOP_H

#include "layer.h"

namespace ncnn {

class UnaryOp : public Layer
{
public:
    UnaryOp();
};

} // namespace ncnn

#endif // LAYER_UNARYOP_H
