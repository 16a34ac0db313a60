#ifndef LAYER_CONCAT_H
#define LAYER_CONCAT_H

#include "layer.h"

namespace ncnn {

class Concat : public Layer
{
public:
    Concat();
};

} // namespace ncnn

#endif // LAYER_CONCAT_H
