/*
 * Computes a transposed convolution over 3-D fp32 tensors. load_param has to run first because
 * load_model takes its element counts, and create_pipeline then checks that the loaded Mats hold
 * them. forward builds the uncut result per output channel: bias first, then each input pixel's
 * scaled kernel, then the activation. cut_padding turns that into the output, by explicit pads, by
 * a requested output size, or unchanged. Both must agree on when a cut happens, since that picks
 * the allocator.
 */
#include "deconvolution.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "kernels/conv_activation.h"
#include "kernels/weight_loading.h"

namespace ncnn {

Deconvolution::Deconvolution()
{
    one_blob_only = true;
    support_inplace = false;
}

int Deconvolution::load_param(const ParamDict& pd)
{
    // Many defaults are fields read just before, so this order matters: pad_left = 1 alone makes
    // pad_right, pad_top and pad_bottom 1 as well. num_output and kernel_w default to 0 and are
    // refused below unless given.
    num_output = pd.get(0, 0);
    kernel_w = pd.get(1, 0);
    kernel_h = pd.get(11, kernel_w);
    dilation_w = pd.get(2, 1);
    dilation_h = pd.get(12, dilation_w);
    stride_w = pd.get(3, 1);
    stride_h = pd.get(13, stride_w);
    pad_left = pd.get(4, 0);
    pad_right = pd.get(15, pad_left);
    pad_top = pd.get(14, pad_left);
    pad_bottom = pd.get(16, pad_top);
    output_pad_right = pd.get(18, 0);
    output_pad_bottom = pd.get(19, output_pad_right);
    output_w = pd.get(20, 0);
    output_h = pd.get(21, output_w);
    bias_term = pd.get(5, 0);
    weight_data_size = pd.get(6, 0);
    activation_type = pd.get(9, 0);
    activation_params = pd.get(10, Mat());
    dynamic_weight = pd.get(28, 0);

    if (num_output <= 0 || kernel_w <= 0 || kernel_h <= 0 || dilation_w <= 0 || dilation_h <= 0 || stride_w <= 0 || stride_h <= 0)
    {
        fprintf(stderr, "Deconvolution num_output %d kernel %dx%d dilation %dx%d stride %dx%d must be positive\n",
                num_output, kernel_w, kernel_h, dilation_w, dilation_h, stride_w, stride_h);
        return -1;
    }
    // The scatter in forward reaches column (w - 1) * stride_w + extent_w - 1; a negative output
    // pad would make the result narrower than that, and writes would run past the row.
    if (output_pad_right < 0 || output_pad_bottom < 0)
    {
        fprintf(stderr, "Deconvolution output pads %d %d must not be negative\n", output_pad_right, output_pad_bottom);
        return -1;
    }
    if (activation_params.w < conv_activation_param_count(activation_type))
    {
        fprintf(stderr, "Deconvolution activation_type %d needs %d activation_params\n", activation_type, conv_activation_param_count(activation_type));
        return -1;
    }
    if (dynamic_weight)
    {
        fprintf(stderr, "Deconvolution dynamic_weight is not supported\n");
        return -1;
    }
    return 0;
}

int Deconvolution::load_model(const ModelBin& mb)
{
    return load_weight_and_bias(mb, weight_data_size, bias_term != 0, num_output, weight_data, bias_data);
}

int Deconvolution::create_pipeline(const Option& /*opt*/)
{
    // All four dimensions are multiplied, so the weights may come in any Mat shape. forward
    // compares the input channels with weight_data_size only, so this check ties that number to
    // the real data.
    if (weight_data.elemsize != 4 || (size_t)weight_data.w * weight_data.h * weight_data.d * weight_data.c != (size_t)weight_data_size)
    {
        fprintf(stderr, "Deconvolution weight must be %d fp32 values\n", weight_data_size);
        return -1;
    }
    if (bias_term && bias_data.w * bias_data.h * bias_data.d * bias_data.c != num_output)
    {
        fprintf(stderr, "Deconvolution bias has %d elements, expected %d\n", bias_data.w, num_output);
        return -1;
    }
    return 0;
}

int Deconvolution::cut_padding(const Mat& top_blob_bordered, Mat& top_blob, const Option& opt) const
{
    const int w = top_blob_bordered.w;
    const int h = top_blob_bordered.h;

    int top = 0, bottom = 0, left = 0, right = 0;
    // One positive pad is enough to select explicit cutting; output_w and output_h are then
    // ignored and negative pads count as 0.
    if (pad_left > 0 || pad_right > 0 || pad_top > 0 || pad_bottom > 0)
    {
        top = std::max(pad_top, 0);
        bottom = std::max(pad_bottom, 0);
        left = std::max(pad_left, 0);
        right = std::max(pad_right, 0);
    }
    else if (output_w > 0 && output_h > 0)
    {
        const int wcut = w - output_w;
        const int hcut = h - output_h;
        // The odd pixel is cut at the bottom and right for -233, at the top and left for -234:
        // going from w = 10 to output_w = 7 removes 1 left and 2 right, or 2 left and 1 right.
        if (pad_left == -233 || pad_right == -233 || pad_top == -233 || pad_bottom == -233)
        {
            top = hcut / 2;
            bottom = hcut - hcut / 2;
            left = wcut / 2;
            right = wcut - wcut / 2;
        }
        else if (pad_left == -234 || pad_right == -234 || pad_top == -234 || pad_bottom == -234)
        {
            top = hcut - hcut / 2;
            bottom = hcut / 2;
            left = wcut - wcut / 2;
            right = wcut / 2;
        }
        else
        {
            // as in ncnn: an output size needs a SAME pad mode to say where
            // the cut goes, and without one there is no output
            fprintf(stderr, "Deconvolution output_w/output_h need pads of -233 or -234\n");
            return -100;
        }
    }
    else
    {
        top_blob = top_blob_bordered;
        return 0;
    }

    // An output size larger than the result gives a negative cut and fails here: w = 6 with
    // output_w = 8 makes left -1. A cut that leaves no row or column fails too.
    if (top < 0 || bottom < 0 || left < 0 || right < 0 || top + bottom >= h || left + right >= w)
    {
        fprintf(stderr, "Deconvolution cannot cut %d %d %d %d from a %dx%d output\n", top, bottom, left, right, w, h);
        return -1;
    }

    const int outw = w - left - right;
    const int outh = h - top - bottom;
    const int channels = top_blob_bordered.c;
    top_blob.create(outw, outh, channels, 4u, opt.blob_allocator);
    if (top_blob.empty())
        return -100;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++)
    {
        const float* src = (const float*)top_blob_bordered.data + top_blob_bordered.cstep * q;
        float* dst = (float*)top_blob.data + top_blob.cstep * q;
        for (int y = 0; y < outh; y++)
            memcpy(dst + (size_t)outw * y, src + (size_t)w * (y + top) + left, (size_t)outw * sizeof(float));
    }
    return 0;
}

