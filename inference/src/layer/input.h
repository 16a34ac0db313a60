#ifndef LAYER_INPUT_H
#define LAYER_INPUT_H

#include "layer.h"

namespace ncnn {

class Input : public Layer
{
public:
    Input();
};

} // namespace ncnn

#endif // LAYER_INPUT_H
