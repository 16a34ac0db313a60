#ifndef LAYER_FLATTEN_H
#define LAYER_FLATTEN_H

#include "layer.h"

namespace ncnn {

class Flatten : public Layer
{
public:
    Flatten();
};

} // namespace ncnn

#endif // LAYER_FLATTEN_H
