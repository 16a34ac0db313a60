#include "deconvolution.h"

namespace ncnn {

Deconvolution::Deconvolution()
{
}

} // namespace ncnn
