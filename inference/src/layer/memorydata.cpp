#include "memorydata.h"

namespace ncnn {

MemoryData::MemoryData()
{
}

} // namespace ncnn
