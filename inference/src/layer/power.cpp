/*
 * Raises a scaled and shifted copy of each element to a power and writes it back in place.
 */
#include "power.h"

#include <math.h>

#include "kernels/elementwise.h"
#include "kernels/fp32_input.h"

namespace ncnn {

Power::Power()
{
    one_blob_only = true;
    support_inplace = true;
}

int Power::load_param(const ParamDict& pd)
{
    // The defaults 1, 1 and 0 leave the values unchanged.
    power = pd.get(0, 1.f);
    scale = pd.get(1, 1.f);
    shift = pd.get(2, 0.f);
    return 0;
}

int Power::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    if (check_fp32_input(bottom_top_blob, "Power") != 0)
        return -1;

    // Local copies let the lambda capture plain values instead of reaching through this.
    const float p = power;
    const float a = scale;
    const float b = shift;
    apply_elementwise(bottom_top_blob, [p, a, b](float v) { return powf(b + v * a, p); }, opt);

    return 0;
}

} // namespace ncnn
