// The modulated convolution against a double-precision reference, its flag
// handling, and the exact single-precision demodulation sum.
#include <gtest/gtest.h>

#include <math.h>

#include "modulated_conv.h"
#include "support/block_reference.h"

namespace {

// One weight record plus a latent row, filled with fixed pseudo-random values.
struct ConvRecord
{
    int style_dim, in_channels, out_channels, kernel_size;
    std::vector<float> weight, modulation_weight, modulation_bias, latent;

    ConvRecord(int s, int in, int out, int k, uint32_t seed)
        : style_dim(s), in_channels(in), out_channels(out), kernel_size(k),
          weight(test_values((size_t)out * in * k * k, seed, -1.f, 1.f)),
          modulation_weight(test_values((size_t)in * s, seed + 1, -0.5f, 0.5f)),
          modulation_bias(test_values(in, seed + 2, 0.5f, 1.5f)), latent(test_values(s, seed + 3, -1.f, 1.f))
    {
    }

    int run(ncnn::Mat& x, int upsample, int demodulate, ncnn::Mat& out) const
    {
        return modulated_conv(x, make_row(latent), weight, modulation_weight, modulation_bias, upsample, demodulate,
                              style_dim, out_channels, kernel_size, in_channels, out);
    }

    RefTensor reference(const RefTensor& x, bool upsample, bool demodulate) const
    {
        return ref_modulated_conv(x, latent, weight, modulation_weight, modulation_bias, upsample, demodulate,
                                  style_dim, out_channels, kernel_size, in_channels);
    }
};

// The factor that a double-precision accumulator would give.
float factor_with_double_sum(const std::vector<float>& w)
{
    double acc = 0.0;
    for (float v : w)
        acc += (double)v * v;
    return (float)(1.0 / sqrt(acc + 1e-8));
}

// The factor that a float running sum in reverse order would give.
float factor_with_reverse_sum(const std::vector<float>& w)
{
    float acc = 0.f;
    for (size_t i = w.size(); i-- > 0;)
        acc = (float)((double)acc + (double)w[i] * w[i]);
    return (float)(1.0 / sqrt((double)acc + 1e-8));
}

// 2 followed by 4096 values of 2^-11: each square 2^-22 is exactly half an
// ulp of the running sum 4 and rounds away, so only the index-order float
// sum stays at 4 (factor exactly 0.5); a double accumulator, the reverse
// order or partial sums all collect the small squares.
std::vector<float> order_sensitive_channel()
{
    std::vector<float> w(4097, ldexpf(1.f, -11));
    w[0] = 2.f;
    return w;
}

} // namespace

struct ConvCase
{
    const char* name;
    int kernel_size;
    int upsample;   // flag as passed
    int demodulate; // flag as passed
};

class ModulatedConv : public ::testing::TestWithParam<ConvCase>
{
};

TEST_P(ModulatedConv, MatchesReferenceAndTreatsOnlyOneAsSet)
{
    const ConvCase& p = GetParam();
    const ConvRecord rec(6, 3, 4, p.kernel_size, 7);
    const bool up = p.upsample == 1;
    const bool demod = p.demodulate == 1;

    // non-square, so a swapped width and height shows
    const int w = 5, h = 4;
    ncnn::Mat x = make_tensor(w, h, rec.in_channels, test_values((size_t)w * h * rec.in_channels, 11, -1.f, 1.f));
    const RefTensor x_ref = to_ref(x);
    const void* x_data = x.data;
    const ConvRecord before = rec;

    ncnn::Mat out;
    EXPECT_EQ(rec.run(x, p.upsample, p.demodulate, out), 0);

    ASSERT_EQ(out.dims, 3);
    EXPECT_EQ(out.w, up ? 2 * w : w);
    EXPECT_EQ(out.h, up ? 2 * h : h);
    EXPECT_EQ(out.c, rec.out_channels);
    EXPECT_LT(max_relative_error(out, rec.reference(x_ref, up, demod)), 1e-5);

    if (up)
    {
        // the caller's x now refers to the resize
        EXPECT_LT(max_relative_error(x, ref_upsample2(x_ref)), 1e-6);
    }
    else
    {
        EXPECT_EQ(x.data, x_data);
        EXPECT_EQ(max_relative_error(x, x_ref), 0.0);
    }

    EXPECT_EQ(rec.weight, before.weight);
    EXPECT_EQ(rec.modulation_weight, before.modulation_weight);
    EXPECT_EQ(rec.modulation_bias, before.modulation_bias);
    EXPECT_EQ(rec.latent, before.latent);
}

INSTANTIATE_TEST_SUITE_P(Flags, ModulatedConv,
                         ::testing::Values(ConvCase{"k3_demodulated", 3, 0, 1},
                                           ConvCase{"k3_demodulated_resized", 3, 1, 1},
                                           ConvCase{"k3_plain_resized", 3, 1, 0}, ConvCase{"k1_plain", 1, 0, 0},
                                           ConvCase{"k1_demodulated", 1, 0, 1}, ConvCase{"flags_two", 3, 2, 2},
                                           ConvCase{"flags_minus_one", 3, -1, -1}),
                         [](const ::testing::TestParamInfo<ConvCase>& info) { return info.param.name; });

