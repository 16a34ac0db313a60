/*
 * Compares tensors and value lists for the layer tests. Each function checks shapes or sizes
 * first, since the loops index both sides with one set of bounds, and walks channel by channel
 * through cstep so that padding is never compared. Apart from same_bits, which works on bytes, the
 * Mat functions read elements as float without checking elemsize, so pass them unpacked 32-bit
 * tensors.
 */
#include "tensor_compare.h"

#include <math.h>
#include <string.h>

namespace support {

std::vector<float> dense(const ncnn::Mat& m)
{
    std::vector<float> v;
    const size_t plane = (size_t)m.w * m.h * m.d;
    for (int q = 0; q < m.c; q++)
        for (size_t i = 0; i < plane; i++)
            v.push_back(((const float*)m.data)[m.cstep * q + i]);
    return v;
}

::testing::AssertionResult mats_near(const ncnn::Mat& out, const ncnn::Mat& ref, float tol)
{
    if (out.dims != ref.dims || out.w != ref.w || out.h != ref.h || out.d != ref.d || out.c != ref.c)
        return ::testing::AssertionFailure() << "shape " << out.dims << ":" << out.w << "x" << out.h << "x" << out.d << "x" << out.c
                                             << " expected " << ref.dims << ":" << ref.w << "x" << ref.h << "x" << ref.d << "x" << ref.c;
    const size_t plane = (size_t)ref.w * ref.h * ref.d;
    for (int q = 0; q < ref.c; q++)
    {
        const float* o = (const float*)out.data + out.cstep * q;
        const float* r = (const float*)ref.data + ref.cstep * q;
        for (size_t i = 0; i < plane; i++)
        {
            // The negated <= makes NaN fail even at a large tol. With tol 0.001 and a reference of
            // 3, the limit is 0.004.
            if (!(fabsf(o[i] - r[i]) <= tol * (1.f + fabsf(r[i]))))
                return ::testing::AssertionFailure() << "channel " << q << " index " << i << ": " << o[i] << " vs " << r[i];
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult values_near(const std::vector<float>& got, const std::vector<float>& want, float abs_tol, float rel_tol)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " values, expected " << want.size();
    for (size_t i = 0; i < got.size(); i++)
    {
        if (!(fabsf(got[i] - want[i]) <= abs_tol + rel_tol * fabsf(want[i])))
            return ::testing::AssertionFailure() << "at " << i << ": " << got[i] << " vs " << want[i];
    }
    return ::testing::AssertionSuccess();
}

bool same_bits(const ncnn::Mat& a, const ncnn::Mat& b)
{
    // cstep has to match too, so equal values with different channel spacing are not the same
    // here.
    if (a.dims != b.dims || a.w != b.w || a.h != b.h || a.d != b.d || a.c != b.c || a.cstep != b.cstep || a.elemsize != b.elemsize)
        return false;
    // This plane is in bytes, unlike the element counts above.
    const size_t plane = (size_t)a.w * a.h * a.d * a.elemsize;
    for (int q = 0; q < a.c; q++)
    {
        // cstep counts elements, hence the factor elemsize. Comparing bytes means 0 and -0 differ,
        // while NaNs with identical bits are equal.
        if (memcmp((const unsigned char*)a.data + a.cstep * q * a.elemsize, (const unsigned char*)b.data + b.cstep * q * b.elemsize, plane) != 0)
            return false;
    }
    return true;
}

} // namespace support
