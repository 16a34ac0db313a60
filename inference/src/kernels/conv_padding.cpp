/*
 * Turns pad parameters into four border widths, passing explicit pads through and handing the two
 * SAME codes to conv_same_border, which splits the padding each axis lacks.
 */
#include "conv_padding.h"

#include <algorithm>

namespace ncnn {

ConvBorder conv_resolve_border(int w, int h, int extent_w, int extent_h, int stride_w, int stride_h,
                               int pad_left, int pad_right, int pad_top, int pad_bottom)
{
    ConvBorder b = {0, 0, 0, 0};
    if (pad_left > 0 || pad_right > 0 || pad_top > 0 || pad_bottom > 0)
    {
        b.left = std::max(pad_left, 0);
        b.right = std::max(pad_right, 0);
        b.top = std::max(pad_top, 0);
        b.bottom = std::max(pad_bottom, 0);
        return b;
    }

    const bool same_upper = pad_left == -233 && pad_right == -233 && pad_top == -233 && pad_bottom == -233;
    const bool same_lower = pad_left == -234 && pad_right == -234 && pad_top == -234 && pad_bottom == -234;
    if (!same_upper && !same_lower)
        return b;

    return conv_same_border(w, h, extent_w, extent_h, stride_w, stride_h, same_upper);
}

ConvBorder conv_same_border(int w, int h, int extent_w, int extent_h, int stride_w, int stride_h, bool upper)
{
    ConvBorder b;
    // The last window starts at (w - 1) / stride_w * stride_w, and the pad is what it lacks: w =
    // 8, extent 3, stride 2 gives 3 + 6 - 8 = 1, so upper puts 0 left and 1 right. A window
    // shorter than the stride can make this negative, hence the 0.
    const int wpad = std::max(0, extent_w + (w - 1) / stride_w * stride_w - w);
    const int hpad = std::max(0, extent_h + (h - 1) / stride_h * stride_h - h);
    if (upper)
    {
        b.left = wpad / 2;
        b.right = wpad - wpad / 2;
        b.top = hpad / 2;
        b.bottom = hpad - hpad / 2;
    }
    else
    {
        b.left = wpad - wpad / 2;
        b.right = wpad / 2;
        b.top = hpad - hpad / 2;
        b.bottom = hpad / 2;
    }
    return b;
}

} // namespace ncnn
