/*
 * Multiplies each element by its clamped linear gate in place, using two breakpoints computed once
 * per call.
 */
#include "hardswish.h"

#include <math.h>

#include "kernels/elementwise.h"
#include "kernels/fp32_input.h"

namespace ncnn {

HardSwish::HardSwish()
{
    one_blob_only = true;
    support_inplace = true;
}

int HardSwish::load_param(const ParamDict& pd)
{
    alpha = pd.get(0, 0.2f);
    beta = pd.get(1, 0.5f);
    return 0;
}

int HardSwish::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    if (check_fp32_input(bottom_top_blob, "HardSwish") != 0)
        return -1;

    const float a = alpha;
    const float b = beta;
    const float lower = -b / a;
    const float upper = 1.f / a + lower;
    apply_elementwise(bottom_top_blob, [a, b, lower, upper](float v) {
        if (v < lower)
            return 0.f;
        if (v > upper)
            return v;
        // Between the breakpoints the gate is still linear: with the defaults, 1 gives 1 * (0.2 +
        // 0.5) = 0.7. Above upper it is 1, which leaves v itself.
        return v * (v * a + b);
    }, opt);

    return 0;
}

} // namespace ncnn
