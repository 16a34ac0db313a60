#include "relu.h"

namespace ncnn {

ReLU::ReLU()
{
}

} // namespace ncnn
