/*
 * Replaces each element by a clamped linear function of it, with the two clamping points worked
 * out once per call and the channels divided among threads.
 */
#include "hardsigmoid.h"

#include <math.h>
#include <stdio.h>

namespace ncnn {

HardSigmoid::HardSigmoid()
{
    one_blob_only = true;
    support_inplace = true;
}

int HardSigmoid::load_param(const ParamDict& pd)
{
    alpha = pd.get(0, 0.2f);
    beta = pd.get(1, 0.5f);
    return 0;
}

int HardSigmoid::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    Mat& m = bottom_top_blob;
    if (m.empty() || m.elemsize != 4 || m.elempack != 1)
    {
        fprintf(stderr, "HardSigmoid input must be a non-empty fp32 tensor\n");
        return -1;
    }

    // a 1-D or 2-D tensor is one plane
    const int channels = m.c;
    const size_t size = (size_t)m.w * m.h * m.d;
    const float a = alpha;
    const float b = beta;
    // The line reaches 0 at -beta / alpha and 1 at 1 / alpha further on: the defaults 0.2 and 0.5
    // give -2.5 and 2.5.
    const float lower = -b / a;
    const float upper = 1.f / a + lower;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++)
    {
        float* ptr = (float*)m.data + m.cstep * q;
        for (size_t i = 0; i < size; i++)
        {
            // A NaN fails both comparisons and so stays NaN through the linear branch.
            const float v = ptr[i];
            if (v < lower)
                ptr[i] = 0.f;
            else if (v > upper)
                ptr[i] = 1.f;
            else
                ptr[i] = v * a + b;
        }
    }

    return 0;
}

} // namespace ncnn
