#include "noop.h"

namespace ncnn {

Noop::Noop()
{
}

} // namespace ncnn
