#include "tanh.h"

namespace ncnn {

TanH::TanH()
{
}

} // namespace ncnn
