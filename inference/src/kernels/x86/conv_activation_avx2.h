// Convolution's fused activations on eight lanes; sigmoid and mish have no
// vector form here and are applied afterwards with conv_activate.
#ifndef NCNN_KERNELS_X86_CONV_ACTIVATION_AVX2_H
#define NCNN_KERNELS_X86_CONV_ACTIVATION_AVX2_H

#include <immintrin.h>

#include "../conv_activation.h"

namespace ncnn {

static inline bool conv_activation_has_vector_form(int type)
{
    return type != 4 && type != 5;
}

static inline __m256 conv_activate_avx2(__m256 v, const ConvActivation& a)
{
    switch (a.type)
    {
    case 1:
        // operand order keeps NaN, as the scalar form does
        return _mm256_max_ps(_mm256_setzero_ps(), v);
    case 2:
    {
        __m256 positive = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ);
        return _mm256_blendv_ps(_mm256_mul_ps(v, _mm256_set1_ps(a.p0)), v, positive);
    }
    case 3:
        v = _mm256_max_ps(_mm256_set1_ps(a.p0), v);
        return _mm256_min_ps(_mm256_set1_ps(a.p1), v);
    case 6:
    {
        const float lower = -a.p1 / a.p0;
        const float upper = 1.f / a.p0 + lower;
        __m256 mid = _mm256_mul_ps(v, _mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(a.p0)), _mm256_set1_ps(a.p1)));
        __m256 below = _mm256_cmp_ps(v, _mm256_set1_ps(lower), _CMP_LT_OQ);
        __m256 above = _mm256_cmp_ps(v, _mm256_set1_ps(upper), _CMP_GT_OQ);
        __m256 r = _mm256_blendv_ps(mid, v, above);
        return _mm256_andnot_ps(below, r);
    }
    default:
        return v;
    }
}

} // namespace ncnn

#endif // NCNN_KERNELS_X86_CONV_ACTIVATION_AVX2_H
