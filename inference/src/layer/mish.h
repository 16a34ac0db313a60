#ifndef LAYER_MISH_H
#define LAYER_MISH_H

#include "layer.h"

namespace ncnn {

// x * tanh(softplus(x)), one input, in place
class Mish : public Layer
{
public:
    Mish();

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;
};

} // namespace ncnn

#endif // LAYER_MISH_H
