/*
 * Runs tanhf over the blob in place through apply_elementwise, once check_fp32_input has accepted
 * it; a rejected blob gives -1.
 */
#include "tanh.h"

#include <math.h>

#include "kernels/elementwise.h"
#include "kernels/fp32_input.h"

namespace ncnn {

TanH::TanH()
{
    one_blob_only = true;
    support_inplace = true;
}

int TanH::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    if (check_fp32_input(bottom_top_blob, "TanH") != 0)
        return -1;

    apply_elementwise(bottom_top_blob, [](float v) { return tanhf(v); }, opt);

    return 0;
}

} // namespace ncnn
