/*
 * Computes a 2-D fp32 convolution with a plain loop nest and applies the activation to each
 * finished sum. load_param and load_model set up the fields that the const forward calls then
 * read. A forward call normally checks the input, then forward_reference pads it, sizes the output
 * from the padded blob and runs convolve_naive. Two cases differ: a 1-D input with a 1x1 kernel
 * goes to forward_flat, and with dynamic_weight the kernel, bias and their sizes come from extra
 * input blobs instead of the fields.
 */
#include "convolution.h"

#include <string.h>

#include <vector>

#include "kernels/conv_activation.h"
#include "kernels/conv_padding.h"
#include "kernels/weight_loading.h"
#include "padding.h"
#include "platform.h"

namespace ncnn {

namespace {

// bias first, then channels, rows and columns of the window, in that order
void convolve_naive(const Mat& bordered, Mat& top_blob, const float* weight, const float* bias,
                    int kernel_w, int kernel_h, int dilation_w, int dilation_h, int stride_w, int stride_h,
                    const ConvActivation& act, const Option& opt)
{
    const int w = bordered.w;
    const int inch = bordered.c;
    const int outw = top_blob.w;
    const int outh = top_blob.h;
    const int outch = top_blob.c;
    const int maxk = kernel_w * kernel_h;

    // Offsets of the window's samples from its top-left one, in floats, worked out once for all
    // positions. With w = 10, a 3x3 kernel and dilation 2, the last entry is 2 * 2 * 10 + 2 * 2 =
    // 44. They hold only for rows of exactly w floats, as in the bordered blob.
    std::vector<int> space_ofs(maxk);
    for (int ky = 0; ky < kernel_h; ky++)
    {
        for (int kx = 0; kx < kernel_w; kx++)
            space_ofs[ky * kernel_w + kx] = ky * dilation_h * w + kx * dilation_w;
    }

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int p = 0; p < outch; p++)
    {
        float* out = top_blob.channel(p);
        for (int i = 0; i < outh; i++)
        {
            for (int j = 0; j < outw; j++)
            {
                float sum = bias ? bias[p] : 0.f;
                // Weights lie densely by output, then input channel, so output p starts maxk *
                // inch floats after output p - 1; kptr then moves on by one kernel for each input
                // channel.
                const float* kptr = weight + (size_t)maxk * inch * p;
                for (int q = 0; q < inch; q++)
                {
                    const float* sptr = (const float*)bordered.channel(q) + (size_t)i * stride_h * w + (size_t)j * stride_w;
                    for (int k = 0; k < maxk; k++)
                        sum += sptr[space_ofs[k]] * kptr[k];
                    kptr += maxk;
                }
                out[j] = conv_activate(sum, act);
            }
            out += outw;
        }
    }
}

} // namespace

Convolution::Convolution()
{
    one_blob_only = true;
    support_inplace = false;
}

int Convolution::load_param(const ParamDict& pd)
{
    num_output = pd.get(0, 0);
    kernel_w = pd.get(1, 0);
    kernel_h = pd.get(11, kernel_w);
    dilation_w = pd.get(2, 1);
    dilation_h = pd.get(12, dilation_w);
    stride_w = pd.get(3, 1);
    stride_h = pd.get(13, stride_w);
    pad_left = pd.get(4, 0);
    // pad_right and pad_top default to pad_left, and pad_bottom to pad_top, so id 4 alone sets all
    // four sides.
    pad_right = pd.get(15, pad_left);
    pad_top = pd.get(14, pad_left);
    pad_bottom = pd.get(16, pad_top);
    pad_value = pd.get(18, 0.f);
    bias_term = pd.get(5, 0);
    weight_data_size = pd.get(6, 0);
    int8_scale_term = pd.get(8, 0);
    activation_type = pd.get(9, 0);
    activation_params = pd.get(10, Mat());
    dynamic_weight = pd.get(19, 0);

    // Weights and bias then arrive as further input blobs, which only the vector form of forward
    // can take.
    if (dynamic_weight)
        one_blob_only = false;

    // the kernel size comes with the weights when they are an input
    if (dilation_w <= 0 || dilation_h <= 0 || stride_w <= 0 || stride_h <= 0
            || (!dynamic_weight && (num_output <= 0 || kernel_w <= 0 || kernel_h <= 0
                                    || weight_data_size <= 0 || weight_data_size % (num_output * kernel_w * kernel_h) != 0)))
    {
        NCNN_LOGE("Convolution has invalid parameters: num_output %d kernel %dx%d weight_data_size %d stride %dx%d dilation %dx%d",
                  num_output, kernel_w, kernel_h, weight_data_size, stride_w, stride_h, dilation_w, dilation_h);
        return -1;
    }

    return 0;
}

