#include "hardsigmoid.h"

namespace ncnn {

HardSigmoid::HardSigmoid()
{
}

} // namespace ncnn
