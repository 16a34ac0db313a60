#include "sigmoid.h"

namespace ncnn {

Sigmoid::Sigmoid()
{
}

} // namespace ncnn
