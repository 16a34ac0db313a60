#include "permute.h"

namespace ncnn {

Permute::Permute()
{
}

} // namespace ncnn
