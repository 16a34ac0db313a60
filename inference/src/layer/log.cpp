#include "log.h"

namespace ncnn {

Log::Log()
{
}

} // namespace ncnn
