/*
 * Computes v / (1 + e^-v) in place, which is v times the sigmoid in one division, after
 * check_fp32_input has accepted the blob.
 */
#include "swish.h"

#include <math.h>

#include "kernels/elementwise.h"
#include "kernels/fp32_input.h"

namespace ncnn {

Swish::Swish()
{
    one_blob_only = true;
    support_inplace = true;
}

int Swish::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    if (check_fp32_input(bottom_top_blob, "Swish") != 0)
        return -1;

    apply_elementwise(bottom_top_blob, [](float v) { return v / (1.f + expf(-v)); }, opt);

    return 0;
}

} // namespace ncnn
