#ifndef LAYER_INPUT_H
#define LAYER_INPUT_H

#include "layer.h"

namespace ncnn {

// marks a network input; the blob is supplied from outside and passes as it is
class Input : public Layer
{
public:
    Input();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

public:
    // the expected shape, for information only
    int w;
    int h;
    int d;
    int c;
};

} // namespace ncnn

#endif // LAYER_INPUT_H
