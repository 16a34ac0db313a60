#ifndef LAYER_HARDSWISH_H
#define LAYER_HARDSWISH_H

#include "layer.h"

namespace ncnn {

// x * hardsigmoid(x); one input, in place
class HardSwish : public Layer
{
public:
    HardSwish();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

public:
    float alpha;
    float beta;
};

} // namespace ncnn

#endif // LAYER_HARDSWISH_H
