// The generator's convolution: a stored kernel scaled per input channel by
// a style vector taken from one latent row, optionally normalised per output
// channel, run over the features (optionally resized by 2 first).
#ifndef KELD_MODULATED_CONV_H
#define KELD_MODULATED_CONV_H

#include <vector>

#include "mat.h"

// `upsample` and `demodulate` count as set only when they equal 1. When
// `upsample` is 1, `x` is replaced by its x2 bilinear resize. Always 0.
int modulated_conv(ncnn::Mat& x, const ncnn::Mat& latent_row, const std::vector<float>& weight,
                   const std::vector<float>& modulation_weight, const std::vector<float>& modulation_bias,
                   int upsample, int demodulate, int style_dim, int out_channels, int kernel_size, int in_channels,
                   ncnn::Mat& out);

// The demodulation factor of each output channel of `modulated`
// (out_channels x per_channel floats): 1 / sqrt(sum of squares + 1e-8), with
// the sum a single-precision running sum in index order.
void demodulation_factors(const float* modulated, int out_channels, int per_channel, float* factors);

#endif // KELD_MODULATED_CONV_H
