/*
 * Reduces each channel plane to maxima or averages. load_param reads the settings, and forward
 * picks one of three paths: one value per channel, a grid of bins fitted to the input size, or
 * sliding windows. Only the window path uses a border: make_padding builds it first and hands back
 * the extra tail pads, which forward needs to tell real elements from padding when it averages.
 * Channels are independent on each path and run in parallel.
 */
#include "pooling.h"

#include <float.h>
#include <stdio.h>

#include <algorithm>

#include "kernels/conv_padding.h"
#include "padding.h"

namespace ncnn {

Pooling::Pooling()
{
    one_blob_only = true;
    support_inplace = false;
}

int Pooling::load_param(const ParamDict& pd)
{
    pooling_type = pd.get(0, 0);
    kernel_w = pd.get(1, 0);
    // Each missing height setting falls back to its width counterpart, and missing pads fall back
    // to pad_left or pad_top, so the reads must keep this order.
    kernel_h = pd.get(11, kernel_w);
    stride_w = pd.get(2, 1);
    stride_h = pd.get(12, stride_w);
    pad_left = pd.get(3, 0);
    pad_right = pd.get(14, pad_left);
    pad_top = pd.get(13, pad_left);
    pad_bottom = pd.get(15, pad_top);
    global_pooling = pd.get(4, 0);
    pad_mode = pd.get(5, 0);
    avgpool_count_include_pad = pd.get(6, 0);
    adaptive_pooling = pd.get(7, 0);
    out_w = pd.get(8, 0);
    out_h = pd.get(18, out_w);

    // With other values rejected here, the code below can treat whatever is not a max as an
    // average.
    if (pooling_type != PoolMethod_MAX && pooling_type != PoolMethod_AVE)
    {
        fprintf(stderr, "Pooling unsupported pooling_type %d\n", pooling_type);
        return -1;
    }
    // Only the window path reads these sizes. The strides are divisors there, and a zero kernel
    // would leave nothing to pool.
    if (!global_pooling && !adaptive_pooling && (kernel_w <= 0 || kernel_h <= 0 || stride_w <= 0 || stride_h <= 0))
    {
        fprintf(stderr, "Pooling kernel %dx%d stride %dx%d must be positive\n", kernel_w, kernel_h, stride_w, stride_h);
        return -1;
    }
    return 0;
}

// Works out the four border widths for pad_mode and applies them. The tail pads stay 0 except in
// mode 0, and an unknown mode or a failed allocation gives a non-zero result that forward passes
// on.
int Pooling::make_padding(const Mat& bottom_blob, Mat& bottom_blob_bordered, int& wtailpad, int& htailpad, const Option& opt) const
{
    const int w = bottom_blob.w;
    const int h = bottom_blob.h;
    // padded taps never win a max and add nothing to a sum
    const float pad_value = pooling_type == PoolMethod_MAX ? -FLT_MAX : 0.f;

    wtailpad = 0;
    htailpad = 0;
    int top = 0, bottom = 0, left = 0, right = 0;

    if (pad_mode == 0)
    {
        // round the output size up: extend right and bottom so that the last
        // partial window is kept
        const int wtail = (w + pad_left + pad_right - kernel_w) % stride_w;
        // Width 6 without pads, kernel 3 and stride 2 leave a remainder of 1, so one column is
        // added: the width becomes 7 and gives 3 windows instead of 2.
        const int htail = (h + pad_top + pad_bottom - kernel_h) % stride_h;
        if (wtail != 0)
            wtailpad = stride_w - wtail;
        if (htail != 0)
            htailpad = stride_h - htail;
        top = pad_top;
        bottom = pad_bottom + htailpad;
        left = pad_left;
        right = pad_right + wtailpad;
    }
    else if (pad_mode == 1)
    {
        // No tail is added here, so the rounding down in forward drops a partial last window.
        top = pad_top;
        bottom = pad_bottom;
        left = pad_left;
        right = pad_right;
    }
    else if (pad_mode == 2 || pad_mode == 3)
    {
        // 2 SAME_UPPER, 3 SAME_LOWER
        const ConvBorder b = conv_same_border(w, h, kernel_w, kernel_h, stride_w, stride_h, pad_mode == 2);
        top = b.top;
        bottom = b.bottom;
        left = b.left;
        right = b.right;
    }
    else
    {
        fprintf(stderr, "Pooling unsupported pad_mode %d\n", pad_mode);
        return -1;
    }

    // The bordered copy is needed only during forward, hence the workspace allocator. Without a
    // positive pad it shares the input's data, so it must only be read.
    return make_constant_border(bottom_blob, bottom_blob_bordered, top, bottom, left, right, pad_value, opt.workspace_allocator, opt.num_threads);
}

// Gives a 1-D blob with one value per channel. The kernel, stride and pad settings play no part.
int Pooling::forward_global(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    const int channels = bottom_blob.c;
    // Counts the real elements of a plane; the alignment padding up to cstep must not enter the
    // result.
    const size_t size = (size_t)bottom_blob.w * bottom_blob.h;

    top_blob.create(channels, 4u, opt.blob_allocator);
    if (top_blob.empty())
        return -100;

    float* out = top_blob;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++)
    {
        const float* ptr = (const float*)bottom_blob.data + bottom_blob.cstep * q;
        if (pooling_type == PoolMethod_MAX)
        {
            // Starting from an element rather than a constant keeps the max right for all-negative
            // planes, and needs the non-empty input that forward has checked.
            float m = ptr[0];
            for (size_t i = 1; i < size; i++)
                m = std::max(m, ptr[i]);
            out[q] = m;
        }
        else
        {
            float sum = 0.f;
            for (size_t i = 0; i < size; i++)
                sum += ptr[i];
            out[q] = sum / size;
        }
    }
    return 0;
}

