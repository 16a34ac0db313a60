#include "to_rgb.h"

#include "modulated_conv.h"
#include "one_shot.h"

int to_rgb(const ncnn::Mat& x, const ncnn::Mat& latent_row, ncnn::Mat& skip, int style_dim, int in_channels,
           int out_channels, const std::vector<float>& weight, const std::vector<float>& modulation_weight,
           const std::vector<float>& modulation_bias, const std::vector<float>& bias)
{
    // too few biases would be read past the array's end; the previous
    // image is dropped along with the result
    if (bias.size() < (size_t)out_channels)
    {
        skip.release();
        return 0;
    }

    // without a resize the convolution only reads its input
    ncnn::Mat features = x;
    ncnn::Mat color;
    modulated_conv(features, latent_row, weight, modulation_weight, modulation_bias, 0, 0, style_dim, out_channels,
                   1, in_channels, color);

    // the record's array is only read: the reshape copies into new storage
    const ncnn::Mat bias_tensor = ncnn::Mat(out_channels, (void*)bias.data()).reshape(1, 1, out_channels);

    if (skip.empty())
    {
        binary_add(color, bias_tensor, skip);
        return 0;
    }

    // bias first, then the resized previous image, never the two together
    binary_add(color, bias_tensor, color);
    upsample_bilinear(skip, 2.f, skip);
    binary_add(color, skip, skip);
    return 0;
}
