#ifndef LAYER_PERMUTE_H
#define LAYER_PERMUTE_H

#include "layer.h"

namespace ncnn {

// reorders the axes of a 2-D, 3-D or 4-D tensor; a 1-D one passes as it is
class Permute : public Layer
{
public:
    Permute();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward;
    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;

public:
    // names which input axis becomes output w, h, (d,) c: 0 keeps the order
    int order_type;
};

} // namespace ncnn

#endif // LAYER_PERMUTE_H
