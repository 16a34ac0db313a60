#include "interp.h"

namespace ncnn {

Interp::Interp()
{
}

} // namespace ncnn
