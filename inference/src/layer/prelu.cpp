#include "prelu.h"

namespace ncnn {

PReLU::PReLU()
{
}

} // namespace ncnn
