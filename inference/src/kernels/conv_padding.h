// Where the border of a sliding-window pass goes (pad params 4, 14, 15, 16).
#ifndef NCNN_KERNELS_CONV_PADDING_H
#define NCNN_KERNELS_CONV_PADDING_H

namespace ncnn {

struct ConvBorder
{
    int left;
    int right;
    int top;
    int bottom;
};

// The border around a w x h input for a window of extent_w x extent_h
// (dilation included): any positive pad makes all four explicit, negatives
// as 0; -233 (SAME_UPPER) or -234 (SAME_LOWER) on all four sides pads for
// ceil(size / stride) outputs, the odd pixel at the end or at the start.
// Anything else is no border.
ConvBorder conv_resolve_border(int w, int h, int extent_w, int extent_h, int stride_w, int stride_h,
                               int pad_left, int pad_right, int pad_top, int pad_bottom);

// The SAME border alone: ceil(size / stride) outputs for a window of
// extent_w x extent_h, the odd pixel at the end (upper) or at the start.
ConvBorder conv_same_border(int w, int h, int extent_w, int extent_h, int stride_w, int stride_h, bool upper);

} // namespace ncnn

#endif // NCNN_KERNELS_CONV_PADDING_H
