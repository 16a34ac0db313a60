#ifndef LAYER_ELU_H
#define LAYER_ELU_H

#include "layer.h"

namespace ncnn {

class ELU : public Layer
{
public:
    ELU();
};

} // namespace ncnn

#endif // LAYER_ELU_H
