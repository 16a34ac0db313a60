#include "binaryop.h"

namespace ncnn {

BinaryOp::BinaryOp()
{
}

} // namespace ncnn
