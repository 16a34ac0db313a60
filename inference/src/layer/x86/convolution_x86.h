#ifndef LAYER_CONVOLUTION_X86_H
#define LAYER_CONVOLUTION_X86_H

#include "../convolution.h"

namespace ncnn {

class Convolution_x86 : public Convolution
{
public:
    Convolution_x86();
};

} // namespace ncnn

#endif // LAYER_CONVOLUTION_X86_H
