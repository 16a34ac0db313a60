#ifndef LAYER_MISH_H
#define LAYER_MISH_H

#include "layer.h"

namespace ncnn {

class Mish : public Layer
{
public:
    Mish();
};

} // namespace ncnn

#endif // LAYER_MISH_H
