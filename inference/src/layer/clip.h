#ifndef LAYER_CLIP_H
#define LAYER_CLIP_H

#include "layer.h"

namespace ncnn {

// clamps every element to [min, max]; one input, in place
class Clip : public Layer
{
public:
    Clip();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

public:
    float min;
    float max;
};

} // namespace ncnn

#endif // LAYER_CLIP_H
