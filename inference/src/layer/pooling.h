#ifndef LAYER_POOLING_H
#define LAYER_POOLING_H

#include "layer.h"

namespace ncnn {

// Max or average over windows of each channel plane, over the whole plane
// (global) or over a grid of output bins (adaptive). One input.
class Pooling : public Layer
{
public:
    Pooling();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward;
    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;

    enum PoolMethod
    {
        PoolMethod_MAX = 0,
        PoolMethod_AVE = 1
    };

protected:
    // the input with the border of pad_mode; the extra right and bottom
    // pads of the rounding-up mode go to wtailpad and htailpad
    int make_padding(const Mat& bottom_blob, Mat& bottom_blob_bordered, int& wtailpad, int& htailpad, const Option& opt) const;

    int forward_global(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;
    int forward_adaptive(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;

public:
    int pooling_type;
    int kernel_w;
    int kernel_h;
    int stride_w;
    int stride_h;
    int pad_left;
    int pad_right;
    int pad_top;
    int pad_bottom;
    int global_pooling;
    // 0 full (round up), 1 valid, 2 SAME_UPPER, 3 SAME_LOWER
    int pad_mode;
    int avgpool_count_include_pad;
    int adaptive_pooling;
    int out_w;
    int out_h;
};

} // namespace ncnn

#endif // LAYER_POOLING_H
