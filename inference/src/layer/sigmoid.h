#ifndef LAYER_SIGMOID_H
#define LAYER_SIGMOID_H

#include "layer.h"

namespace ncnn {

// 1 / (1 + e^-x), one input, in place
class Sigmoid : public Layer
{
public:
    Sigmoid();

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;
};

} // namespace ncnn

#endif // LAYER_SIGMOID_H
