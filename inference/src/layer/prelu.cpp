/*
 * Multiplies negative elements by a learned slope and leaves the rest untouched. load_param must
 * run before load_model, which uses num_slope as the number of values to load. forward_inplace
 * then picks the slope by element, row or channel according to the input's rank.
 */
#include "prelu.h"

#include <stdio.h>

namespace ncnn {

PReLU::PReLU()
{
    one_blob_only = true;
    support_inplace = true;
}

int PReLU::load_param(const ParamDict& pd)
{
    num_slope = pd.get(0, 0);
    return 0;
}

int PReLU::load_model(const ModelBin& mb)
{
    slope_data = mb.load(num_slope, 1);
    if (slope_data.empty())
        return -100;
    return 0;
}

int PReLU::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    Mat& m = bottom_top_blob;
    if (m.empty() || m.elemsize != 4 || m.elempack != 1 || slope_data.empty())
    {
        fprintf(stderr, "PReLU input must be a non-empty fp32 tensor\n");
        return -1;
    }

    const float* slope = slope_data;
    const int nslope = slope_data.w;

    if (m.dims == 1)
    {
        const int w = m.w;
        // Too few slopes would read past the array; surplus ones are ignored. A single slope fits
        // any width.
        if (num_slope > 1 && nslope < w)
        {
            fprintf(stderr, "PReLU has %d slopes for %d elements\n", nslope, w);
            return -1;
        }
        float* ptr = m;
        #pragma omp parallel for num_threads(opt.num_threads)
        for (int i = 0; i < w; i++)
        {
            const float s = num_slope > 1 ? slope[i] : slope[0];
            if (ptr[i] < 0.f)
                ptr[i] *= s;
        }
        return 0;
    }

    // rows of a 2-D tensor, channel planes otherwise
    const int outer = m.dims == 2 ? m.h : m.c;
    const size_t inner = m.dims == 2 ? (size_t)m.w : (size_t)m.w * m.h * m.d;
    // Rows of a 2-D tensor are contiguous, but channels start cstep apart. inner stops at the real
    // elements, so channel padding is not touched.
    const size_t step = m.dims == 2 ? (size_t)m.w : m.cstep;
    if (num_slope > 1 && nslope < outer)
    {
        fprintf(stderr, "PReLU has %d slopes for %d %s\n", nslope, outer, m.dims == 2 ? "rows" : "channels");
        return -1;
    }

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < outer; q++)
    {
        float* ptr = (float*)m.data + step * q;
        // One slope per group, fixed before the inner loop.
        const float s = num_slope > 1 ? slope[q] : slope[0];
        for (size_t i = 0; i < inner; i++)
        {
            if (ptr[i] < 0.f)
                ptr[i] *= s;
        }
    }
    return 0;
}

} // namespace ncnn
