#include "slice.h"

namespace ncnn {

Slice::Slice()
{
}

} // namespace ncnn