int Convolution::load_model(const ModelBin& mb)
{
    if (dynamic_weight)
        return 0;

    int ret = load_weight_and_bias(mb, weight_data_size, bias_term != 0, num_output, weight_data, bias_data);
    if (ret != 0)
        return ret;
    // The loops read weight_data as floats up to weight_data_size, so a shorter blob or one with
    // another element size is refused here.
    if (weight_data.elemsize != 4 || weight_data.total() < (size_t)weight_data_size)
    {
        NCNN_LOGE("Convolution weights must be %d float32 values", weight_data_size);
        return -1;
    }
    if (bias_term && bias_data.total() < (size_t)num_output)
        return -1;

    // the quantisation tables are part of the weights stream either way
    if (int8_scale_term)
    {
        // One value per output channel, then one for the input. The order of these loads must
        // follow the stream, since each load continues where the last one stopped.
        weight_data_int8_scales = mb.load(num_output, 1);
        bottom_blob_int8_scales = mb.load(1, 1);
        if (weight_data_int8_scales.empty() || bottom_blob_int8_scales.empty())
            return -100;
    }
    if (int8_scale_term > 100)
    {
        top_blob_int8_scales = mb.load(1, 1);
        if (top_blob_int8_scales.empty())
            return -100;
    }

    return 0;
}

void Convolution::resolve_padding(int w, int h, int _kernel_w, int _kernel_h, int& left, int& right, int& top, int& bottom) const
{
    // A dilated kernel spans dilation * (kernel - 1) + 1 pixels, so 3 taps at dilation 2 cover 5;
    // the border is resolved from this span, not from the tap count.
    const ConvBorder b = conv_resolve_border(w, h, dilation_w * (_kernel_w - 1) + 1, dilation_h * (_kernel_h - 1) + 1,
                                             stride_w, stride_h, pad_left, pad_right, pad_top, pad_bottom);
    left = b.left;
    right = b.right;
    top = b.top;
    bottom = b.bottom;
}

int Convolution::make_padding(const Mat& bottom_blob, Mat& bordered, int _kernel_w, int _kernel_h, const Option& opt) const
{
    int left, right, top, bottom;
    resolve_padding(bottom_blob.w, bottom_blob.h, _kernel_w, _kernel_h, left, right, top, bottom);
    return make_constant_border(bottom_blob, bordered, top, bottom, left, right, pad_value, opt.workspace_allocator, opt.num_threads);
}

int Convolution::create_output(int w, int h, int _kernel_w, int _kernel_h, int _num_output, Mat& top_blob, const Option& opt) const
{
    const int extent_w = dilation_w * (_kernel_w - 1) + 1;
    const int extent_h = dilation_h * (_kernel_h - 1) + 1;
    // Without this check the division below could still give a size of 1 for a window that does
    // not fit: width 2, extent 3 and stride 2 give -1 / 2 + 1 = 1.
    if (w < extent_w || h < extent_h)
    {
        NCNN_LOGE("Convolution input %dx%d is smaller than the kernel extent %dx%d", w, h, extent_w, extent_h);
        return -1;
    }
    // Counts the window positions that fit whole: width 8, extent 3 and stride 2 give 5 / 2 + 1 =
    // 3, and the last column stays unread.
    const int outw = (w - extent_w) / stride_w + 1;
    const int outh = (h - extent_h) / stride_h + 1;

    top_blob.create(outw, outh, _num_output, 4u, opt.blob_allocator);
    if (top_blob.empty())
        return -100;
    return 0;
}

int Convolution::check_input(const Mat& bottom_blob, int inch) const
{
    if (bottom_blob.empty() || bottom_blob.elemsize != 4 || bottom_blob.elempack != 1 || bottom_blob.dims > 3)
    {
        NCNN_LOGE("Convolution input must be a non-empty fp32 tensor of up to 3 dimensions");
        return -1;
    }
    // A 1-D or 2-D blob has c = 1 and so passes only when the weights expect one input channel.
    if (bottom_blob.c != inch)
    {
        NCNN_LOGE("Convolution input has %d channels, the weights expect %d", bottom_blob.c, inch);
        return -1;
    }
    return 0;
}

bool Convolution::is_flat_input(const Mat& bottom_blob) const
{
    return bottom_blob.dims == 1 && kernel_w == 1 && kernel_h == 1;
}

