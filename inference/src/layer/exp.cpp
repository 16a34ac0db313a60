#include "exp.h"

#include <math.h>
#include <stdio.h>

namespace ncnn {

Exp::Exp()
{
    one_blob_only = true;
    support_inplace = true;
}

int Exp::load_param(const ParamDict& pd)
{
    base = pd.get(0, -1.f);
    scale = pd.get(1, 1.f);
    shift = pd.get(2, 0.f);
    return 0;
}

int Exp::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    Mat& m = bottom_top_blob;
    if (m.empty() || m.elemsize != 4 || m.elempack != 1)
    {
        fprintf(stderr, "Exp input must be a non-empty fp32 tensor\n");
        return -1;
    }

    // a 1-D or 2-D tensor is one plane
    const int channels = m.c;
    const size_t size = (size_t)m.w * m.h * m.d;
    const float a = scale;
    const float b = shift;
    const bool natural = base == -1.f;
    const float bs = base;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++)
    {
        float* ptr = (float*)m.data + m.cstep * q;
        for (size_t i = 0; i < size; i++)
        {
            const float v = b + ptr[i] * a;
            ptr[i] = natural ? expf(v) : powf(bs, v);
        }
    }

    return 0;
}

} // namespace ncnn