// Divides each plane into out_w by out_h bins whose edges follow from the input size, so no kernel
// or stride is needed.
int Pooling::forward_adaptive(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    const int w = bottom_blob.w;
    const int h = bottom_blob.h;
    const int channels = bottom_blob.c;
    // -233 keeps the input's size on that axis.
    const int outw = out_w == -233 ? w : out_w;
    const int outh = out_h == -233 ? h : out_h;

    // Each bin would hold exactly one element, whose max and average are itself, so the input is
    // shared instead of copied.
    if (outw == w && outh == h)
    {
        top_blob = bottom_blob;
        return 0;
    }
    if (outw <= 0 || outh <= 0)
    {
        fprintf(stderr, "Pooling adaptive output %dx%d must be positive\n", outw, outh);
        return -1;
    }

    top_blob.create(outw, outh, channels, 4u, opt.blob_allocator);
    if (top_blob.empty())
        return -100;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++)
    {
        const float* ptr = (const float*)bottom_blob.data + bottom_blob.cstep * q;
        float* out = (float*)top_blob.data + top_blob.cstep * q;
        for (int i = 0; i < outh; i++)
        {
            // bin i covers [floor(i*h/outh), ceil((i+1)*h/outh))
            const int y0 = h * i / outh;
            // Height 5 in 3 bins gives rows 0-1, 1-3 and 3-4. Neighbours may overlap, and rounding
            // the end up keeps a bin from being empty even when outh exceeds h.
            const int y1 = (h * (i + 1) + outh - 1) / outh;
            for (int j = 0; j < outw; j++)
            {
                const int x0 = w * j / outw;
                const int x1 = (w * (j + 1) + outw - 1) / outw;
                if (pooling_type == PoolMethod_MAX)
                {
                    float m = ptr[y0 * w + x0];
                    for (int y = y0; y < y1; y++)
                        for (int x = x0; x < x1; x++)
                            m = std::max(m, ptr[y * w + x]);
                    out[i * outw + j] = m;
                }
                else
                {
                    float sum = 0.f;
                    for (int y = y0; y < y1; y++)
                        for (int x = x0; x < x1; x++)
                            sum += ptr[y * w + x];
                    // Bins can differ in size, so each divides by its own area.
                    out[i * outw + j] = sum / ((y1 - y0) * (x1 - x0));
                }
            }
        }
    }
    return 0;
}

