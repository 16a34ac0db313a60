/*
 * Runs a grouped 2-D convolution in fp32: inputs and outputs are split into group blocks, and each
 * output reads only the input channels of its own block. load_param rejects bad settings,
 * load_model reads weights, bias and scales in stream order, and create_pipeline checks the counts
 * and turns int8 weights into floats. forward reads weight_data as floats, so create_pipeline must
 * have run first when the weights are stored as int8. Rows are summed in the output blob itself
 * and activated when complete.
 */
#include "convolutiondepthwise.h"

#include <stdio.h>

#include "kernels/conv_activation.h"
#include "kernels/conv_padding.h"
#include "kernels/weight_loading.h"
#include "padding.h"

namespace ncnn {

ConvolutionDepthWise::ConvolutionDepthWise()
{
    one_blob_only = true;
    support_inplace = false;
}

int ConvolutionDepthWise::load_param(const ParamDict& pd)
{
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
    pad_value = pd.get(18, 0.f);
    bias_term = pd.get(5, 0);
    weight_data_size = pd.get(6, 0);
    group = pd.get(7, 1);
    int8_scale_term = pd.get(8, 0);
    activation_type = pd.get(9, 0);
    activation_params = pd.get(10, Mat());
    dynamic_weight = pd.get(19, 0);

    if (group <= 0 || num_output <= 0 || kernel_w <= 0 || kernel_h <= 0 || dilation_w <= 0 || dilation_h <= 0 || stride_w <= 0 || stride_h <= 0)
    {
        fprintf(stderr, "ConvolutionDepthWise num_output %d group %d kernel %dx%d dilation %dx%d stride %dx%d must be positive\n",
                num_output, group, kernel_w, kernel_h, dilation_w, dilation_h, stride_w, stride_h);
        return -1;
    }
    // forward divides p by num_output / group to find the block, which needs a whole quotient of
    // at least 1.
    if (num_output % group != 0)
    {
        // ncnn's own code for this
        fprintf(stderr, "ConvolutionDepthWise num_output %d is not a multiple of group %d\n", num_output, group);
        return -100;
    }
    // Checked before a forward call builds the activation from these parameters, so a short list
    // fails at load time.
    if (activation_params.w < conv_activation_param_count(activation_type))
    {
        fprintf(stderr, "ConvolutionDepthWise activation_type %d needs %d activation_params\n", activation_type, conv_activation_param_count(activation_type));
        return -1;
    }
    if (dynamic_weight)
    {
        fprintf(stderr, "ConvolutionDepthWise dynamic_weight is not supported\n");
        return -1;
    }
    return 0;
}

int ConvolutionDepthWise::load_model(const ModelBin& mb)
{
    int ret = load_weight_and_bias(mb, weight_data_size, bias_term != 0, num_output, weight_data, bias_data);
    if (ret != 0)
        return ret;

    // Kinds 1 and 101 carry one weight scale per group, 2 and 102 a single one for all weights;
    // either is followed by one input scale.
    if (int8_scale_term == 1 || int8_scale_term == 101)
    {
        weight_data_int8_scales = mb.load(group, 1);
        bottom_blob_int8_scales = mb.load(1, 1);
    }
    else if (int8_scale_term == 2 || int8_scale_term == 102)
    {
        weight_data_int8_scales = mb.load(1, 1);
        bottom_blob_int8_scales = mb.load(1, 1);
    }
    // Any other nonzero value loads neither table on a new layer and so ends here as well.
    if (int8_scale_term && (weight_data_int8_scales.empty() || bottom_blob_int8_scales.empty()))
        return -100;

    if (int8_scale_term > 100)
    {
        top_blob_int8_scales = mb.load(1, 1);
        if (top_blob_int8_scales.empty())
            return -100;
    }
    return 0;
}

int ConvolutionDepthWise::create_pipeline(const Option& /*opt*/)
{
    // Multiplies the sizes rather than using the allocated length, which can include padding
    // between channels.
    if ((size_t)weight_data.w * weight_data.h * weight_data.d * weight_data.c != (size_t)weight_data_size)
    {
        fprintf(stderr, "ConvolutionDepthWise weight has %d elements, expected %d\n", weight_data.w * weight_data.h * weight_data.d * weight_data.c, weight_data_size);
        return -1;
    }

    if (weight_data.elemsize == 1)
    {
        // int8 storage: back to fp32 with the per-group (or single) weight scale
        const int nscales = weight_data_int8_scales.w;
        if (nscales != group && nscales != 1)
        {
            fprintf(stderr, "ConvolutionDepthWise int8 weight without weight scales\n");
            return -1;
        }
        Mat weight_fp32(weight_data_size);
        if (weight_fp32.empty())
            return -100;
        const signed char* src = (const signed char*)weight_data.data;
        const float* scales = weight_data_int8_scales;
        // Weights are ordered by output and so by group: with 18 weights and 2 groups per_group is
        // 9, and weight 9 takes scale 1.
        const int per_group = weight_data_size / group;
        for (int i = 0; i < weight_data_size; i++)
        {
            const float s = scales[nscales == 1 ? 0 : i / per_group];
            // Quantised weights are the real ones times the scale, so dividing restores them: 64
            // at scale 128 gives 0.5. A zero scale yields 0 instead of a division by zero.
            weight_fp32[i] = s == 0.f ? 0.f : src[i] / s;
        }
        // The blob now has 4-byte elements, so a repeated call skips the conversion and does not
        // divide twice.
        weight_data = weight_fp32;
    }
    else if (weight_data.elemsize != 4)
    {
        fprintf(stderr, "ConvolutionDepthWise weight element size %d is not supported\n", (int)weight_data.elemsize);
        return -1;
    }

    if (bias_term && bias_data.w * bias_data.h * bias_data.d * bias_data.c != num_output)
    {
        fprintf(stderr, "ConvolutionDepthWise bias has %d elements, expected %d\n", bias_data.w, num_output);
        return -1;
    }
    return 0;
}

int ConvolutionDepthWise::make_padding(const Mat& bottom_blob, Mat& bottom_blob_bordered, const Option& opt) const
{
    const ConvBorder b = conv_resolve_border(bottom_blob.w, bottom_blob.h, dilation_w * (kernel_w - 1) + 1, dilation_h * (kernel_h - 1) + 1,
                                             stride_w, stride_h, pad_left, pad_right, pad_top, pad_bottom);
    return make_constant_border(bottom_blob, bottom_blob_bordered, b.top, b.bottom, b.left, b.right, pad_value, opt.workspace_allocator, opt.num_threads);
}

int ConvolutionDepthWise::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    if (bottom_blob.empty() || bottom_blob.elemsize != 4 || bottom_blob.elempack != 1 || bottom_blob.dims != 3)
    {
        fprintf(stderr, "ConvolutionDepthWise input must be a non-empty 3-D fp32 tensor\n");
        return -1;
    }

