#ifndef LAYER_SWISH_H
#define LAYER_SWISH_H

#include "layer.h"

namespace ncnn {

class Swish : public Layer
{
public:
    Swish();
};

} // namespace ncnn

#endif // LAYER_SWISH_H
