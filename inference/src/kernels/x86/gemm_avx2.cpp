/*
 * Multiplies up to six weight rows by one packed panel and updates a tile of up to 16 output
 * columns. gemm_tile_avx2 picks the tile instance for the row count; tile starts its accumulators
 * from the bias, zero or c, adds k taps, optionally activates, and stores. A panel is read at 16
 * floats per tap even when n is smaller, so the packer must supply full-width rows.
 */
#include "gemm_avx2.h"

#include <immintrin.h>

#include "conv_activation_avx2.h"

namespace ncnn {

namespace {

// lanes j < n set, for the partial tiles at the end of a row
static inline __m256i lane_mask(int n)
{
    const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), index);
}

template<int ROWS>
void tile(const float* a, size_t lda, const float* b, int k,
          float* c, size_t ldc, int n,
          const float* bias, bool accumulate, const ConvActivation* act)
{
    // Two vectors per row make 12 accumulators at six rows, which with b0, b1 and av come to 15 of
    // the 16 AVX registers.
    __m256 acc0[ROWS];
    __m256 acc1[ROWS];
    const bool full = n == 16;
    // With n = 11, m0 selects all eight lanes and m1 the first three; with n = 5, m1 is built from
    // -3 and selects none.
    const __m256i m0 = lane_mask(n);
    const __m256i m1 = lane_mask(n - 8);

    for (int r = 0; r < ROWS; r++)
    {
        if (accumulate)
        {
            const float* cr = c + r * ldc;
            acc0[r] = full ? _mm256_loadu_ps(cr) : _mm256_maskload_ps(cr, m0);
            acc1[r] = full ? _mm256_loadu_ps(cr + 8) : _mm256_maskload_ps(cr + 8, m1);
        }
        else
        {
            acc0[r] = bias ? _mm256_set1_ps(bias[r]) : _mm256_setzero_ps();
            acc1[r] = acc0[r];
        }
    }

    const float* ar[ROWS];
    for (int r = 0; r < ROWS; r++)
        ar[r] = a + r * lda;

    for (int kk = 0; kk < k; kk++)
    {
        __m256 b0 = _mm256_loadu_ps(b);
        __m256 b1 = _mm256_loadu_ps(b + 8);
        for (int r = 0; r < ROWS; r++)
        {
            __m256 av = _mm256_broadcast_ss(ar[r] + kk);
            acc0[r] = _mm256_fmadd_ps(av, b0, acc0[r]);
            acc1[r] = _mm256_fmadd_ps(av, b1, acc1[r]);
        }
        b += 16;
    }

    // A null act stores the raw sums, as needed while more taps are to follow.
    if (act && act->type != 0)
    {
        for (int r = 0; r < ROWS; r++)
        {
            acc0[r] = conv_activate_avx2(acc0[r], *act);
            acc1[r] = conv_activate_avx2(acc1[r], *act);
        }
    }

    for (int r = 0; r < ROWS; r++)
    {
        float* cr = c + r * ldc;
        if (full)
        {
            _mm256_storeu_ps(cr, acc0[r]);
            _mm256_storeu_ps(cr + 8, acc1[r]);
        }
        else
        {
            // Masked so that memory past column n is left as it was.
            _mm256_maskstore_ps(cr, m0, acc0[r]);
            _mm256_maskstore_ps(cr + 8, m1, acc1[r]);
        }
    }
}

} // namespace

void gemm_tile_avx2(int rows, const float* a, size_t lda, const float* b, int k,
                    float* c, size_t ldc, int n,
                    const float* bias, bool accumulate, const ConvActivation* act)
{
    switch (rows)
    {
    case 1:
        return tile<1>(a, lda, b, k, c, ldc, n, bias, accumulate, act);
    case 2:
        return tile<2>(a, lda, b, k, c, ldc, n, bias, accumulate, act);
    case 3:
        return tile<3>(a, lda, b, k, c, ldc, n, bias, accumulate, act);
    case 4:
        return tile<4>(a, lda, b, k, c, ldc, n, bias, accumulate, act);
    case 5:
        return tile<5>(a, lda, b, k, c, ldc, n, bias, accumulate, act);
    // Any other count runs as six rows, so rows must be 1 to 6.
    default:
        return tile<6>(a, lda, b, k, c, ldc, n, bias, accumulate, act);
    }
}

} // namespace ncnn
