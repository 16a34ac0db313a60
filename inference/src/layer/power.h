#ifndef LAYER_POWER_H
#define LAYER_POWER_H

#include "layer.h"

namespace ncnn {

// (shift + scale * x) ^ power; one input, in place
class Power : public Layer
{
public:
    Power();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

public:
    float power;
    float scale;
    float shift;
};

} // namespace ncnn

#endif // LAYER_POWER_H
