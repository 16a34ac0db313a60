#include "padding.h"

namespace ncnn {

Padding::Padding()
{
}

} // namespace ncnn
