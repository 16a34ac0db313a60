#include "concat.h"

namespace ncnn {

Concat::Concat()
{
}

} // namespace ncnn
