#ifndef LAYER_SPLIT_H
#define LAYER_SPLIT_H

#include "layer.h"

namespace ncnn {

class Split : public Layer
{
public:
    Split();
};

} // namespace ncnn

#endif // LAYER_SPLIT_H
