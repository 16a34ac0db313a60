#ifndef LAYER_POWER_H
#define LAYER_POWER_H

#include "layer.h"

namespace ncnn {

class Power : public Layer
{
public:
    Power();
};

} // namespace ncnn

#endif // LAYER_POWER_H
