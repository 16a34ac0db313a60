#include "relu.h"

#include <stdio.h>

namespace ncnn {

ReLU::ReLU()
{
    one_blob_only = true;
    support_inplace = true;
}

int ReLU::load_param(const ParamDict& pd)
{
    slope = pd.get(0, 0.f);
    return 0;
}

int ReLU::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    Mat& m = bottom_top_blob;
    if (m.empty() || m.elemsize != 4 || m.elempack != 1)
    {
        fprintf(stderr, "ReLU input must be a non-empty fp32 tensor\n");
        return -1;
    }

    // a 1-D or 2-D tensor is one plane
    const int channels = m.c;
    const size_t size = (size_t)m.w * m.h * m.d;
    const float s = slope;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++)
    {
        float* ptr = (float*)m.data + m.cstep * q;
        if (s == 0.f)
        {
            for (size_t i = 0; i < size; i++)
                ptr[i] = ptr[i] < 0.f ? 0.f : ptr[i];
        }
        else
        {
            for (size_t i = 0; i < size; i++)
                ptr[i] = ptr[i] < 0.f ? ptr[i] * s : ptr[i];
        }
    }

    return 0;
}

} // namespace ncnn
