// To-RGB block: a modulated 1 x 1 convolution to three planes plus bias,
// added to the previous (half-size) colour image resized by 2.
#ifndef KELD_TO_RGB_H
#define KELD_TO_RGB_H

#include <vector>

#include "mat.h"

// `skip` is empty before the first call and is replaced by the new colour
// image. `x` is only read. Always 0.
int to_rgb(const ncnn::Mat& x, const ncnn::Mat& latent_row, ncnn::Mat& skip, int style_dim, int in_channels,
           int out_channels, const std::vector<float>& weight, const std::vector<float>& modulation_weight,
           const std::vector<float>& modulation_bias, const std::vector<float>& bias);

#endif // KELD_TO_RGB_H
