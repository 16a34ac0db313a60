// Test tensors: made by rank, addressed by coordinates, and filled from
// fixed seeds so that every run sees the same values.
#ifndef TESTS_INFERENCE_SUPPORT_TENSOR_HELPERS_H
#define TESTS_INFERENCE_SUPPORT_TENSOR_HELPERS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "mat.h"

namespace support {

// dims 1..4; sizes a rank does not have are ignored
ncnn::Mat make_mat(int dims, int w, int h, int d, int c);

// [w], [w,h], [w,h,c] or [w,h,d,c]
ncnn::Mat make_mat(const std::vector<int>& shape);

// element (x, y, z, q), whatever the rank (unused coordinates 0)
inline float& at(ncnn::Mat& m, int x, int y, int z, int q)
{
    return ((float*)m.data)[m.cstep * q + ((size_t)z * m.h + y) * m.w + x];
}

inline float at(const ncnn::Mat& m, int x, int y, int z, int q)
{
    return ((const float*)m.data)[m.cstep * q + ((size_t)z * m.h + y) * m.w + x];
}

// The dense elements of a tensor, channel by channel, w fastest: the order
// every fill and read below uses, skipping the channel padding.
std::vector<float*> elements(ncnn::Mat& m);

// One step of a 64-bit LCG; the value is uniform in [0, 1).
double lcg_unit(uint64_t& state);

// Dense elements uniform in [-1, 1) from lcg_unit, starting at `seed`.
void fill_lcg(ncnn::Mat& m, uint64_t seed);

// A w x h x c tensor filled by fill_lcg; c == 0 gives a vector of w.
ncnn::Mat lcg_mat(int w, int h, int c, uint64_t seed);

// Dense elements uniform in [lo, hi] (std::mt19937), kept at least `away`
// from zero. The channel padding holds 1000 so that stray reads of it show.
ncnn::Mat uniform_mat(const std::vector<int>& shape, unsigned seed, float lo, float hi, float away = 0.f);

// n values uniform in [lo, hi] (std::mt19937)
std::vector<float> uniform_values(size_t n, unsigned seed, float lo, float hi);

// a 1-D tensor holding v
ncnn::Mat vector_mat(const std::vector<float>& v);

} // namespace support

#endif // TESTS_INFERENCE_SUPPORT_TENSOR_HELPERS_H
