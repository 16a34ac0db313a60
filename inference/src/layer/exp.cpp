/*
 * Raises a base to a linear function of each element, overwriting the tensor once it has passed
 * the fp32 check.
 */
#include "exp.h"

#include <math.h>

#include "kernels/elementwise.h"
#include "kernels/fp32_input.h"

namespace ncnn {

Exp::Exp()
{
    one_blob_only = true;
    support_inplace = true;
}

int Exp::load_param(const ParamDict& pd)
{
    base = pd.get(0, -1.f);
    scale = pd.get(1, 1.f);
    shift = pd.get(2, 0.f);
    return 0;
}

int Exp::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    if (check_fp32_input(bottom_top_blob, "Exp") != 0)
        return -1;

    const float a = scale;
    const float b = shift;
    const float bs = base;
    // -1 stands for base e and has to be caught here, since powf with a negative base returns NaN
    // for fractional exponents.
    if (base == -1.f)
        apply_elementwise(bottom_top_blob, [a, b](float v) { return expf(b + v * a); }, opt);
    else
        apply_elementwise(bottom_top_blob, [a, b, bs](float v) { return powf(bs, b + v * a); }, opt);

    return 0;
}

} // namespace ncnn