// A channel whose weights are all zero must not divide by zero: the 1e-8
// keeps its factor finite, its weights stay zero and its plane is 0.0.
TEST(ModulatedConv, AllZeroOutputChannelGivesZeroPlane)
{
    ConvRecord rec(6, 3, 3, 3, 21);
    const size_t per_out = (size_t)rec.in_channels * 9;
    std::fill(rec.weight.begin() + per_out, rec.weight.begin() + 2 * per_out, 0.f);

    ncnn::Mat x = make_tensor(4, 4, 3, test_values(48, 22, -1.f, 1.f));
    const RefTensor want = rec.reference(to_ref(x), false, true);
    ncnn::Mat out;
    rec.run(x, 0, 1, out);

    ASSERT_EQ(out.c, 3);
    for (int y = 0; y < 4; y++)
        for (int xx = 0; xx < 4; xx++)
        {
            EXPECT_EQ(out.channel(1).row(y)[xx], 0.f);
            EXPECT_FALSE(isnan(out.channel(0).row(y)[xx]));
        }
    EXPECT_LT(max_relative_error(out, want), 1e-5);
}

// Through the whole block: style 1 exactly (zero modulation weights, bias 1)
// and an input that picks input channel 0, so the output is 2 x factor.
TEST(ModulatedConv, DemodulationSumRunsInIndexOrderInSinglePrecision)
{
    const std::vector<float> w = order_sensitive_channel();
    const int in = (int)w.size();
    const std::vector<float> modulation_weight(in, 0.f);
    const std::vector<float> modulation_bias(in, 1.f);

    std::vector<float> pick(in, 0.f);
    pick[0] = 1.f;
    ncnn::Mat x = make_tensor(1, 1, in, pick);
    ncnn::Mat out;
    modulated_conv(x, make_row({0.7f}), w, modulation_weight, modulation_bias, 0, 1, 1, 1, 1, in, out);

    ASSERT_EQ(out.w, 1);
    ASSERT_EQ(out.c, 1);
    EXPECT_EQ(out[0], 1.f);

    // the fixture separates the right sum from the tempting wrong ones
    EXPECT_NE(2.f * factor_with_double_sum(w), 1.f);
    EXPECT_NE(2.f * factor_with_reverse_sum(w), 1.f);
}

struct FactorCase
{
    const char* name;
    std::vector<float> channel;
    float factor;
};

class DemodulationFactors : public ::testing::TestWithParam<FactorCase>
{
};

TEST_P(DemodulationFactors, GivesTheExactFloat)
{
    const FactorCase& p = GetParam();
    float f = -1.f;
    demodulation_factors(p.channel.data(), 1, (int)p.channel.size(), &f);
    EXPECT_EQ(f, p.factor);
}

INSTANTIATE_TEST_SUITE_P(Channels, DemodulationFactors,
                         ::testing::Values(FactorCase{"index_order", order_sensitive_channel(), 0.5f},
                                           FactorCase{"all_zero", std::vector<float>(9, 0.f), 10000.f},
                                           FactorCase{"three_four", {3.f, 4.f}, 0.2f}),
                         [](const ::testing::TestParamInfo<FactorCase>& info) { return info.param.name; });

// Channels are split across threads: each factor must still read exactly
// its own channel.
TEST(DemodulationFactors, ManyChannelsMatchOneAtATime)
{
    const int channels = 67, per_channel = 45;
    const std::vector<float> w = test_values((size_t)channels * per_channel, 31, -2.f, 2.f);
    std::vector<float> together(channels);
    demodulation_factors(w.data(), channels, per_channel, together.data());
    for (int o = 0; o < channels; o++)
    {
        float alone = 0.f;
        demodulation_factors(w.data() + (size_t)o * per_channel, 1, per_channel, &alone);
        EXPECT_EQ(together[o], alone) << "channel " << o;
    }
}

struct ShortInputCase
{
    const char* name;
    void (*shorten)(ConvRecord& rec);
};

class ModulatedConvShortInput : public ::testing::TestWithParam<ShortInputCase>
{
};

// Arrays or a latent row shorter than the dimensions say are not read past
// their end: the result is empty and x is left as it was.
TEST_P(ModulatedConvShortInput, GivesEmptyResult)
{
    ConvRecord rec(6, 3, 4, 3, 41);
    GetParam().shorten(rec);
    ncnn::Mat x = make_tensor(4, 4, 3, test_values(48, 42, -1.f, 1.f));
    const void* x_data = x.data;
    ncnn::Mat out(2, 2, 2);

    EXPECT_EQ(rec.run(x, 1, 1, out), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(x.data, x_data);
    EXPECT_EQ(x.w, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Arrays, ModulatedConvShortInput,
    ::testing::Values(ShortInputCase{"weight", [](ConvRecord& r) { r.weight.pop_back(); }},
                      ShortInputCase{"modulation_weight", [](ConvRecord& r) { r.modulation_weight.pop_back(); }},
                      ShortInputCase{"modulation_bias", [](ConvRecord& r) { r.modulation_bias.clear(); }},
                      ShortInputCase{"latent_row", [](ConvRecord& r) { r.latent.pop_back(); }}),
    [](const ::testing::TestParamInfo<ShortInputCase>& info) { return info.param.name; });
