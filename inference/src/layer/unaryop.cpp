#include "unaryop.h"

namespace ncnn {

UnaryOp::UnaryOp()
{
}

} // namespace ncnn
