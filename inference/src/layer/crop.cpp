#include "crop.h"

namespace ncnn {

Crop::Crop()
{
}

} // namespace ncnn
