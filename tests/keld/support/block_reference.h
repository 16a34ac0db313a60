// Plain double-precision versions of the generator blocks' arithmetic, and
// small helpers to move values between them and library tensors.
#ifndef KELD_TEST_BLOCK_REFERENCE_H
#define KELD_TEST_BLOCK_REFERENCE_H

#include <stdint.h>

#include <vector>

#include "mat.h"

// c planes of h rows of w values, dense
struct RefTensor
{
    int w = 0;
    int h = 0;
    int c = 0;
    std::vector<double> v;

    RefTensor() = default;
    RefTensor(int w_, int h_, int c_) : w(w_), h(h_), c(c_), v((size_t)w_ * h_ * c_, 0.0) {}
    double& at(int q, int y, int x) { return v[((size_t)q * h + y) * w + x]; }
    double at(int q, int y, int x) const { return v[((size_t)q * h + y) * w + x]; }
};

// Deterministic values in [lo, hi), the same on every platform.
std::vector<float> test_values(size_t n, uint32_t seed, float lo, float hi);

// A w x h x c library tensor holding `values` plane by plane (dense order).
ncnn::Mat make_tensor(int w, int h, int c, const std::vector<float>& values);
// A 2-D tensor of one row, the form in which the blocks get a latent row.
ncnn::Mat make_row(const std::vector<float>& values);
// The header that a failed allocation leaves: a w x h x c shape of floats
// without storage.
ncnn::Mat not_created(int w, int h, int c);

RefTensor to_ref(const ncnn::Mat& m);

// Dense copy of a 3-D tensor's values, for bit-exact comparisons.
std::vector<float> dense_values(const ncnn::Mat& m);

// x2 bilinear resize with weights at pixel centres and edge samples repeated.
RefTensor ref_upsample2(const RefTensor& x);

// The modulated convolution in double precision; `upsample` and
// `demodulate` are the plain on/off decisions.
RefTensor ref_modulated_conv(const RefTensor& x, const std::vector<float>& latent, const std::vector<float>& weight,
                             const std::vector<float>& modulation_weight, const std::vector<float>& modulation_bias,
                             bool upsample, bool demodulate, int style_dim, int out_channels, int kernel_size,
                             int in_channels);

// Largest |got - want| / (1 + |want|) over all elements; shapes must match
// (a mismatch gives infinity).
double max_relative_error(const ncnn::Mat& got, const RefTensor& want);

#endif // KELD_TEST_BLOCK_REFERENCE_H
