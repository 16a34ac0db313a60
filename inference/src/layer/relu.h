#ifndef LAYER_RELU_H
#define LAYER_RELU_H

#include "layer.h"

namespace ncnn {

// x < 0 becomes 0, or x * slope; one input, in place
class ReLU : public Layer
{
public:
    ReLU();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

public:
    float slope;
};

} // namespace ncnn

#endif // LAYER_RELU_H
