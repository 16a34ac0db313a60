#include "flatten.h"

namespace ncnn {

Flatten::Flatten()
{
}

} // namespace ncnn
