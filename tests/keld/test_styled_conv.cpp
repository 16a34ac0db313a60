// The styled convolution block: gain, one shared noise plane, bias, leaky
// ReLU, and the aliasing of its input and output tensors.
#include <gtest/gtest.h>

#include <chrono>

#include "noise.h"
#include "styled_conv.h"
#include "support/block_reference.h"

namespace {

const double kGain = 1.4142135f;
const float kSlope = 0.2f;

float leaky(float v)
{
    return v < 0.f ? v * kSlope : v;
}

// The block's noise values for a W x H plane, one per position in memory
// order (the plane is dense apart from its rounding tail).
std::vector<float> noise_values(int w, int h, float noise_weight, uint32_t seed)
{
    NoiseGenerator gen(seed);
    std::vector<float> v((size_t)w * h);
    for (float& n : v)
        n = (float)((double)noise_weight * gen.normal());
    return v;
}

struct StyleRecord
{
    int style_dim, in_channels, out_channels;
    std::vector<float> weight, modulation_weight, modulation_bias, noise_weight, bias, latent;

    StyleRecord(int s, int in, int out, float noise, uint32_t seed)
        : style_dim(s), in_channels(in), out_channels(out), weight(test_values((size_t)out * in * 9, seed, -1.f, 1.f)),
          modulation_weight(test_values((size_t)in * s, seed + 1, -0.5f, 0.5f)),
          modulation_bias(test_values(in, seed + 2, 0.5f, 1.5f)), noise_weight(1, noise),
          bias(test_values(out, seed + 3, -0.5f, 0.5f)), latent(test_values(s, seed + 4, -1.f, 1.f))
    {
    }

    void zero_weights()
    {
        std::fill(weight.begin(), weight.end(), 0.f);
        std::fill(bias.begin(), bias.end(), 0.f);
    }

    int run(ncnn::Mat& x, int upsample, ncnn::Mat& out, uint32_t seed) const
    {
        return styled_conv_seeded(x, make_row(latent), upsample, 1, out, style_dim, in_channels, out_channels, weight,
                                  modulation_weight, modulation_bias, noise_weight, bias, seed);
    }

    // leakyReLU(sqrt(2) conv + noise + bias)
    RefTensor reference(const RefTensor& x, bool upsample, uint32_t seed) const
    {
        RefTensor r = ref_modulated_conv(x, latent, weight, modulation_weight, modulation_bias, upsample, true,
                                         style_dim, out_channels, 3, in_channels);
        const std::vector<float> noise = noise_values(r.w, r.h, noise_weight[0], seed);
        for (int q = 0; q < r.c; q++)
            for (int y = 0; y < r.h; y++)
                for (int xx = 0; xx < r.w; xx++)
                {
                    const double v = r.at(q, y, xx) * kGain + noise[(size_t)y * r.w + xx] + bias[q];
                    r.at(q, y, xx) = v < 0 ? v * kSlope : v;
                }
        return r;
    }
};

} // namespace

struct StyledCase
{
    const char* name;
    int upsample;
    bool same_tensor; // out is x itself
};

class StyledConv : public ::testing::TestWithParam<StyledCase>
{
};

