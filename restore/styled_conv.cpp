#include "styled_conv.h"

#include "modulated_conv.h"
#include "noise.h"
#include "one_shot.h"
#include "option.h"
#include "paramdict.h"

namespace {

// the float nearest sqrt(2)
const float kGain = 1.4142135f;
const float kLeakySlope = 0.2f;

// features *= sqrt(2), per channel through a Scale layer; `features` is
// made to refer to the scaled copy.
void apply_gain(ncnn::Mat& features, int out_channels)
{
    ncnn::Option opt = one_shot_options();
    ncnn::ParamDict pd;
    pd.set(0, out_channels); // scale_data_size
    pd.set(1, 0);            // bias_term

    std::vector<ncnn::Mat> weights(1);
    weights[0].create(out_channels);
    // without its weights the layer does not run and `features` is emptied
    if (!weights[0].empty())
        weights[0].fill(kGain);
    one_shot_forward("Scale", pd, &weights, features, features, opt);
}

// One plane of w x h noise. Every float of the channel step is drawn, the
// rounding tail included, in memory order: the draw order decides which
// element gets which value.
ncnn::Mat noise_plane(int w, int h, double noise_weight, uint32_t seed)
{
    ncnn::Mat plane(w, h, 1);
    if (plane.empty())
        return plane;

    NoiseGenerator gen(seed);
    float* p = plane;
    const size_t count = plane.total();
    for (size_t i = 0; i < count; i++)
        p[i] = (float)(noise_weight * gen.normal());
    return plane;
}

// `fixed_seed` null: seed from the clock, read once, after the gain layer.
int run_styled_conv(ncnn::Mat& x, const ncnn::Mat& latent_row, int upsample, int demodulate, ncnn::Mat& out,
                    int style_dim, int in_channels, int out_channels, const std::vector<float>& weight,
                    const std::vector<float>& modulation_weight, const std::vector<float>& modulation_bias,
                    const std::vector<float>& noise_weight, const std::vector<float>& bias, const uint32_t* fixed_seed)
{
    // a record without its noise strength or with too few biases would be
    // read past its end: give an empty result
    if (noise_weight.empty() || bias.size() < (size_t)out_channels)
    {
        out.release();
        return 0;
    }

    ncnn::Mat features;
    modulated_conv(x, latent_row, weight, modulation_weight, modulation_bias, upsample, demodulate, style_dim,
                   out_channels, 3, in_channels, features);

    apply_gain(features, out_channels);

    const uint32_t seed = fixed_seed ? *fixed_seed : clock_seed();
    const ncnn::Mat noise = noise_plane(features.w, features.h, (double)noise_weight[0], seed);
    binary_add(features, noise, features);

    // the record's array is only read: the reshape copies into new storage
    const ncnn::Mat bias_tensor = ncnn::Mat(out_channels, (void*)bias.data()).reshape(1, 1, out_channels);
    binary_add(features, bias_tensor, out);

    ncnn::Option opt = one_shot_options();
    ncnn::ParamDict pd;
    pd.set(0, kLeakySlope);
    one_shot_forward_inplace("ReLU", pd, out, opt);
    return 0;
}

} // namespace

int styled_conv(ncnn::Mat& x, const ncnn::Mat& latent_row, int upsample, int demodulate, ncnn::Mat& out,
                int style_dim, int in_channels, int out_channels, const std::vector<float>& weight,
                const std::vector<float>& modulation_weight, const std::vector<float>& modulation_bias,
                const std::vector<float>& noise_weight, const std::vector<float>& bias)
{
    return run_styled_conv(x, latent_row, upsample, demodulate, out, style_dim, in_channels, out_channels, weight,
                           modulation_weight, modulation_bias, noise_weight, bias, 0);
}

int styled_conv_seeded(ncnn::Mat& x, const ncnn::Mat& latent_row, int upsample, int demodulate, ncnn::Mat& out,
                       int style_dim, int in_channels, int out_channels, const std::vector<float>& weight,
                       const std::vector<float>& modulation_weight, const std::vector<float>& modulation_bias,
                       const std::vector<float>& noise_weight, const std::vector<float>& bias, uint32_t seed)
{
    return run_styled_conv(x, latent_row, upsample, demodulate, out, style_dim, in_channels, out_channels, weight,
                           modulation_weight, modulation_bias, noise_weight, bias, &seed);
}
