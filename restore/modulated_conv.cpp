#include "modulated_conv.h"

#include <math.h>
#include <string.h>

#include "one_shot.h"
#include "option.h"
#include "paramdict.h"

namespace {

// Modulation and demodulation are split over output channels only; each
// channel is handled start to end by one thread, so the result does not
// depend on the thread count.
const int kWeightThreads = 4;

ncnn::Option conv_options()
{
    ncnn::Option opt = one_shot_options();
    opt.use_vulkan_compute = false;
    return opt;
}

// A new 1-D tensor holding a copy of `values`, for a layer's weights.
ncnn::Mat copy_to_tensor(const std::vector<float>& values)
{
    ncnn::Mat m((int)values.size());
    // left empty when the allocation failed; the layer then does not run
    if (!m.empty())
        memcpy((float*)m, values.data(), values.size() * sizeof(float));
    return m;
}

// The running sum stays a float at every step (widened to double only for
// the one addition), in index order; a double accumulator or any other
// order changes the factor in the last place.
float channel_factor(const float* w, int n)
{
    float acc = 0.f;
    for (int i = 0; i < n; i++)
    {
        const double v = (double)w[i];
        acc = (float)((double)acc + v * v);
    }
    return (float)(1.0 / sqrt((double)acc + 1e-8));
}

// style[i] = modulation_bias[i] + modulation_weight[i] . latent_row
ncnn::Mat style_vector(const ncnn::Mat& latent_row, const std::vector<float>& modulation_weight,
                       const std::vector<float>& modulation_bias, int style_dim, int in_channels)
{
    ncnn::Option opt = conv_options();
    ncnn::ParamDict pd;
    pd.set(0, in_channels);             // num_output
    pd.set(1, 1);                       // bias_term
    pd.set(2, style_dim * in_channels); // weight_data_size

    std::vector<ncnn::Mat> weights(2);
    weights[0] = copy_to_tensor(modulation_weight);
    weights[1] = copy_to_tensor(modulation_bias);

    ncnn::Mat style;
    one_shot_forward("InnerProduct", pd, &weights, latent_row, style, opt);
    return style;
}

} // namespace

void demodulation_factors(const float* modulated, int out_channels, int per_channel, float* factors)
{
    #pragma omp parallel for num_threads(kWeightThreads)
    for (int o = 0; o < out_channels; o++)
        factors[o] = channel_factor(modulated + (size_t)o * per_channel, per_channel);
}

int modulated_conv(ncnn::Mat& x, const ncnn::Mat& latent_row, const std::vector<float>& weight,
                   const std::vector<float>& modulation_weight, const std::vector<float>& modulation_bias,
                   int upsample, int demodulate, int style_dim, int out_channels, int kernel_size, int in_channels,
                   ncnn::Mat& out)
{
    const int taps = kernel_size * kernel_size;
    const int per_channel = in_channels * taps;

    // Arrays shorter than the dimensions, or a latent row that the style
    // layer rejects, would be read past their end: give an empty result.
    if (weight.size() < (size_t)out_channels * per_channel
        || modulation_weight.size() < (size_t)style_dim * in_channels || modulation_bias.size() < (size_t)in_channels)
    {
        out.release();
        return 0;
    }
    const ncnn::Mat style = style_vector(latent_row, modulation_weight, modulation_bias, style_dim, in_channels);
    if (style.empty() || (size_t)style.w * style.h * style.d * style.c < (size_t)in_channels)
    {
        out.release();
        return 0;
    }

    // The modulated kernel is built straight into the tensor that the
    // convolution loads, in the element order of `weight`.
    ncnn::Mat kernel(out_channels * per_channel);
    if (kernel.empty())
    {
        out.release();
        return 0;
    }
    const float* src = weight.data();
    const float* s = style;
    float* dst = kernel;
    const bool demod = demodulate == 1;

    #pragma omp parallel for num_threads(kWeightThreads)
    for (int o = 0; o < out_channels; o++)
    {
        const float* w = src + (size_t)o * per_channel;
        float* m = dst + (size_t)o * per_channel;
        for (int i = 0; i < in_channels; i++)
        {
            const float si = s[i];
            for (int t = 0; t < taps; t++)
                m[i * taps + t] = w[i * taps + t] * si;
        }
        if (demod)
        {
            // the factor is taken from the modulated values before any is scaled
            const float f = channel_factor(m, per_channel);
            for (int j = 0; j < per_channel; j++)
                m[j] *= f;
        }
    }

    if (upsample == 1)
        upsample_bilinear(x, 2.f, x);

    ncnn::Option opt = conv_options();
    const int pad = kernel_size / 2;
    ncnn::ParamDict pd;
    pd.set(0, out_channels);
    pd.set(1, kernel_size);
    pd.set(5, 0); // bias_term
    pd.set(6, out_channels * per_channel);
    pd.set(4, pad);
    pd.set(14, pad);
    pd.set(15, pad);
    pd.set(16, pad);

    std::vector<ncnn::Mat> weights(1);
    weights[0] = kernel;
    one_shot_forward("Convolution", pd, &weights, x, out, opt);
    return 0;
}
