#include "convolution_x86.h"

namespace ncnn {

Convolution_x86::Convolution_x86()
{
}

} // namespace ncnn
