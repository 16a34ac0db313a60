#include <math.h>

#include "encoder_blobs.h"
#include "model_set.h"

namespace {

std::vector<float> zeros(size_t n)
{
    return std::vector<float>(n, 0.f);
}

// A 1 x 1 convolution from the three photo planes whose output is its bias
// alone, except that output plane c < pass_planes also receives plane c.
void constant_map(GraphBuilder& g, const std::string& bottom, const std::string& top, int channels, float bias,
                  int pass_planes, float pass_bias)
{
    std::vector<float> weight = zeros((size_t)channels * 3);
    std::vector<float> b(channels, bias);
    for (int c = 0; c < pass_planes; c++)
    {
        weight[c * 3 + c] = 1.f;
        b[c] = pass_bias;
    }
    g.convolution(bottom, top, 3, channels, 1, 1, 0.f, weight, b);
}

void build_encoder(GraphBuilder& g)
{
    g.input(kEncoderInputBlob, kEncoderInputSize, kEncoderInputSize, 3);

    // The latent is read by no identity record (their modulation weights are
    // 0), but it still comes from the photo like a real one: pooled and
    // projected to 16 x 512, here onto a fixed pattern.
    const BlobShape& latent = latent_blob().shape;
    std::vector<float> pattern((size_t)latent.w * latent.h);
    for (size_t i = 0; i < pattern.size(); i++)
        pattern[i] = (float)((int)(i * 37 % 101) - 50) / 100.f;
    g.global_average(kEncoderInputBlob, "latent_pool");
    g.inner_product("latent_pool", "latent_flat", 3, (int)pattern.size(), zeros(pattern.size() * 3), pattern);
    g.reshape2("latent_flat", latent_blob().name, latent.w, latent.h);

    // Each stage's maps come from the photo pooled to the stage's size. The
    // scale maps are ones and the shift maps zeros, so the features pass
    // unchanged, except at stage 6 (the photo's own size): there the scale is
    // 0 and the shift carries photo + 1, always >= 0, past the leaky ReLU.
    std::string level = kEncoderInputBlob;
    for (int j = kStageCount - 1; j >= 0; j--)
    {
        if (stage_size(j) != kEncoderInputSize)
        {
            const std::string pooled = "photo_" + std::to_string(stage_size(j));
            g.pooling(level, pooled, true, 2);
            level = pooled;
        }
        const bool last = j == kStageCount - 1;
        constant_map(g, level, scale_map(j).name, condition_channels(j), last ? 0.f : 1.f, 0, 0.f);
        constant_map(g, level, shift_map(j).name, condition_channels(j), 0.f, last ? 3 : 0, 1.f);
    }
}

// Stage 6's second styled convolution copies its input channels 32..34 (the
// transformed half, which holds photo + 1) to output channels 0..2 with a
// unit centre tap. Its style is 1 (modulation weights 0, bias 1), so the
// demodulation factor is 1/sqrt(1 + 1e-8), 1.0 in single precision; the
// block's gain then gives sqrt(2) * (photo + 1).
void build_stage6_pass(StyleConvWeights& w)
{
    const int in = w.in_channels;
    const int half = in / 2;
    w.modulation_bias.assign(w.modulation_bias.size(), 1.f);
    for (int c = 0; c < 3; c++)
        w.weight[((size_t)(c * in + half + c) * 3 + 1) * 3 + 1] = 1.f;
}

// The last to-RGB step undoes the gain and the offset: 1/sqrt(2) on plane c
// from channel c, style 1, bias -1. The earlier steps are all zero, so the
// doubled previous image that it adds is zero.
void build_last_to_rgb(ToRgbWeights& w)
{
    w.modulation_bias.assign(w.modulation_bias.size(), 1.f);
    for (int c = 0; c < 3; c++)
    {
        w.weight[(size_t)c * w.in_channels + c] = (float)(1.0 / sqrt(2.0));
        w.bias[c] = -1.f;
    }
}

} // namespace

ModelSet make_identity_set()
{
    ModelSet set;
    build_encoder(set.encoder);
    set.style = zero_style_records();
    const int last_stage = kStageCount - 1;
    build_stage6_pass(set.style.style_convs[2 * last_stage + 1]);
    build_last_to_rgb(set.style.to_rgbs[last_stage]);
    return set;
}
