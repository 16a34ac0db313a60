#include <math.h>

#include "encoder_blobs.h"
#include "model_set.h"
#include "normal_source.h"

namespace {

const float kLeaky = 0.2f;

// Feature channels of the U-Net at each size, the same on the way down and
// up: wide where the features are small, narrow where they are large.
int channels(int size)
{
    switch (size)
    {
    case 512: return 32;
    case 256: return 64;
    case 128: return 128;
    case 64: return 256;
    default: return 512;
    }
}

std::string blob(const char* kind, int size)
{
    return std::string(kind) + "_" + std::to_string(size);
}

// He-scaled 3 x 3 convolution with a fused leaky ReLU.
void conv3(GraphBuilder& g, NormalSource& rng, const std::string& bottom, const std::string& top, int in, int out,
           int stride)
{
    const double stddev = sqrt(2.0 / (in * 9));
    g.convolution(bottom, top, in, out, 3, stride, kLeaky, rng.normals((size_t)out * in * 9, stddev),
                  std::vector<float>(out, 0.f));
}

// A condition map: a plain 3 x 3 convolution whose values spread about 0.2
// around `centre` (1 for a scale map, 0 for a shift map), a modest
// adjustment of the features, as a trained model makes.
void condition_map(GraphBuilder& g, NormalSource& rng, const std::string& bottom, const std::string& top, int in,
                   int out, float centre)
{
    const double stddev = 0.2 * sqrt(1.0 / (in * 9));
    g.convolution(bottom, top, in, out, 3, 1, 0.f, rng.normals((size_t)out * in * 9, stddev),
                  std::vector<float>(out, centre));
}

void build_encoder(GraphBuilder& g, NormalSource& rng)
{
    g.input(kEncoderInputBlob, kEncoderInputSize, kEncoderInputSize, 3);

    // down: 512 -> 8, a stride-2 convolution and a plain one per size
    conv3(g, rng, kEncoderInputBlob, blob("enc", kEncoderInputSize), 3, channels(kEncoderInputSize), 1);
    for (int size = kEncoderInputSize / 2; size >= stage_size(0); size /= 2)
    {
        const int in = channels(size * 2);
        const int out = channels(size);
        conv3(g, rng, blob("enc", size * 2), blob("down", size), in, out, 2);
        conv3(g, rng, blob("down", size), blob("enc", size), out, out, 1);
    }

    // bottleneck, and the latent pooled from it
    const int bottom_size = stage_size(0);
    conv3(g, rng, blob("enc", bottom_size), blob("dec", bottom_size), channels(bottom_size),
          channels(bottom_size), 1);
    const BlobShape& latent = latent_blob().shape;
    const int latent_size = latent.w * latent.h;
    const int pooled = channels(bottom_size);
    g.global_average(blob("dec", bottom_size), "latent_pool");
    g.inner_product("latent_pool", "latent_flat", pooled, latent_size,
                    rng.normals((size_t)pooled * latent_size, sqrt(1.0 / pooled)), std::vector<float>(latent_size, 0.f));
    g.reshape2("latent_flat", latent_blob().name, latent.w, latent.h);

    // up: 8 -> 512, resize, join the encoder's features of the same size,
    // convolve; each size gives its stage's scale (around 1) and shift maps
    for (int j = 0; j < kStageCount; j++)
    {
        const int size = stage_size(j);
        if (j > 0)
        {
            g.upsample2(blob("dec", size / 2), blob("up", size));
            g.concat({blob("up", size), blob("enc", size)}, blob("cat", size));
            conv3(g, rng, blob("cat", size), blob("dec", size), channels(size / 2) + channels(size),
                  channels(size), 1);
        }
        condition_map(g, rng, blob("dec", size), scale_map(j).name, channels(size), condition_channels(j), 1.f);
        condition_map(g, rng, blob("dec", size), shift_map(j).name, channels(size), condition_channels(j), 0.f);
    }
}

void fill_style(StyleRecords& r, NormalSource& rng)
{
    for (StyleConvWeights& w : r.style_convs)
    {
        w.weight = rng.normals(w.weight.size(), 1.0);
        w.modulation_weight = rng.normals(w.modulation_weight.size(), 1.0 / sqrt((double)w.style_dim));
        w.modulation_bias.assign(w.modulation_bias.size(), 1.f);
        w.noise_weight.assign(w.noise_weight.size(), 0.1f);
        w.bias = rng.normals(w.bias.size(), 0.1);
    }
    for (ToRgbWeights& w : r.to_rgbs)
    {
        w.weight = rng.normals(w.weight.size(), 1.0 / sqrt((double)w.in_channels));
        w.modulation_weight = rng.normals(w.modulation_weight.size(), 1.0 / sqrt((double)w.style_dim));
        w.modulation_bias.assign(w.modulation_bias.size(), 1.f);
        w.bias.assign(w.bias.size(), 0.f);
    }
    r.const_input = rng.normals(r.const_input.size(), 1.0);
}

} // namespace

ModelSet make_random_set(uint64_t seed)
{
    ModelSet set;
    NormalSource rng(seed);
    build_encoder(set.encoder, rng);
    set.style = zero_style_records();
    fill_style(set.style, rng);
    return set;
}
