/*
 * Replaces negative elements in place, after the input check, with zero or a scaled value.
 */
#include "relu.h"

#include "kernels/elementwise.h"
#include "kernels/fp32_input.h"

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
    if (check_fp32_input(bottom_top_blob, "ReLU") != 0)
        return -1;

    const float s = slope;
    // Zero has its own branch because multiplying by it would turn negatives into -0 and negative
    // infinity into NaN.
    if (s == 0.f)
        apply_elementwise(bottom_top_blob, [](float v) { return v < 0.f ? 0.f : v; }, opt);
    else
        apply_elementwise(bottom_top_blob, [s](float v) { return v < 0.f ? v * s : v; }, opt);

    return 0;
}

} // namespace ncnn
