#ifndef LAYER_PIXELSHUFFLE_H
#define LAYER_PIXELSHUFFLE_H

#include "layer.h"

namespace ncnn {

// Depth to space: r*r input channels become one output channel r times wider
// and higher. Mode 0 takes consecutive channels per output channel
// (PyTorch), mode 1 strides through them by the output channel count. One
// 3-D input.
class PixelShuffle : public Layer
{
public:
    PixelShuffle();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward;
    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;

public:
    int upscale_factor;
    int mode;
};

} // namespace ncnn

#endif // LAYER_PIXELSHUFFLE_H