TEST_P(StyledConv, MatchesReferenceAndHandlesAliasing)
{
    const StyledCase& p = GetParam();
    const StyleRecord rec(6, 3, 4, 0.7f, 5);
    const uint32_t seed = 123456u * 8u;
    const int w = 5, h = 3;
    ncnn::Mat x = make_tensor(w, h, 3, test_values((size_t)w * h * 3, 6, -1.f, 1.f));
    const RefTensor x_ref = to_ref(x);
    const void* x_data = x.data;
    const RefTensor want = rec.reference(x_ref, p.upsample == 1, seed);

    ncnn::Mat separate;
    ncnn::Mat& out = p.same_tensor ? x : separate;
    EXPECT_EQ(rec.run(x, p.upsample, out, seed), 0);

    ASSERT_EQ(out.dims, 3);
    EXPECT_EQ(out.c, 4);
    EXPECT_LT(max_relative_error(out, want), 1e-5);

    if (p.same_tensor)
    {
        // the same block with separate tensors gives the same values
        ncnn::Mat x2 = make_tensor(w, h, 3, test_values((size_t)w * h * 3, 6, -1.f, 1.f));
        ncnn::Mat out2;
        rec.run(x2, p.upsample, out2, seed);
        EXPECT_EQ(dense_values(x), dense_values(out2));
    }
    else if (p.upsample == 1)
    {
        EXPECT_LT(max_relative_error(x, ref_upsample2(x_ref)), 1e-6);
    }
    else
    {
        EXPECT_EQ(x.data, x_data);
        EXPECT_EQ(max_relative_error(x, x_ref), 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Tensors, StyledConv,
                         ::testing::Values(StyledCase{"separate", 0, false}, StyledCase{"separate_resized", 1, false},
                                           StyledCase{"in_place", 0, true}, StyledCase{"in_place_resized", 1, true}),
                         [](const ::testing::TestParamInfo<StyledCase>& info) { return info.param.name; });

// With zero weights and bias the output is the activated noise alone, so
// the plane can be checked bit for bit: one value per position, drawn in
// memory order, scaled in double precision, the same in every channel.
TEST(StyledConv, NoisePlaneIsSharedByAllChannels)
{
    const float weights[] = {0.3f, -1.75f, 0.f};
    for (float noise_weight : weights)
    {
        StyleRecord rec(4, 2, 3, noise_weight, 9);
        rec.zero_weights();
        ncnn::Mat x = make_tensor(5, 3, 2, test_values(30, 10, -1.f, 1.f));
        ncnn::Mat out;
        rec.run(x, 0, out, 77u * 8u);

        const std::vector<float> noise = noise_values(5, 3, noise_weight, 77u * 8u);
        ASSERT_EQ(out.c, 3);
        for (int q = 0; q < 3; q++)
            for (int y = 0; y < 3; y++)
                for (int xx = 0; xx < 5; xx++)
                    ASSERT_EQ(out.channel(q).row(y)[xx], leaky(noise[y * 5 + xx]))
                        << "weight " << noise_weight << " at " << q << "," << y << "," << xx;
    }
}

// Without a given seed the block seeds from the clock during the call.
TEST(StyledConv, SeedsFromTheClock)
{
    StyleRecord rec(4, 2, 2, 1.f, 13);
    rec.zero_weights();
    ncnn::Mat x = make_tensor(4, 4, 2, test_values(32, 14, -1.f, 1.f));
    ncnn::Mat out;

    const auto micros = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const int64_t before = micros();
    styled_conv(x, make_row(rec.latent), 0, 1, out, rec.style_dim, rec.in_channels, rec.out_channels, rec.weight,
                rec.modulation_weight, rec.modulation_bias, rec.noise_weight, rec.bias);
    const int64_t after = micros();

    ASSERT_EQ(out.w, 4);
    const std::vector<float> got = dense_values(out);
    bool found = false;
    for (int64_t t = before; t <= after && !found; t++)
    {
        const std::vector<float> noise = noise_values(4, 4, 1.f, (uint32_t)((uint64_t)(t * 1000) & 0xffffffffu));
        found = true;
        for (size_t i = 0; i < noise.size() && found; i++)
            found = got[i] == leaky(noise[i]);
    }
    EXPECT_TRUE(found);
}

// A record that lacks its noise strength or some biases is not read past
// its end: the result is empty.
TEST(StyledConv, IncompleteRecordGivesEmptyResult)
{
    for (int missing = 0; missing < 2; missing++)
    {
        StyleRecord rec(4, 2, 3, 0.5f, 15);
        if (missing == 0)
            rec.noise_weight.clear();
        else
            rec.bias.pop_back();
        ncnn::Mat x = make_tensor(4, 4, 2, test_values(32, 16, -1.f, 1.f));
        ncnn::Mat out(2, 2, 2);
        EXPECT_EQ(rec.run(x, 0, out, 8u), 0);
        EXPECT_TRUE(out.empty()) << (missing == 0 ? "noise_weight" : "bias");
    }
}

// Features that could not be created (a failed allocation leaves the shape
// without storage) reach no layer and draw no noise: the result is empty.
TEST(StyledConv, InputNotCreatedGivesEmptyResult)
{
    for (int upsample = 0; upsample < 2; upsample++)
    {
        StyleRecord rec(4, 2, 3, 0.5f, 17);
        ncnn::Mat x = not_created(4, 4, 2);
        ncnn::Mat out(2, 2, 2);
        testing::internal::CaptureStderr();
        EXPECT_EQ(rec.run(x, upsample, out, 8u), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(out.empty()) << "upsample " << upsample;
        EXPECT_EQ(err, "") << "a layer was given the tensor";
    }
}
