#ifndef LAYER_SLICE_H
#define LAYER_SLICE_H

#include "layer.h"

namespace ncnn {

// cuts one input along an axis into as many outputs as the layer has tops
class Slice : public Layer
{
public:
    Slice();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward;
    virtual int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const;

public:
    // sizes per output, -233 sharing out what is left
    Mat slices;
    // outermost first, negative from the end
    int axis;
    // end positions of all outputs but the last (used when present)
    Mat indices;
};

} // namespace ncnn

#endif // LAYER_SLICE_H
