/*
 * Takes the logarithm of a linear function of each element in place, reducing other bases to a
 * constant factor computed once per call.
 */
#include "log.h"

#include <math.h>

#include "kernels/elementwise.h"
#include "kernels/fp32_input.h"

namespace ncnn {

Log::Log()
{
    one_blob_only = true;
    support_inplace = true;
}

int Log::load_param(const ParamDict& pd)
{
    base = pd.get(0, -1.f);
    scale = pd.get(1, 1.f);
    shift = pd.get(2, 0.f);
    return 0;
}

int Log::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    if (check_fp32_input(bottom_top_blob, "Log") != 0)
        return -1;

    const float a = scale;
    const float b = shift;
    // another base is a division by the natural log of the base
    const float inv_log_base = base == -1.f ? 1.f : 1.f / logf(base);
    // For base 2 the factor is about 1.443, so an argument of 8 gives 2.079 * 1.443, or 3.
    apply_elementwise(bottom_top_blob, [a, b, inv_log_base](float v) { return logf(b + v * a) * inv_log_base; }, opt);

    return 0;
}

} // namespace ncnn
