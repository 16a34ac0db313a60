#include "elu.h"

#include <math.h>
#include <stdio.h>

namespace ncnn {

ELU::ELU()
{
    one_blob_only = true;
    support_inplace = true;
}

int ELU::load_param(const ParamDict& pd)
{
    alpha = pd.get(0, 0.1f);
    return 0;
}

int ELU::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    Mat& m = bottom_top_blob;
    if (m.empty() || m.elemsize != 4 || m.elempack != 1)
    {
        fprintf(stderr, "ELU input must be a non-empty fp32 tensor\n");
        return -1;
    }

    // a 1-D or 2-D tensor is one plane
    const int channels = m.c;
    const size_t size = (size_t)m.w * m.h * m.d;
    const float a = alpha;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++)
    {
        float* ptr = (float*)m.data + m.cstep * q;
        for (size_t i = 0; i < size; i++)
        {
            if (ptr[i] < 0.f)
                ptr[i] = a * (expf(ptr[i]) - 1.f);
        }
    }

    return 0;
}

} // namespace ncnn
