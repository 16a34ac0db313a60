#ifndef LAYER_PRELU_H
#define LAYER_PRELU_H

#include "layer.h"

namespace ncnn {

// x < 0 becomes x * slope: one slope for everything, or one per element
// (1-D), per row (2-D) or per channel. One input, in place.
class PReLU : public Layer
{
public:
    PReLU();

    virtual int load_param(const ParamDict& pd);
    virtual int load_model(const ModelBin& mb);

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

public:
    int num_slope;
    Mat slope_data;
};

} // namespace ncnn

#endif // LAYER_PRELU_H
