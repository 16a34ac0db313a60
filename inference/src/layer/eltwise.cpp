#include "eltwise.h"

namespace ncnn {

Eltwise::Eltwise()
{
}

} // namespace ncnn
