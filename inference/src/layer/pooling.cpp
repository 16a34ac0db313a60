#include "pooling.h"

namespace ncnn {

Pooling::Pooling()
{
}

} // namespace ncnn