int Pooling::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    if (bottom_blob.empty() || bottom_blob.elemsize != 4 || bottom_blob.elempack != 1 || bottom_blob.dims > 3)
    {
        fprintf(stderr, "Pooling input must be a non-empty fp32 tensor of 1 to 3 dims\n");
        return -1;
    }

    // Global pooling wins when both flags are set.
    if (global_pooling)
        return forward_global(bottom_blob, top_blob, opt);
    if (adaptive_pooling)
        return forward_adaptive(bottom_blob, top_blob, opt);

    Mat bordered;
    int wtailpad = 0, htailpad = 0;
    int ret = make_padding(bottom_blob, bordered, wtailpad, htailpad, opt);
    if (ret != 0)
        return ret;

    const int w = bordered.w;
    const int h = bordered.h;
    const int channels = bordered.c;
    // Must come before the size formula: integer division rounds toward zero, so width 2 with
    // kernel 3 and stride 2 would still give one window, reading past the row.
    if (w < kernel_w || h < kernel_h)
    {
        fprintf(stderr, "Pooling kernel %dx%d is larger than the padded input %dx%d\n", kernel_w, kernel_h, w, h);
        return -1;
    }

    const int outw = (w - kernel_w) / stride_w + 1;
    const int outh = (h - kernel_h) / stride_h + 1;
    top_blob.create(outw, outh, channels, 4u, opt.blob_allocator);
    if (top_blob.empty())
        return -100;

    const int maxk = kernel_w * kernel_h;
    // taps that count toward an average that leaves out the padding: inside
    // the explicit pads and the rounding-up tail, but not the SAME pads
    const int ybegin = pad_top;
    const int yend = h - pad_bottom - htailpad;
    const int xbegin = pad_left;
    // Width 6 with pads of 1, kernel 3 and stride 2 gets a tail of 1 and a bordered width of 9.
    // The range is then columns 1 to 6, the six real ones.
    const int xend = w - pad_right - wtailpad;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++)
    {
        const float* ptr = (const float*)bordered.data + bordered.cstep * q;
        float* out = (float*)top_blob.data + top_blob.cstep * q;
        for (int i = 0; i < outh; i++)
        {
            const int y0 = i * stride_h;
            for (int j = 0; j < outw; j++)
            {
                const int x0 = j * stride_w;
                // Rows of the bordered plane lie w apart, so w here is the bordered width and not
                // the input's.
                const float* win = ptr + (size_t)y0 * w + x0;
                float v;
                if (pooling_type == PoolMethod_MAX)
                {
                    v = win[0];
                    for (int ky = 0; ky < kernel_h; ky++)
                        for (int kx = 0; kx < kernel_w; kx++)
                            v = std::max(v, win[ky * w + kx]);
                }
                else if (avgpool_count_include_pad)
                {
                    float sum = 0.f;
                    for (int ky = 0; ky < kernel_h; ky++)
                        for (int kx = 0; kx < kernel_w; kx++)
                            sum += win[ky * w + kx];
                    // Padded taps hold 0 but still count, so the divisor is the full kernel area.
                    v = sum / maxk;
                }
                else
                {
                    float sum = 0.f;
                    int area = 0;
                    // The window is clipped to the counted range. A 3x3 window at the corner of an
                    // input padded by 1 keeps 2x2 elements and divides by 4, not 9.
                    for (int y = std::max(y0, ybegin); y < std::min(y0 + kernel_h, yend); y++)
                    {
                        for (int x = std::max(x0, xbegin); x < std::min(x0 + kernel_w, xend); x++)
                        {
                            sum += ptr[(size_t)y * w + x];
                            area++;
                        }
                    }
                    v = sum / area;
                }
                out[i * outw + j] = v;
            }
        }
    }
    return 0;
}

} // namespace ncnn
