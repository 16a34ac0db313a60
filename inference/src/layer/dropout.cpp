#include "dropout.h"

#include "kernels/fp32_input.h"

namespace ncnn {

Dropout::Dropout()
{
    one_blob_only = true;
    support_inplace = true;
}

int Dropout::load_param(const ParamDict& pd)
{
    scale = pd.get(0, 1.f);
    return 0;
}

int Dropout::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    Mat& m = bottom_top_blob;
    if (check_fp32_input(m, "Dropout") != 0)
        return -1;

    // the usual inference form leaves the data alone
    if (scale == 1.f)
        return 0;

    // a 1-D or 2-D tensor is one plane
    const int channels = m.c;
    const size_t size = (size_t)m.w * m.h * m.d;
    const float s = scale;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++)
    {
        float* ptr = (float*)m.data + m.cstep * q;
        for (size_t i = 0; i < size; i++)
        {
            ptr[i] = ptr[i] * s;
        }
    }

    return 0;
}

} // namespace ncnn
