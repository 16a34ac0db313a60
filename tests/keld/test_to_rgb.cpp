// The to-RGB block: the first call with no previous image, later calls that
// add the resized previous image, and what counts as "no previous image".
#include <gtest/gtest.h>

#include <math.h>

#include "one_shot.h"
#include "support/block_reference.h"
#include "to_rgb.h"

namespace {

struct RgbRecord
{
    int style_dim, in_channels, out_channels;
    std::vector<float> weight, modulation_weight, modulation_bias, bias, latent;

    RgbRecord(int s, int in, uint32_t seed)
        : style_dim(s), in_channels(in), out_channels(3), weight(test_values((size_t)3 * in, seed, -1.f, 1.f)),
          modulation_weight(test_values((size_t)in * s, seed + 1, -0.5f, 0.5f)),
          modulation_bias(test_values(in, seed + 2, 0.5f, 1.5f)), bias({0.5f, -1.f, 2.f}),
          latent(test_values(s, seed + 3, -1.f, 1.f))
    {
    }

    void zero_weights()
    {
        std::fill(weight.begin(), weight.end(), 0.f);
        std::fill(bias.begin(), bias.end(), 0.f);
    }

    int run(const ncnn::Mat& x, ncnn::Mat& skip) const
    {
        return to_rgb(x, make_row(latent), skip, style_dim, in_channels, out_channels, weight, modulation_weight,
                      modulation_bias, bias);
    }

    // 1 x 1 modulated convolution without demodulation, plus the bias
    RefTensor colour(const RefTensor& x) const
    {
        RefTensor r = ref_modulated_conv(x, latent, weight, modulation_weight, modulation_bias, false, false,
                                         style_dim, out_channels, 1, in_channels);
        for (int q = 0; q < r.c; q++)
            for (int i = 0; i < r.w * r.h; i++)
                r.v[(size_t)q * r.w * r.h + i] += bias[q];
        return r;
    }
};

ncnn::Mat features(int w, int h, int c, uint32_t seed)
{
    return make_tensor(w, h, c, test_values((size_t)w * h * c, seed, -1.f, 1.f));
}

} // namespace

TEST(ToRgb, FirstCallIsColourPlusBias)
{
    const RgbRecord rec(5, 4, 3);
    const ncnn::Mat x = features(6, 4, 4, 4);
    const RefTensor x_ref = to_ref(x);
    const RgbRecord before = rec;

    ncnn::Mat skip;
    EXPECT_EQ(rec.run(x, skip), 0);

    EXPECT_LT(max_relative_error(skip, rec.colour(x_ref)), 1e-5);
    EXPECT_EQ(max_relative_error(x, x_ref), 0.0);
    EXPECT_EQ(rec.weight, before.weight);
    EXPECT_EQ(rec.modulation_weight, before.modulation_weight);
    EXPECT_EQ(rec.modulation_bias, before.modulation_bias);
    EXPECT_EQ(rec.bias, before.bias);
}

// A later call: the 4 x 4 previous image is resized to 8 x 8 and added,
// while a caller's reference to the old image keeps the old values.
TEST(ToRgb, LaterCallAddsResizedPreviousImage)
{
    const RgbRecord rec(5, 4, 7);
    const ncnn::Mat x = features(8, 8, 4, 8);
    ncnn::Mat skip = features(4, 4, 3, 9);
    const RefTensor previous = to_ref(skip);
    const ncnn::Mat holder = skip;

    rec.run(x, skip);

    ASSERT_EQ(skip.dims, 3);
    ASSERT_EQ(skip.w, 8);
    ASSERT_EQ(skip.h, 8);
    ASSERT_EQ(skip.c, 3);
    RefTensor want = rec.colour(to_ref(x));
    const RefTensor resized = ref_upsample2(previous);
    for (size_t i = 0; i < want.v.size(); i++)
        want.v[i] += resized.v[i];
    EXPECT_LT(max_relative_error(skip, want), 1e-5);

    EXPECT_NE(skip.data, holder.data);
    EXPECT_EQ(max_relative_error(holder, previous), 0.0);
}

// Zero weights and bias: a first call gives zeros, a later one exactly the
// x2 resize of the previous image.
TEST(ToRgb, ZeroRecordPassesThePreviousImageThrough)
{
    RgbRecord rec(5, 4, 11);
    rec.zero_weights();

    ncnn::Mat first;
    rec.run(features(4, 4, 4, 12), first);
    ASSERT_EQ(first.w, 4);
    for (float v : dense_values(first))
        ASSERT_EQ(v, 0.f);

    ncnn::Mat skip = features(4, 4, 3, 13);
    ncnn::Mat resized = skip.clone();
    upsample_bilinear(resized, 2.f, resized);
    rec.run(features(8, 8, 4, 14), skip);
    ASSERT_EQ(skip.w, 8);
    EXPECT_EQ(dense_values(skip), dense_values(resized));
}

// Colour 1, bias 2^-24 and a previous value 2^-24: adding the bias first
// rounds it away (a tie to even) and the previous value after it too, while
// summing bias and previous value first would give 1 + 2^-23.
TEST(ToRgb, AddsBiasBeforeThePreviousImage)
{
    const float tiny = ldexpf(1.f, -24);
    RgbRecord rec(2, 1, 19);
    rec.weight.assign(3, 1.f);
    std::fill(rec.modulation_weight.begin(), rec.modulation_weight.end(), 0.f);
    rec.modulation_bias.assign(1, 1.f); // style exactly 1
    rec.bias.assign(3, tiny);

    const ncnn::Mat x = make_tensor(8, 8, 1, std::vector<float>(64, 1.f));
    ncnn::Mat skip = make_tensor(4, 4, 3, std::vector<float>(48, tiny));
    rec.run(x, skip);

    ASSERT_EQ(skip.w, 8);
    ASSERT_EQ(skip.c, 3);
    for (float v : dense_values(skip))
        ASSERT_EQ(v, 1.f);
}

// Too few biases are not read past the array's end: no image results.
TEST(ToRgb, ShortBiasGivesEmptyImage)
{
    RgbRecord rec(5, 4, 23);
    rec.bias.pop_back();
    ncnn::Mat skip = features(4, 4, 3, 24);
    EXPECT_EQ(rec.run(features(8, 8, 4, 25), skip), 0);
    EXPECT_TRUE(skip.empty());
}

struct EmptySkipCase
{
    const char* name;
    void (*make)(ncnn::Mat& skip);
};

class ToRgbEmptySkip : public ::testing::TestWithParam<EmptySkipCase>
{
};

// A skip tensor without usable storage means "no previous image": the
// result is the first-call result, with no resize.
TEST_P(ToRgbEmptySkip, CountsAsNoPreviousImage)
{
    const RgbRecord rec(5, 4, 17);
    const ncnn::Mat x = features(6, 4, 4, 18);
    ncnn::Mat skip;
    GetParam().make(skip);

    rec.run(x, skip);
    EXPECT_LT(max_relative_error(skip, rec.colour(to_ref(x))), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ToRgbEmptySkip,
                         ::testing::Values(EmptySkipCase{"no_storage", [](ncnn::Mat&) {}},
                                           EmptySkipCase{"zero_channels",
                                                         [](ncnn::Mat& m) {
                                                             m.create(3, 2, 3);
                                                             m.c = 0;
                                                         }},
                                           EmptySkipCase{"zero_channel_step",
                                                         [](ncnn::Mat& m) {
                                                             m.create(3, 2, 3);
                                                             m.cstep = 0;
                                                         }}),
                         [](const ::testing::TestParamInfo<EmptySkipCase>& info) { return info.param.name; });
