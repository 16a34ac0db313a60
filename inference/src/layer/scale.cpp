/*
 * Multiplies each element, row or channel by its own scale and can add a bias. The scales come
 * from the model, or from a second input when scale_data_size is -233; load_param settles this
 * before load_model runs. The four forward variants check their inputs, choose the scale source
 * and hand the arithmetic to apply, which writes either to a new blob or over the input.
 */
#include "scale.h"

#include <stdio.h>

#include "kernels/fp32_input.h"

namespace ncnn {

Scale::Scale()
{
    one_blob_only = true;
    support_inplace = true;
}

int Scale::load_param(const ParamDict& pd)
{
    scale_data_size = pd.get(0, 0);
    bias_term = pd.get(1, 0);

    if (scale_data_size == -233)
    {
        // the scales are the second input; there is nothing to hold a bias
        if (bias_term)
        {
            fprintf(stderr, "Scale with scale_data_size -233 takes no bias\n");
            return -1;
        }
        // With two inputs, the layer has to be run through the overloads that take a vector of
        // blobs.
        one_blob_only = false;
    }

    return 0;
}

int Scale::load_model(const ModelBin& mb)
{
    // Nothing is stored in the model in this case, so bias_data stays empty too.
    if (scale_data_size == -233)
        return 0;

    scale_data = mb.load(scale_data_size, 1);
    if (scale_data.empty())
        return -100;

    if (bias_term)
    {
        // One bias per scale, so both loads use the same count.
        bias_data = mb.load(scale_data_size, 1);
        if (bias_data.empty())
            return -100;
    }

    return 0;
}

namespace {

// elements of m in logical order, no channel padding
size_t count(const Mat& m)
{
    return (size_t)m.w * m.h * m.d * m.c;
}

// one scale per element, row or channel
size_t needed(const Mat& m)
{
    return m.dims == 1 ? (size_t)m.w : m.dims == 2 ? (size_t)m.h : (size_t)m.c;
}

// out = in * scale (+ bias); out has in's shape and may be in itself
int apply(const Mat& in, Mat& out, const Mat& scale_blob, const Mat& bias, const Option& opt)
{
    if (check_fp32_input(in, "Scale") != 0)
        return -1;

    // a scale blob with channel padding is read as its dense values
    Mat scales = scale_blob;
    // Scales are indexed as one flat array. A blob with w 1, h 1 and cstep 4 would otherwise yield
    // padding for s[1] to s[3] and the second channel's scale only at s[4].
    if (scales.dims >= 3 && scales.cstep != (size_t)scales.w * scales.h * scales.d)
        scales = scale_blob.reshape((int)count(scale_blob), opt.workspace_allocator);

    const size_t n = needed(in);
    // Also catches a failed reshape, which leaves scales empty. Surplus scales are accepted and
    // ignored.
    if (scales.empty() || scales.elemsize != 4 || count(scales) < n || (!bias.empty() && count(bias) < n))
    {
        fprintf(stderr, "Scale has %d scales for %d\n", (int)count(scales), (int)n);
        return -1;
    }

    const float* s = scales;
    // A null pointer selects the loops without an addition, so the test stays outside them.
    const float* b = bias.empty() ? 0 : (const float*)bias;

    if (in.dims == 1)
    {
        const float* x = in;
        // y may equal x: each output depends only on the input at the same index, so overwriting
        // is harmless.
        float* y = out;
        const int w = in.w;
        if (b)
        {
            for (int i = 0; i < w; i++)
                y[i] = x[i] * s[i] + b[i];
        }
        else
        {
            for (int i = 0; i < w; i++)
                y[i] = x[i] * s[i];
        }
        return 0;
    }

    // rows of a 2-D tensor, channel planes of a 3-D or 4-D one
    const int groups = in.dims == 2 ? in.h : in.c;
    const size_t size = in.dims == 2 ? (size_t)in.w : (size_t)in.w * in.h * in.d;
    const size_t in_step = in.dims == 2 ? (size_t)in.w : in.cstep;
    // Taken from out itself, so its channel spacing need not match that of in.
    const size_t out_step = out.dims == 2 ? (size_t)out.w : out.cstep;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < groups; q++)
    {
        const float* x = (const float*)in.data + in_step * q;
        float* y = (float*)out.data + out_step * q;
        const float sq = s[q];
        if (b)
        {
            const float bq = b[q];
            for (size_t i = 0; i < size; i++)
                y[i] = x[i] * sq + bq;
        }
        else
        {
            for (size_t i = 0; i < size; i++)
                y[i] = x[i] * sq;
        }
    }

    return 0;
}

} // namespace

int Scale::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    if (scale_data_size == -233)
    {
        fprintf(stderr, "Scale with scale_data_size -233 needs two inputs\n");
        return -1;
    }

    // the same result as clone-then-in-place, in one pass; top_blob may be
    // bottom_blob itself, so it is only assigned at the end
    Mat out;
    out.create_like(bottom_blob, opt.blob_allocator);
    // An empty input also leaves out empty, so the two causes are told apart here: -1 for bad
    // input, -100 for a failed allocation.
    if (out.empty())
        return bottom_blob.empty() ? -1 : -100;

    int ret = apply(bottom_blob, out, scale_data, bias_data, opt);
    if (ret == 0)
        top_blob = out;
    return ret;
}

// Also works with stored scales, in which case one input is enough and further ones are ignored.
int Scale::forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const
{
    const bool from_input = scale_data_size == -233;
    if (bottom_blobs.size() < (from_input ? 2u : 1u))
    {
        fprintf(stderr, "Scale needs %d inputs\n", from_input ? 2 : 1);
        return -1;
    }
    if (top_blobs.empty())
        top_blobs.resize(1);

    const Mat& bottom_blob = bottom_blobs[0];
    Mat out;
    out.create_like(bottom_blob, opt.blob_allocator);
    if (out.empty())
        return bottom_blob.empty() ? -1 : -100;

    // On failure top_blobs[0] keeps what it held, because the result is assigned only after
    // success.
    int ret = apply(bottom_blob, out, from_input ? bottom_blobs[1] : scale_data, bias_data, opt);
    if (ret == 0)
        top_blobs[0] = out;
    return ret;
}

int Scale::forward_inplace(std::vector<Mat>& bottom_top_blobs, const Option& opt) const
{
    const bool from_input = scale_data_size == -233;
    if (bottom_top_blobs.size() < (from_input ? 2u : 1u))
    {
        fprintf(stderr, "Scale needs %d inputs\n", from_input ? 2 : 1);
        return -1;
    }

    Mat& m = bottom_top_blobs[0];
    // The first blob is both source and target; the second, when used, is only read.
    return apply(m, m, from_input ? bottom_top_blobs[1] : scale_data, bias_data, opt);
}

int Scale::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    if (scale_data_size == -233)
    {
        fprintf(stderr, "Scale with scale_data_size -233 needs two inputs\n");
        return -1;
    }

    // No output is allocated; the values are overwritten where they lie.
    return apply(bottom_top_blob, bottom_top_blob, scale_data, bias_data, opt);
}

} // namespace ncnn
