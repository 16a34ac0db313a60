#ifndef LAYER_PERMUTE_H
#define LAYER_PERMUTE_H

#include "layer.h"

namespace ncnn {

class Permute : public Layer
{
public:
    Permute();
};

} // namespace ncnn

#endif // LAYER_PERMUTE_H
