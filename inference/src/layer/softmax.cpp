#include "softmax.h"

namespace ncnn {

Softmax::Softmax()
{
}

} // namespace ncnn
