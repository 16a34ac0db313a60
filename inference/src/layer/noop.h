#ifndef LAYER_NOOP_H
#define LAYER_NOOP_H

#include "layer.h"

namespace ncnn {

class Noop : public Layer
{
public:
    Noop();
};

} // namespace ncnn

#endif // LAYER_NOOP_H
