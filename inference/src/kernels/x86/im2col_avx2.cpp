/*
 * Turns a stretch of output pixels into runs of evenly spaced input offsets, then gathers those
 * offsets for each tap into a 16-wide panel. The runs are worked out once and reused for all taps,
 * since a tap only adds a constant to the offsets. The packer relies on at least one run and on
 * runs in column order without gaps.
 */
#include "im2col_avx2.h"

#include <immintrin.h>

namespace ncnn {

// Extends the last run while the spacing holds. With outw 5, in_w 7, both strides 1, first 3 and n
// 4, the offsets are 3, 4, 7, 8, giving runs at columns 0 and 2, each of count 2 and step 1.
int im2col_panel_runs(int first, int n, int outw, int in_w, int stride_w, int stride_h, Im2colRun* runs)
{
    int nruns = 0;
    for (int j = 0; j < n; j++)
    {
        const int p = first + j;
        const size_t offset = (size_t)(p / outw) * stride_h * in_w + (size_t)(p % outw) * stride_w;
        if (nruns > 0)
        {
            Im2colRun& r = runs[nruns - 1];
            const size_t next = r.offset + (size_t)r.count * r.step;
            // A lone pixel takes any larger offset as its neighbour, even one from the next output
            // row; that pair fixes the step.
            if (r.count == 1 && offset > r.offset)
            {
                r.step = (int)(offset - r.offset);
                r.count = 2;
                continue;
            }
            if (offset == next)
            {
                r.count++;
                continue;
            }
        }
        Im2colRun& r = runs[nruns++];
        r.offset = offset;
        r.column = j;
        r.count = 1;
        r.step = 1;
    }
    return nruns;
}

void im2col_pack_panel_avx2(const float* src, const size_t* tap, int k,
                            const Im2colRun* runs, int nruns, float* dst)
{
    const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Runs cover the columns from 0 on, so the end of the last one is the pixel count.
    const int n = runs[nruns - 1].column + runs[nruns - 1].count;

    // the common case: the whole panel is one contiguous stretch of a row
    if (nruns == 1 && n == 16 && runs[0].step == 1)
    {
        const float* s0 = src + runs[0].offset;
        for (int kk = 0; kk < k; kk++)
        {
            const float* s = s0 + tap[kk];
            _mm256_storeu_ps(dst, _mm256_loadu_ps(s));
            _mm256_storeu_ps(dst + 8, _mm256_loadu_ps(s + 8));
            dst += 16;
        }
        return;
    }

    for (int kk = 0; kk < k; kk++)
    {
        const float* s = src + tap[kk];
        for (int i = 0; i < nruns; i++)
        {
            const Im2colRun& r = runs[i];
            const float* sr = s + r.offset;
            float* d = dst + r.column;
            if (r.step == 1)
            {
                int t = 0;
                for (; t + 8 <= r.count; t += 8)
                    _mm256_storeu_ps(d + t, _mm256_loadu_ps(sr + t));
                if (t < r.count)
                {
                    // masked load: never reads past the input; the spill of
                    // the store is rewritten by the next run or row
                    __m256i m = _mm256_cmpgt_epi32(_mm256_set1_epi32(r.count - t), index);
                    _mm256_storeu_ps(d + t, _mm256_maskload_ps(sr + t, m));
                }
            }
            else
            {
                for (int t = 0; t < r.count; t++)
                    d[t] = sr[(size_t)t * r.step];
            }
        }
        for (int j = n; j < 16; j++)
            dst[j] = 0.f;
        dst += 16;
    }
}

} // namespace ncnn
