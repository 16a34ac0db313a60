/*
 * Clamps each value of an fp32 blob in place between two bounds read by load_param, which default
 * to the full finite float range.
 */
#include "clip.h"

#include <float.h>

#include "kernels/elementwise.h"
#include "kernels/fp32_input.h"

namespace ncnn {

Clip::Clip()
{
    one_blob_only = true;
    support_inplace = true;
}

int Clip::load_param(const ParamDict& pd)
{
    min = pd.get(0, -FLT_MAX);
    max = pd.get(1, FLT_MAX);
    return 0;
}

int Clip::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    if (check_fp32_input(bottom_top_blob, "Clip") != 0)
        return -1;

    const float lo = min;
    const float hi = max;
    // min first, then max, so that min > max gives max
    apply_elementwise(bottom_top_blob, [lo, hi](float v) {
        // A NaN compares false both times and passes through unchanged.
        v = v < lo ? lo : v;
        return v > hi ? hi : v;
    }, opt);

    return 0;
}

} // namespace ncnn
