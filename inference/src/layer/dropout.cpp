#include "dropout.h"

namespace ncnn {

Dropout::Dropout()
{
}

} // namespace ncnn
