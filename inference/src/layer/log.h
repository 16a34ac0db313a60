#ifndef LAYER_LOG_H
#define LAYER_LOG_H

#include "layer.h"

namespace ncnn {

class Log : public Layer
{
public:
    Log();
};

} // namespace ncnn

#endif // LAYER_LOG_H
