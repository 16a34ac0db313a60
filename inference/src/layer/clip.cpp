#include "clip.h"

#include <float.h>
#include <stdio.h>

namespace ncnn {

Clip::Clip()
{
    one_blob_only = true;
    support_inplace = true;
}

int Clip::load_param(const ParamDict& pd)
{
    min = pd.get(0, -FLT_MAX);
    max = pd.get(1, FLT_MAX);
    return 0;
}

int Clip::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    Mat& m = bottom_top_blob;
    if (m.empty() || m.elemsize != 4 || m.elempack != 1)
    {
        fprintf(stderr, "Clip input must be a non-empty fp32 tensor\n");
        return -1;
    }

    // a 1-D or 2-D tensor is one plane
    const int channels = m.c;
    const size_t size = (size_t)m.w * m.h * m.d;
    const float lo = min;
    const float hi = max;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++)
    {
        float* ptr = (float*)m.data + m.cstep * q;
        for (size_t i = 0; i < size; i++)
        {
            // min first, then max, so that min > max gives max
            float v = ptr[i] < lo ? lo : ptr[i];
            ptr[i] = v > hi ? hi : v;
        }
    }

    return 0;
}

} // namespace ncnn