int Deconvolution::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    if (bottom_blob.empty() || bottom_blob.elemsize != 4 || bottom_blob.elempack != 1 || bottom_blob.dims != 3)
    {
        fprintf(stderr, "Deconvolution input must be a non-empty 3-D fp32 tensor\n");
        return -1;
    }

    const int w = bottom_blob.w;
    const int h = bottom_blob.h;
    const int channels = bottom_blob.c;
    const int maxk = kernel_w * kernel_h;
    if ((size_t)maxk * channels * num_output != (size_t)weight_data_size)
    {
        fprintf(stderr, "Deconvolution input of %d channels does not fit its weights\n", channels);
        return -1;
    }

    // A kernel of 3 with dilation 2 spans 5 pixels; with w = 4 and stride 2 the result is 3 * 2 +
    // 5 = 11 wide, plus the output pad.
    const int extent_w = dilation_w * (kernel_w - 1) + 1;
    const int extent_h = dilation_h * (kernel_h - 1) + 1;
    const int outw = (w - 1) * stride_w + extent_w + output_pad_right;
    const int outh = (h - 1) * stride_h + extent_h + output_pad_bottom;

    // This must match the branches of cut_padding: when it cuts, bordered is only scratch memory;
    // otherwise bordered itself becomes top_blob and has to come from the blob allocator.
    const bool cut = pad_left > 0 || pad_right > 0 || pad_top > 0 || pad_bottom > 0 || (output_w > 0 && output_h > 0);
    Mat bordered;
    bordered.create(outw, outh, num_output, 4u, cut ? opt.workspace_allocator : opt.blob_allocator);
    if (bordered.empty())
        return -100;

    const float* weights = weight_data;
    const float* bias = bias_term ? (const float*)bias_data : 0;
    const ConvActivation act = conv_activation_of(activation_type, activation_params);
    const size_t outplane = (size_t)outw * outh;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int p = 0; p < num_output; p++)
    {
        float* out = (float*)bordered.data + bordered.cstep * p;
        const float b = bias ? bias[p] : 0.f;
        // The fill gives the += below its starting value; pixels no input reaches, such as the
        // output pad columns, hold just the bias before activation.
        for (size_t i = 0; i < outplane; i++)
            out[i] = b;

        // scatter: input (q, i, j) adds x * k[ky][kx] at
        // (i*stride_h + ky*dilation_h, j*stride_w + kx*dilation_w)
        for (int q = 0; q < channels; q++)
        {
            const float* in = (const float*)bottom_blob.data + bottom_blob.cstep * q;
            const float* kptr = weights + (size_t)maxk * (p * channels + q);
            for (int i = 0; i < h; i++)
            {
                const float* inrow = in + (size_t)w * i;
                for (int ky = 0; ky < kernel_h; ky++)
                {
                    // Inputs overlap when the kernel extent exceeds the stride: with kernel 3 and
                    // stride 2, j = 0 covers columns 0 to 2 and j = 1 covers 2 to 4, so column 2
                    // sums both. Splitting threads by output channel keeps these sums within one
                    // thread.
                    float* outrow = out + (size_t)outw * (i * stride_h + ky * dilation_h);
                    for (int kx = 0; kx < kernel_w; kx++)
                    {
                        const float k = kptr[ky * kernel_w + kx];
                        float* o = outrow + kx * dilation_w;
                        for (int j = 0; j < w; j++)
                            o[j * stride_w] += inrow[j] * k;
                    }
                }
            }
        }

        // The activation has to wait until every input channel has been added, since it works on
        // the finished sum.
        conv_activate_run(out, outplane, act);
    }

    return cut_padding(bordered, top_blob, opt);
}

} // namespace ncnn
