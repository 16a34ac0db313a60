#include "hardswish.h"

namespace ncnn {

HardSwish::HardSwish()
{
}

} // namespace ncnn
