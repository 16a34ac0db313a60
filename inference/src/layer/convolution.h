#ifndef LAYER_CONVOLUTION_H
#define LAYER_CONVOLUTION_H

#include "layer.h"

namespace ncnn {

class Convolution : public Layer
{
public:
    Convolution();
};

} // namespace ncnn

#endif // LAYER_CONVOLUTION_H
