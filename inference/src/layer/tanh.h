#ifndef LAYER_TANH_H
#define LAYER_TANH_H

#include "layer.h"

namespace ncnn {

// tanh(x), one input, in place
class TanH : public Layer
{
public:
    TanH();

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;
};

} // namespace ncnn

#endif // LAYER_TANH_H
