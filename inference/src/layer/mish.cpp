#include "mish.h"

#include <math.h>
#include <stdio.h>

namespace ncnn {

Mish::Mish()
{
    one_blob_only = true;
    support_inplace = true;
}

int Mish::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    Mat& m = bottom_top_blob;
    if (m.empty() || m.elemsize != 4 || m.elempack != 1)
    {
        fprintf(stderr, "Mish input must be a non-empty fp32 tensor\n");
        return -1;
    }

    // a 1-D or 2-D tensor is one plane
    const int channels = m.c;
    const size_t size = (size_t)m.w * m.h * m.d;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++)
    {
        float* ptr = (float*)m.data + m.cstep * q;
        for (size_t i = 0; i < size; i++)
        {
            const float v = ptr[i];
            // softplus(v) is v above 20 and e^v below -20 to float precision
            if (v > 20.f)
                ptr[i] = v * tanhf(v);
            else if (v < -20.f)
                ptr[i] = v * tanhf(expf(v));
            else
                ptr[i] = v * tanhf(logf(expf(v) + 1.f));
        }
    }

    return 0;
}

} // namespace ncnn
