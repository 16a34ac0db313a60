#include "split.h"

namespace ncnn {

Split::Split()
{
}

} // namespace ncnn
