#ifndef LAYER_LOG_H
#define LAYER_LOG_H

#include "layer.h"

namespace ncnn {

// log of (shift + scale * x) in base `base`, -1 meaning e; one input, in place
class Log : public Layer
{
public:
    Log();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

public:
    float base;
    float scale;
    float shift;
};

} // namespace ncnn

#endif // LAYER_LOG_H
