#ifndef LAYER_DROPOUT_H
#define LAYER_DROPOUT_H

#include "layer.h"

namespace ncnn {

// inference-time dropout: x * scale; one input, in place
class Dropout : public Layer
{
public:
    Dropout();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

public:
    float scale;
};

} // namespace ncnn

#endif // LAYER_DROPOUT_H
