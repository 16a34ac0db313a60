#ifndef LAYER_MEMORYDATA_H
#define LAYER_MEMORYDATA_H

#include "layer.h"

namespace ncnn {

class MemoryData : public Layer
{
public:
    MemoryData();
};

} // namespace ncnn

#endif // LAYER_MEMORYDATA_H
