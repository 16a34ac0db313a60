/*
 * Applies a smooth self-gated activation to each element in place, with separate formulas for
 * large positive and negative values.
 */
#include "mish.h"

#include <math.h>

#include "kernels/elementwise.h"
#include "kernels/fp32_input.h"

namespace ncnn {

Mish::Mish()
{
    one_blob_only = true;
    support_inplace = true;
}

int Mish::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    if (check_fp32_input(bottom_top_blob, "Mish") != 0)
        return -1;

    apply_elementwise(bottom_top_blob, [](float v) {
        // softplus(v) is v above 20 and e^v below -20 to float precision
        if (v > 20.f)
            return v * tanhf(v);
        if (v < -20.f)
            return v * tanhf(expf(v));
        // expf overflows a float above about 88, so large inputs must be caught by the first
        // branch.
        return v * tanhf(logf(expf(v) + 1.f));
    }, opt);

    return 0;
}

} // namespace ncnn
