#include "elu.h"

namespace ncnn {

ELU::ELU()
{
}

} // namespace ncnn
