/*
 * Runs one math function, picked by a number from the model parameters, over a float blob in
 * place. load_param stores the number unchecked, and forward_inplace first checks the blob and
 * then maps the number to a small per-element function for apply_elementwise. A bad number is
 * therefore reported at the first forward, not at load time.
 */
#include "unaryop.h"

#include <math.h>
#include <stdio.h>

#include "kernels/elementwise.h"
#include "kernels/fp32_input.h"

namespace ncnn {

namespace {

// halves go to the even neighbour whatever the floating-point rounding mode
float round_half_even(float x)
{
    // exact for every float: below 2^23 the fraction is representable,
    // above it x is already whole and the difference is 0
    float r = floorf(x);
    float diff = x - r;
    // 2.5 has floor 2, which is even, and stays 2; 3.5 has floor 3 and goes up to 4; -2.5 has
    // floor -3 and goes up to -2.
    if (diff > 0.5f || (diff == 0.5f && fmodf(r, 2.f) != 0.f))
        r += 1.f;
    // -0.4 gives -0 as rint does
    return copysignf(r, x);
}

// Both zeros and NaN fail the two comparisons and give 0.
float sign_of(float x)
{
    return x > 0.f ? 1.f : (x < 0.f ? -1.f : 0.f);
}

} // namespace

UnaryOp::UnaryOp()
{
    one_blob_only = true;
    support_inplace = true;
}

int UnaryOp::load_param(const ParamDict& pd)
{
    op_type = pd.get(0, 0);
    return 0;
}

int UnaryOp::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    if (check_fp32_input(bottom_top_blob, "UnaryOp") != 0)
        return -1;

    Mat& m = bottom_top_blob;

    // Choosing outside the element loop means the switch runs once per blob, and each case hands
    // over its own function.
    switch (op_type)
    {
    case Operation_ABS: apply_elementwise(m, [](float x) { return fabsf(x); }, opt); break;
    case Operation_NEG: apply_elementwise(m, [](float x) { return -x; }, opt); break;
    case Operation_FLOOR: apply_elementwise(m, [](float x) { return floorf(x); }, opt); break;
    case Operation_CEIL: apply_elementwise(m, [](float x) { return ceilf(x); }, opt); break;
    case Operation_SQUARE: apply_elementwise(m, [](float x) { return x * x; }, opt); break;
    case Operation_SQRT: apply_elementwise(m, [](float x) { return sqrtf(x); }, opt); break;
    // Zero gives infinity and negative input gives NaN; nothing here guards the domain of this or
    // the other functions.
    case Operation_RSQRT: apply_elementwise(m, [](float x) { return 1.f / sqrtf(x); }, opt); break;
    case Operation_EXP: apply_elementwise(m, [](float x) { return expf(x); }, opt); break;
    case Operation_LOG: apply_elementwise(m, [](float x) { return logf(x); }, opt); break;
    case Operation_SIN: apply_elementwise(m, [](float x) { return sinf(x); }, opt); break;
    case Operation_COS: apply_elementwise(m, [](float x) { return cosf(x); }, opt); break;
    case Operation_TAN: apply_elementwise(m, [](float x) { return tanf(x); }, opt); break;
    case Operation_ASIN: apply_elementwise(m, [](float x) { return asinf(x); }, opt); break;
    case Operation_ACOS: apply_elementwise(m, [](float x) { return acosf(x); }, opt); break;
    case Operation_ATAN: apply_elementwise(m, [](float x) { return atanf(x); }, opt); break;
    case Operation_RECIPROCAL: apply_elementwise(m, [](float x) { return 1.f / x; }, opt); break;
    case Operation_TANH: apply_elementwise(m, [](float x) { return tanhf(x); }, opt); break;
    case Operation_LOG10: apply_elementwise(m, [](float x) { return log10f(x); }, opt); break;
    // roundf would send halves away from zero, so 2.5 would become 3 instead of 2.
    case Operation_ROUND: apply_elementwise(m, round_half_even, opt); break;
    case Operation_TRUNC: apply_elementwise(m, [](float x) { return truncf(x); }, opt); break;
    case Operation_SIGN: apply_elementwise(m, sign_of, opt); break;
    // Keeps the small digits near 0 that expf(x) - 1 would lose to cancellation; log1pf below does
    // the same for log(1 + x).
    case Operation_EXPM1: apply_elementwise(m, [](float x) { return expm1f(x); }, opt); break;
    case Operation_SINH: apply_elementwise(m, [](float x) { return sinhf(x); }, opt); break;
    case Operation_ASINH: apply_elementwise(m, [](float x) { return asinhf(x); }, opt); break;
    case Operation_COSH: apply_elementwise(m, [](float x) { return coshf(x); }, opt); break;
    case Operation_ACOSH: apply_elementwise(m, [](float x) { return acoshf(x); }, opt); break;
    case Operation_ATANH: apply_elementwise(m, [](float x) { return atanhf(x); }, opt); break;
    case Operation_LOG1P: apply_elementwise(m, [](float x) { return log1pf(x); }, opt); break;
    default:
        // an unknown operation must not pass the data through as if it ran
        fprintf(stderr, "UnaryOp op_type %d not supported\n", op_type);
        return -1;
    }

    return 0;
}

} // namespace ncnn
