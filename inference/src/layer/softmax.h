#ifndef LAYER_SOFTMAX_H
#define LAYER_SOFTMAX_H

#include "layer.h"

namespace ncnn {

// e^(x - max) / sum along one axis; one input, in place
class Softmax : public Layer
{
public:
    Softmax();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

public:
    // outermost first, negative from the end
    int axis;
};

} // namespace ncnn

#endif // LAYER_SOFTMAX_H