    const int channels = bottom_blob.c;
    const int maxk = kernel_w * kernel_h;
    // The input's channel count is known only now, so the weight count is checked against it here:
    // 32 channels in 32 groups with 32 outputs and a 3x3 kernel need 9 * 1 * 32 = 288. This bounds
    // the kernel reads below.
    if (channels % group != 0 || (size_t)maxk * (channels / group) * num_output != (size_t)weight_data_size)
    {
        fprintf(stderr, "ConvolutionDepthWise input of %d channels does not fit group %d and its weights\n", channels, group);
        return -1;
    }

    Mat bordered;
    int ret = make_padding(bottom_blob, bordered, opt);
    if (ret != 0)
        return ret;

    const int w = bordered.w;
    const int h = bordered.h;
    const int extent_w = dilation_w * (kernel_w - 1) + 1;
    const int extent_h = dilation_h * (kernel_h - 1) + 1;
    if (w < extent_w || h < extent_h)
    {
        fprintf(stderr, "ConvolutionDepthWise kernel extent %dx%d is larger than the padded input %dx%d\n", extent_w, extent_h, w, h);
        return -1;
    }

    const int outw = (w - extent_w) / stride_w + 1;
    const int outh = (h - extent_h) / stride_h + 1;
    top_blob.create(outw, outh, num_output, 4u, opt.blob_allocator);
    if (top_blob.empty())
        return -100;

    const int channels_g = channels / group;
    const int num_output_g = num_output / group;
    const float* weights = weight_data;
    const float* bias = bias_term ? (const float*)bias_data : 0;
    const ConvActivation act = conv_activation_of(activation_type, activation_params);

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int p = 0; p < num_output; p++)
    {
        // With 8 inputs, 4 outputs and 2 groups, channels_g is 4 and num_output_g is 2, so p = 3
        // falls in block 1 and reads input channels 4 to 7.
        const int g = p / num_output_g;
        const float b = bias ? bias[p] : 0.f;
        float* out = (float*)top_blob.data + top_blob.cstep * p;
        for (int i = 0; i < outh; i++)
        {
            float* outrow = out + (size_t)outw * i;
            for (int j = 0; j < outw; j++)
                outrow[j] = b;

            // the same sum order as a per-output loop: bias, then input
            // channel, kernel row, kernel column
            for (int q = 0; q < channels_g; q++)
            {
                const float* in = (const float*)bordered.data + bordered.cstep * (g * channels_g + q);
                // Each output owns channels_g kernels in a row, whatever its group, hence p and
                // not g in the index.
                const float* kptr = weights + (size_t)maxk * (p * channels_g + q);
                for (int ky = 0; ky < kernel_h; ky++)
                {
                    for (int kx = 0; kx < kernel_w; kx++)
                    {
                        const float k = kptr[ky * kernel_w + kx];
                        // Points at the sample this weight meets for output column 0; later
                        // columns only move it by stride_w. One weight is applied to the whole row
                        // before the next is fetched.
                        const float* src = in + (size_t)w * (i * stride_h + ky * dilation_h) + kx * dilation_w;
                        // The step-1 loop reads neighbouring floats, which compilers can
                        // vectorise; both branches add the same terms.
                        if (stride_w == 1)
                        {
                            for (int j = 0; j < outw; j++)
                                outrow[j] += src[j] * k;
                        }
                        else
                        {
                            for (int j = 0; j < outw; j++)
                                outrow[j] += src[j * stride_w] * k;
                        }
                    }
                }
            }
            // Has to wait until all input channels are added, since a nonlinear activation of
            // partial sums would give another result.
            conv_activate_run(outrow, outw, act);
        }
    }
    return 0;
}

} // namespace ncnn