int Convolution::forward_flat(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    NCNN_LOGE("Convolution 1d input compatibility path is deprecated and will be removed, please replace this layer with InnerProduct");
    NCNN_LOGE("ncnn param suggestion: InnerProduct 0=%d 1=%d 2=%d 9=%d", num_output, bias_term, weight_data_size, activation_type);

    // With a 1x1 kernel each output has one weight per input value, so this quotient is the
    // expected input length.
    const int num_input = weight_data_size / num_output;
    if (bottom_blob.elemsize != 4 || bottom_blob.elempack != 1 || bottom_blob.w != num_input)
    {
        NCNN_LOGE("Convolution 1d input has %d values, the weights expect %d", bottom_blob.w, num_input);
        return -1;
    }

    top_blob.create(num_output, 4u, opt.blob_allocator);
    if (top_blob.empty())
        return -100;

    const ConvActivation act = conv_activation_of(activation_type, activation_params);
    const float* x = bottom_blob;
    #pragma omp parallel for num_threads(opt.num_threads)
    for (int p = 0; p < num_output; p++)
    {
        const float* w = (const float*)weight_data + (size_t)num_input * p;
        float sum = bias_term ? bias_data[p] : 0.f;
        for (int q = 0; q < num_input; q++)
            sum += x[q] * w[q];
        ((float*)top_blob)[p] = conv_activate(sum, act);
    }
    return 0;
}

int Convolution::forward_reference(const Mat& bottom_blob, Mat& top_blob, const float* weight, const float* bias,
                                   int _kernel_w, int _kernel_h, int _num_output, const Option& opt) const
{
    Mat bordered;
    // The border goes on first because create_output and the loops count on a width and height
    // that already include it.
    int ret = make_padding(bottom_blob, bordered, _kernel_w, _kernel_h, opt);
    if (ret != 0)
        return ret;

    ret = create_output(bordered.w, bordered.h, _kernel_w, _kernel_h, _num_output, top_blob, opt);
    if (ret != 0)
        return ret;

    convolve_naive(bordered, top_blob, weight, bias, _kernel_w, _kernel_h, dilation_w, dilation_h, stride_w, stride_h,
                   conv_activation_of(activation_type, activation_params), opt);
    return 0;
}

int Convolution::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    if (dynamic_weight)
    {
        NCNN_LOGE("Convolution with dynamic_weight takes the weights as its second input");
        return -1;
    }
    // Must precede check_input, which would compare the channel count 1 of a 1-D blob with inch.
    if (is_flat_input(bottom_blob))
        return forward_flat(bottom_blob, top_blob, opt);

    // Exact, as load_param required the product to divide weight_data_size: 432 weights for 16
    // outputs and a 3x3 kernel give 432 / 144 = 3 input channels.
    const int inch = weight_data_size / (kernel_w * kernel_h * num_output);
    int ret = check_input(bottom_blob, inch);
    if (ret != 0)
        return ret;

    return forward_reference(bottom_blob, top_blob, weight_data, bias_term ? (const float*)bias_data : 0,
                             kernel_w, kernel_h, num_output, opt);
}

int Convolution::forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const
{
    if (bottom_blobs.empty())
        return -1;
    top_blobs.resize(1);
    if (!dynamic_weight)
        return forward(bottom_blobs[0], top_blobs[0], opt);

    // weights [kernel_w, kernel_h, inch, num_output]; a 3-D one has one input channel
    const Mat& weight_blob = bottom_blobs.size() > 1 ? bottom_blobs[1] : Mat();
    // Weight sizes are checked here because load_param skipped them for this mode. A bias longer
    // than the output count passes and its tail is ignored; a shorter one would be read past its
    // end.
    if (weight_blob.empty() || weight_blob.elemsize != 4 || weight_blob.elempack != 1 || weight_blob.dims < 3
            || (bias_term && (bottom_blobs.size() < 3 || bottom_blobs[2].elemsize != 4
                              || bottom_blobs[2].dims != 1 || bottom_blobs[2].w < weight_blob.c)))
    {
        NCNN_LOGE("Convolution dynamic weights must be [kernel_w, kernel_h, inch, num_output] fp32, followed by a 1-D bias");
        return -1;
    }

    const int _kernel_w = weight_blob.w;
    const int _kernel_h = weight_blob.h;
    const int inch = weight_blob.dims == 4 ? weight_blob.d : 1;
    const int _num_output = weight_blob.c;
    int ret = check_input(bottom_blobs[0], inch);
    if (ret != 0)
        return ret;

    // dense copy: the weight blob's channels may carry padding
    const size_t per_output = (size_t)_kernel_w * _kernel_h * inch;
    // convolve_naive steps through the weights by maxk * inch, while channels of a Mat start cstep
    // apart. A 3x3 kernel with one input channel has 9 floats but may have a cstep of 12, so later
    // outputs would read from the wrong place.
    Mat weight((int)(per_output * _num_output), 4u, opt.workspace_allocator);
    if (weight.empty())
        return -100;
    for (int p = 0; p < _num_output; p++)
        memcpy((float*)weight + per_output * p, (const float*)weight_blob.channel(p), per_output * sizeof(float));

    const float* bias = bias_term ? (const float*)bottom_blobs[2].data : 0;
    return forward_reference(bottom_blobs[0], top_blobs[0], weight, bias, _kernel_w, _kernel_h, _num_output, opt);
}

} // namespace ncnn
