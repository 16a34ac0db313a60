/*
 * Applies one binary operation elementwise to a run of floats. binaryop_run checks op_type and the
 * length, then calls through the runs table into the run template instantiated for that op's
 * functor, so the choice of op costs one indirect call per run and none per element. The position
 * of a functor in the table is its op number, so reordering entries changes what existing numbers
 * compute.
 */
#include "binaryop_kernels.h"

#include <math.h>

#include <algorithm>

namespace ncnn {

namespace {

// one functor per op so that each loop below is compiled (and, for the
// simple ones, vectorised) with the op inlined
struct op_add
{
    float operator()(float x, float y) const { return x + y; }
};
struct op_sub
{
    float operator()(float x, float y) const { return x - y; }
};
struct op_mul
{
    float operator()(float x, float y) const { return x * y; }
};
struct op_div
{
    float operator()(float x, float y) const { return x / y; }
};
struct op_max
{
    float operator()(float x, float y) const { return std::max(x, y); }
};
struct op_min
{
    float operator()(float x, float y) const { return std::min(x, y); }
};
struct op_pow
{
    float operator()(float x, float y) const { return powf(x, y); }
};
// The r forms swap the operands, so a caller can keep its tensor as x: x = 2, y = 5 gives 3 here
// and -3 in op_sub.
struct op_rsub
{
    float operator()(float x, float y) const { return y - x; }
};
struct op_rdiv
{
    float operator()(float x, float y) const { return y / x; }
};
struct op_rpow
{
    float operator()(float x, float y) const { return powf(y, x); }
};
struct op_atan2
{
    float operator()(float x, float y) const { return atan2f(x, y); }
};
struct op_ratan2
{
    float operator()(float x, float y) const { return atan2f(y, x); }
};
struct op_fmod
{
    float operator()(float x, float y) const { return fmodf(x, y); }
};
struct op_rfmod
{
    float operator()(float x, float y) const { return fmodf(y, x); }
};
// Takes log(exp(x) + exp(y)) with the larger input factored out, so for finite inputs expf sees an
// exponent no greater than 0; x = y = 100 gives 100 + log1pf(1), about 100.69, where expf(100)
// would overflow.
struct op_logaddexp
{
    float operator()(float x, float y) const
    {
        float hi = std::max(x, y);
        float lo = std::min(x, y);
        return hi + log1pf(expf(lo - hi));
    }
};
struct op_floor_divide
{
    float operator()(float x, float y) const { return floorf(x / y); }
};
struct op_rfloor_divide
{
    float operator()(float x, float y) const { return floorf(y / x); }
};
// remainderf rounds the quotient to the nearest integer, so 5 and 3 give -1 where op_fmod gives 2.
struct op_remainder
{
    float operator()(float x, float y) const { return remainderf(x, y); }
};
struct op_rremainder
{
    float operator()(float x, float y) const { return remainderf(y, x); }
};

template<typename Op>
void run(const float* a, int a_step, const float* b, int b_step, float* out, size_t n)
{
    const Op op;
    if (a_step && b_step)
    {
        for (size_t i = 0; i < n; i++)
            out[i] = op(a[i], b[i]);
    }
    else if (a_step)
    {
        // Read once before the loop, since out may be b and the first write would then replace
        // b[0].
        const float y = b[0];
        for (size_t i = 0; i < n; i++)
            out[i] = op(a[i], y);
    }
    else if (b_step)
    {
        const float x = a[0];
        for (size_t i = 0; i < n; i++)
            out[i] = op(x, b[i]);
    }
    else
    {
        const float v = op(a[0], b[0]);
        for (size_t i = 0; i < n; i++)
            out[i] = v;
    }
}

typedef void (*run_func)(const float*, int, const float*, int, float*, size_t);

// indexed by op_type
const run_func runs[] = {
    run<op_add>,
    run<op_sub>,
    run<op_mul>,
    run<op_div>,
    run<op_max>,
    run<op_min>,
    run<op_pow>,
    run<op_rsub>,
    run<op_rdiv>,
    run<op_rpow>,
    run<op_atan2>,
    run<op_ratan2>,
    run<op_fmod>,
    run<op_rfmod>,
    run<op_logaddexp>,
    run<op_floor_divide>,
    run<op_rfloor_divide>,
    run<op_remainder>,
    run<op_rremainder>,
};

static_assert(sizeof(runs) / sizeof(runs[0]) == BINARYOP_OP_COUNT, "one loop per op type");

} // namespace

bool binaryop_run(int op_type, const float* a, int a_step, const float* b, int b_step, float* out, size_t n)
{
    if (op_type < 0 || op_type >= BINARYOP_OP_COUNT)
        return false;
    // An empty run must return here, because run reads a[0] or b[0] ahead of its loops when a step
    // is 0.
    if (n == 0)
        return true;
    runs[op_type](a, a_step, b, b_step, out, n);
    return true;
}

} // namespace ncnn
