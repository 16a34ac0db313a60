#include "reshape.h"

namespace ncnn {

Reshape::Reshape()
{
}

} // namespace ncnn
