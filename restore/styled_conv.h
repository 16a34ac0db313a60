// Styled convolution block: modulated 3 x 3 convolution, gain sqrt(2), one
// plane of clock-seeded noise, bias per channel, leaky ReLU 0.2.
#ifndef KELD_STYLED_CONV_H
#define KELD_STYLED_CONV_H

#include <stdint.h>

#include <vector>

#include "mat.h"

// `out` may be `x` itself. With `out` separate and `upsample` 0, `x` is left
// unchanged. Always 0.
int styled_conv(ncnn::Mat& x, const ncnn::Mat& latent_row, int upsample, int demodulate, ncnn::Mat& out,
                int style_dim, int in_channels, int out_channels, const std::vector<float>& weight,
                const std::vector<float>& modulation_weight, const std::vector<float>& modulation_bias,
                const std::vector<float>& noise_weight, const std::vector<float>& bias);

// The same block with the noise seed given, for tests.
int styled_conv_seeded(ncnn::Mat& x, const ncnn::Mat& latent_row, int upsample, int demodulate, ncnn::Mat& out,
                       int style_dim, int in_channels, int out_channels, const std::vector<float>& weight,
                       const std::vector<float>& modulation_weight, const std::vector<float>& modulation_bias,
                       const std::vector<float>& noise_weight, const std::vector<float>& bias, uint32_t seed);

#endif // KELD_STYLED_CONV_H
