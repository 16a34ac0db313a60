#include "mish.h"

namespace ncnn {

Mish::Mish()
{
}

} // namespace ncnn
