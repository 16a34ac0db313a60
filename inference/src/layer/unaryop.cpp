#include "unaryop.h"

#include <math.h>
#include <stdio.h>

namespace ncnn {

namespace {

// halves go to the even neighbour whatever the floating-point rounding mode
float round_half_even(float x)
{
    // exact for every float: below 2^23 the fraction is representable,
    // above it x is already whole and the difference is 0
    float r = floorf(x);
    float diff = x - r;
    if (diff > 0.5f || (diff == 0.5f && fmodf(r, 2.f) != 0.f))
        r += 1.f;
    // -0.4 gives -0 as rint does
    return copysignf(r, x);
}

float sign_of(float x)
{
    return x > 0.f ? 1.f : (x < 0.f ? -1.f : 0.f);
}

template<typename Op>
void apply(Mat& m, Op op, const Option& opt)
{
    // a 1-D or 2-D tensor is one plane
    const int channels = m.c;
    const size_t size = (size_t)m.w * m.h * m.d;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++)
    {
        float* ptr = (float*)m.data + m.cstep * q;
        for (size_t i = 0; i < size; i++)
            ptr[i] = op(ptr[i]);
    }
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
    Mat& m = bottom_top_blob;
    if (m.empty() || m.elemsize != 4 || m.elempack != 1)
    {
        fprintf(stderr, "UnaryOp input must be a non-empty fp32 tensor\n");
        return -1;
    }

    switch (op_type)
    {
    case Operation_ABS: apply(m, [](float x) { return fabsf(x); }, opt); break;
    case Operation_NEG: apply(m, [](float x) { return -x; }, opt); break;
    case Operation_FLOOR: apply(m, [](float x) { return floorf(x); }, opt); break;
    case Operation_CEIL: apply(m, [](float x) { return ceilf(x); }, opt); break;
    case Operation_SQUARE: apply(m, [](float x) { return x * x; }, opt); break;
    case Operation_SQRT: apply(m, [](float x) { return sqrtf(x); }, opt); break;
    case Operation_RSQRT: apply(m, [](float x) { return 1.f / sqrtf(x); }, opt); break;
    case Operation_EXP: apply(m, [](float x) { return expf(x); }, opt); break;
    case Operation_LOG: apply(m, [](float x) { return logf(x); }, opt); break;
    case Operation_SIN: apply(m, [](float x) { return sinf(x); }, opt); break;
    case Operation_COS: apply(m, [](float x) { return cosf(x); }, opt); break;
    case Operation_TAN: apply(m, [](float x) { return tanf(x); }, opt); break;
    case Operation_ASIN: apply(m, [](float x) { return asinf(x); }, opt); break;
    case Operation_ACOS: apply(m, [](float x) { return acosf(x); }, opt); break;
    case Operation_ATAN: apply(m, [](float x) { return atanf(x); }, opt); break;
    case Operation_RECIPROCAL: apply(m, [](float x) { return 1.f / x; }, opt); break;
    case Operation_TANH: apply(m, [](float x) { return tanhf(x); }, opt); break;
    case Operation_LOG10: apply(m, [](float x) { return log10f(x); }, opt); break;
    case Operation_ROUND: apply(m, round_half_even, opt); break;
    case Operation_TRUNC: apply(m, [](float x) { return truncf(x); }, opt); break;
    case Operation_SIGN: apply(m, sign_of, opt); break;
    case Operation_EXPM1: apply(m, [](float x) { return expm1f(x); }, opt); break;
    case Operation_SINH: apply(m, [](float x) { return sinhf(x); }, opt); break;
    case Operation_ASINH: apply(m, [](float x) { return asinhf(x); }, opt); break;
    case Operation_COSH: apply(m, [](float x) { return coshf(x); }, opt); break;
    case Operation_ACOSH: apply(m, [](float x) { return acoshf(x); }, opt); break;
    case Operation_ATANH: apply(m, [](float x) { return atanhf(x); }, opt); break;
    case Operation_LOG1P: apply(m, [](float x) { return log1pf(x); }, opt); break;
    default:
        // an unknown operation must not pass the data through as if it ran
        fprintf(stderr, "UnaryOp op_type %d not supported\n", op_type);
        return -1;
    }

    return 0;
}

} // namespace ncnn
