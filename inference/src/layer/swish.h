#ifndef LAYER_SWISH_H
#define LAYER_SWISH_H

#include "layer.h"

namespace ncnn {

// x * sigmoid(x), one input, in place
class Swish : public Layer
{
public:
    Swish();

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;
};

} // namespace ncnn

#endif // LAYER_SWISH_H
