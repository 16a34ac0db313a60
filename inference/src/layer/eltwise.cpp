/*
 * Combines two or more fp32 tensors of one shape, element by element, into a new tensor.
 * load_param stores the operation and weights unchecked; forward validates them against the
 * inputs, then picks a pair of lambdas for combine, which does the looping for each operation.
 */
#include "eltwise.h"

#include <math.h>
#include <stdio.h>

namespace ncnn {

namespace {

bool same_shape(const Mat& a, const Mat& b)
{
    return a.dims == b.dims && a.w == b.w && a.h == b.h && a.d == b.d && a.c == b.c;
}

// out = first(a, b) for the first two inputs, then out = next(out, x) for
// each further input i, in input order
template<typename First, typename Next>
void combine(const std::vector<Mat>& bottoms, Mat& top, First first, Next next, const Option& opt)
{
    // Needs at least two bottoms, which forward guarantees. The first two are joined in one step
    // so that a weighted sum can scale both; next scales only the newcomer.
    const int channels = top.c;
    const size_t size = (size_t)top.w * top.h * top.d;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++)
    {
        const float* a = (const float*)bottoms[0].data + bottoms[0].cstep * q;
        const float* b = (const float*)bottoms[1].data + bottoms[1].cstep * q;
        float* out = (float*)top.data + top.cstep * q;
        for (size_t i = 0; i < size; i++)
            out[i] = first(a[i], b[i]);

        // n is the input's index, which the weighted sum uses to find its coefficient: values 1,
        // 2, 3 with weights 0.5, 1, 2 give 2.5, then 2.5 + 3 * 2 = 8.5.
        for (size_t n = 2; n < bottoms.size(); n++)
        {
            const float* x = (const float*)bottoms[n].data + bottoms[n].cstep * q;
            for (size_t i = 0; i < size; i++)
                out[i] = next(out[i], x[i], (int)n);
        }
    }
}

} // namespace

Eltwise::Eltwise()
{
}

int Eltwise::load_param(const ParamDict& pd)
{
    op_type = pd.get(0, 0);
    coeffs = pd.get(1, Mat());
    return 0;
}

int Eltwise::forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const
{
    if (bottom_blobs.size() < 2 || top_blobs.empty())
    {
        fprintf(stderr, "Eltwise needs at least two inputs\n");
        return -1;
    }

    const Mat& bottom = bottom_blobs[0];
    // Starting at 0 puts the first input through the type and emptiness tests as well.
    for (size_t n = 0; n < bottom_blobs.size(); n++)
    {
        const Mat& m = bottom_blobs[n];
        if (m.empty() || m.elemsize != 4 || m.elempack != 1 || !same_shape(m, bottom))
        {
            fprintf(stderr, "Eltwise inputs must be non-empty fp32 tensors of one shape\n");
            return -1;
        }
    }

    // Coefficients are ignored for PROD and MAX; for SUM, surplus ones do no harm.
    const bool weighted = op_type == Operation_SUM && !coeffs.empty();
    if (weighted && coeffs.w < (int)bottom_blobs.size())
    {
        fprintf(stderr, "Eltwise has %d inputs but %d coefficients\n", (int)bottom_blobs.size(), coeffs.w);
        return -1;
    }
    if (op_type != Operation_PROD && op_type != Operation_SUM && op_type != Operation_MAX)
    {
        fprintf(stderr, "Eltwise op_type %d not supported\n", op_type);
        return -1;
    }

    Mat& top = top_blobs[0];
    top.create_like(bottom, opt.blob_allocator);
    if (top.empty())
        return -100;

    if (op_type == Operation_PROD)
    {
        combine(
            bottom_blobs, top, [](float a, float b) { return a * b; },
            [](float o, float x, int) { return o * x; }, opt);
    }
    else if (op_type == Operation_MAX)
    {
        // fmaxf returns the other operand when one is NaN, so a NaN survives only where all inputs
        // have one.
        combine(
            bottom_blobs, top, [](float a, float b) { return fmaxf(a, b); },
            [](float o, float x, int) { return fmaxf(o, x); }, opt);
    }
    else if (weighted)
    {
        // c[1] exists because there are at least two inputs and no fewer coefficients.
        const float* c = coeffs;
        const float c0 = c[0];
        const float c1 = c[1];
        combine(
            bottom_blobs, top, [c0, c1](float a, float b) { return a * c0 + b * c1; },
            [c](float o, float x, int n) { return o + x * c[n]; }, opt);
    }
    else
    {
        combine(
            bottom_blobs, top, [](float a, float b) { return a + b; },
            [](float o, float x, int) { return o + x; }, opt);
    }

    return 0;
}

} // namespace ncnn
