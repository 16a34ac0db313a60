#include "swish.h"

namespace ncnn {

Swish::Swish()
{
}

} // namespace ncnn
