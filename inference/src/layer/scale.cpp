#include "scale.h"

namespace ncnn {

Scale::Scale()
{
}

} // namespace ncnn
