#ifndef LAYER_HARDSIGMOID_H
#define LAYER_HARDSIGMOID_H

#include "layer.h"

namespace ncnn {

// alpha * x + beta clamped to [0, 1]; one input, in place
class HardSigmoid : public Layer
{
public:
    HardSigmoid();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

public:
    float alpha;
    float beta;
};

} // namespace ncnn

#endif // LAYER_HARDSIGMOID_H
