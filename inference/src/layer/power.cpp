#include "power.h"

namespace ncnn {

Power::Power()
{
}

} // namespace ncnn
