#ifndef LAYER_PADDING_H
#define LAYER_PADDING_H

#include "layer.h"

namespace ncnn {

class Padding : public Layer
{
public:
    Padding();
};

} // namespace ncnn

#endif // LAYER_PADDING_H
