#ifndef LAYER_PADDING_H
#define LAYER_PADDING_H

#include "layer.h"

namespace ncnn {

// Borders on w and h, and on channels (3-D) or depth (4-D): constant,
// replicated edge or numpy-style reflection. One input.
class Padding : public Layer
{
public:
    Padding();

    virtual int load_param(const ParamDict& pd);
    virtual int load_model(const ModelBin& mb);

    using Layer::forward;
    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;

public:
    int top;
    int bottom;
    int left;
    int right;
    // 0 constant, 1 replicate, 2 reflect
    int type;
    float value;
    int per_channel_pad_data_size;
    // channels (3-D) or depth (4-D) added before and after
    int front;
    int behind;

    Mat per_channel_pad_data;
};

// A constant border around every w*h plane of a 1-D to 3-D fp32 tensor, for
// layers that pad their input before a window pass. dst shares src when no
// pad is positive; negative pads count as 0. 0, or -100 when allocation fails.
int make_constant_border(const Mat& src, Mat& dst, int top, int bottom, int left, int right, float value, Allocator* allocator, int num_threads);

} // namespace ncnn

#endif // LAYER_PADDING_H
