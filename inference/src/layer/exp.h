#ifndef LAYER_EXP_H
#define LAYER_EXP_H

#include "layer.h"

namespace ncnn {

class Exp : public Layer
{
public:
    Exp();
};

} // namespace ncnn

#endif // LAYER_EXP_H
