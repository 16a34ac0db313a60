#ifndef LAYER_EXP_H
#define LAYER_EXP_H

#include "layer.h"

namespace ncnn {

// base ^ (shift + scale * x), base -1 meaning e; one input, in place
class Exp : public Layer
{
public:
    Exp();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

public:
    float base;
    float scale;
    float shift;
};

} // namespace ncnn

#endif // LAYER_EXP_H
