// The register-blocked product at the heart of the convolution paths: a tile
// of up to 6 rows by 16 columns of C from a row-major A and a packed B panel.
#ifndef NCNN_KERNELS_X86_GEMM_AVX2_H
#define NCNN_KERNELS_X86_GEMM_AVX2_H

#include <stddef.h>

#include "../conv_activation.h"

namespace ncnn {

enum
{
    GEMM_TILE_ROWS = 6,
    GEMM_TILE_COLS = 16
};

// C[r][j] = start[r][j] + sum_kk a[r * lda + kk] * b[kk * 16 + j]
// for r < rows (1..6), j < n (1..16), kk < k. start is C itself when
// accumulate, else bias[r] (0 when bias is null). act, when not null, is
// applied before the store (vector forms only, see conv_activation_avx2.h).
// Sums run in kk order with fused multiply-adds.
void gemm_tile_avx2(int rows, const float* a, size_t lda, const float* b, int k,
                    float* c, size_t ldc, int n,
                    const float* bias, bool accumulate, const ConvActivation* act);

} // namespace ncnn

#endif // NCNN_KERNELS_X86_GEMM_AVX2_H
