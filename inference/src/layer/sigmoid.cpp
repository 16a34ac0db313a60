/*
 * Applies the logistic function in place through apply_elementwise; a blob that fails
 * check_fp32_input ends the call with -1 before that pass starts, and large inputs saturate near 0
 * or 1.
 */
#include "sigmoid.h"

#include <math.h>

#include "kernels/elementwise.h"
#include "kernels/fp32_input.h"

namespace ncnn {

Sigmoid::Sigmoid()
{
    one_blob_only = true;
    support_inplace = true;
}

int Sigmoid::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    if (check_fp32_input(bottom_top_blob, "Sigmoid") != 0)
        return -1;

    apply_elementwise(bottom_top_blob, [](float v) {
        // past the clamp expf(-x) overflows
        v = fminf(fmaxf(v, -88.3762626647949f), 88.3762626647949f);
        return 1.f / (1.f + expf(-v));
    }, opt);

    return 0;
}

} // namespace ncnn
