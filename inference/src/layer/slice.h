#ifndef LAYER_SLICE_H
#define LAYER_SLICE_H

#include "layer.h"

namespace ncnn {

class Slice : public Layer
{
public:
    Slice();
};

} // namespace ncnn

#endif // LAYER_SLICE_H
