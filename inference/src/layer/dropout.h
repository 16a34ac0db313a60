#ifndef LAYER_DROPOUT_H
#define LAYER_DROPOUT_H

#include "layer.h"

namespace ncnn {

class Dropout : public Layer
{
public:
    Dropout();
};

} // namespace ncnn

#endif // LAYER_DROPOUT_H
