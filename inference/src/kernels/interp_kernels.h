// Sampling along one axis for Interp, and the two passes of a separable
// resize. Output sample i of an axis is sum_k src[ofs[K*i+k]] * wt[K*i+k],
// with K = 2 taps (bilinear) or 4 (bicubic).
#ifndef NCNN_KERNELS_INTERP_KERNELS_H
#define NCNN_KERNELS_INTERP_KERNELS_H

namespace ncnn {

// The left bilinear tap s and its fraction f for source position pos on an
// axis of S samples: past either end the end pair is used with all weight on
// the end sample.
void interp_linear_tap(float pos, int S, int& s, float& f);

// Bilinear taps from S source samples to D output samples: half-pixel
// centres, or the end samples aligned with align_corner. ofs and wt hold 2*D.
void interp_linear_taps(int S, int D, int align_corner, int* ofs, float* wt);

// Bicubic taps (A = -0.75) with ncnn's folding of taps that fall off the
// edge. ofs and wt hold 4*D.
void interp_cubic_taps(int S, int D, int align_corner, int* ofs, float* wt);

// Nearest: ofs[i] = min((int)(i * step), S - 1).
void interp_nearest_taps(int S, int D, float step, int* ofs);

// dst[x] = sum_k src[ofs[K*x+k]] * wt[K*x+k] for x in [0, n), K = 2 or 4
void interp_horizontal(const float* src, const int* ofs, const float* wt, int K, float* dst, int n);

// dst[x] = sum_k rows[k][x] * b[k] for x in [0, n), K = 2 or 4
void interp_vertical(const float* const* rows, const float* b, int K, float* dst, int n);

// dst[x] = src[ofs[x]]
void interp_gather(const float* src, const int* ofs, float* dst, int n);

} // namespace ncnn

#endif // NCNN_KERNELS_INTERP_KERNELS_H
