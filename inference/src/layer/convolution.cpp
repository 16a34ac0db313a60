#include "convolution.h"

namespace ncnn {

Convolution::Convolution()
{
}

} // namespace ncnn
