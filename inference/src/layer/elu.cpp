/*
 * Applies ELU in place: negative values v become alpha * (exp(v) - 1), others stay unchanged.
 */
#include "elu.h"

#include <math.h>

#include "kernels/elementwise.h"
#include "kernels/fp32_input.h"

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
    if (check_fp32_input(bottom_top_blob, "ELU") != 0)
        return -1;

    // The lambda captures this local float; with alpha 0.1, -1 becomes about -0.063.
    const float a = alpha;
    apply_elementwise(bottom_top_blob, [a](float v) { return v < 0.f ? a * (expf(v) - 1.f) : v; }, opt);

    return 0;
}

} // namespace ncnn
