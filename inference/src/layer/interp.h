#ifndef LAYER_INTERP_H
#define LAYER_INTERP_H

#include "layer.h"

namespace ncnn {

class Interp : public Layer
{
public:
    Interp();
};

} // namespace ncnn

#endif // LAYER_INTERP_H
