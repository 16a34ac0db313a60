// The generator's two simplest layer operations: the broadcasting sum and
// the x2 bilinear resize, including a result that replaces one of its inputs;
// and what every layer operation does with a tensor that was not created.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "one_shot.h"
#include "support/block_reference.h"

namespace {

ncnn::Mat filled(int w, int h, int c, float (*value)(int x, int y, int q))
{
    ncnn::Mat m(w, h, c);
    for (int q = 0; q < c; q++)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                m.channel(q).row(y)[x] = value(x, y, q);
    return m;
}

float pattern(int x, int y, int q)
{
    return x * 0.25f - y * 0.5f + q * 3.f;
}

float at(const ncnn::Mat& m, int x, int y, int q)
{
    return m.channel(q).row(y)[x];
}

} // namespace

struct AddCase
{
    const char* name;
    int bw, bh, bc; // shape of b against a of 8 x 8 x 3
};

class BinaryAdd : public ::testing::TestWithParam<AddCase>
{
};

TEST_P(BinaryAdd, BroadcastsBOverA)
{
    const AddCase& p = GetParam();
    ncnn::Mat a = filled(8, 8, 3, pattern);
    ncnn::Mat b = filled(p.bw, p.bh, p.bc, [](int x, int y, int q) { return 0.5f + x - 2.f * y - 1.5f * q; });
    ncnn::Mat out;
    binary_add(a, b, out);

    ASSERT_EQ(out.dims, 3);
    ASSERT_EQ(out.w, 8);
    ASSERT_EQ(out.h, 8);
    ASSERT_EQ(out.c, 3);
    for (int q = 0; q < 3; q++)
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
            {
                float bv = at(b, p.bw == 1 ? 0 : x, p.bh == 1 ? 0 : y, p.bc == 1 ? 0 : q);
                ASSERT_EQ(at(out, x, y, q), at(a, x, y, q) + bv) << x << "," << y << "," << q;
            }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BinaryAdd,
                         ::testing::Values(AddCase{"same_shape", 8, 8, 3}, AddCase{"per_channel", 1, 1, 3},
                                           AddCase{"one_plane", 8, 8, 1}),
                         [](const ::testing::TestParamInfo<AddCase>& info) { return info.param.name; });

TEST(BinaryAdd, PerChannelValuesShiftEachChannel)
{
    ncnn::Mat a = filled(8, 8, 3, pattern);
    ncnn::Mat b(1, 1, 3);
    b.channel(0)[0] = 0.5f;
    b.channel(1)[0] = -1.0f;
    b.channel(2)[0] = 2.0f;
    ncnn::Mat out;
    binary_add(a, b, out);
    const float shift[3] = {0.5f, -1.0f, 2.0f};
    for (int q = 0; q < 3; q++)
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                EXPECT_EQ(at(out, x, y, q), at(a, x, y, q) + shift[q]);
}

// out is the same tensor as one addend while another tensor still holds
// the addend's storage: that holder keeps the old values.
TEST(BinaryAdd, ResultReplacingAnAddendLeavesOtherHoldersAlone)
{
    for (int replaced = 0; replaced < 2; replaced++)
    {
        ncnn::Mat a = filled(8, 8, 3, pattern);
        ncnn::Mat b = filled(8, 8, 3, [](int x, int y, int q) { return 1.f + x + y + q; });
        ncnn::Mat& target = replaced == 0 ? a : b;
        ncnn::Mat holder = target;
        const void* old_data = target.data;
        ncnn::Mat a_copy = a.clone();
        ncnn::Mat b_copy = b.clone();

        binary_add(a, b, target);

        EXPECT_NE(target.data, old_data);
        ASSERT_EQ(holder.data, old_data);
        const ncnn::Mat& old_values = replaced == 0 ? a_copy : b_copy;
        for (int q = 0; q < 3; q++)
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++)
                {
                    EXPECT_EQ(at(holder, x, y, q), at(old_values, x, y, q));
                    EXPECT_EQ(at(target, x, y, q), at(a_copy, x, y, q) + at(b_copy, x, y, q));
                }
    }
}

TEST(UpsampleBilinear, DoublesWithCentreAlignedWeights)
{
    // channel 0: every row holds 0, 4, 8, 12; channel 1 constant; channel 2 a column ramp
    ncnn::Mat in = filled(4, 4, 3, [](int x, int y, int q) {
        return q == 0 ? 4.f * x : q == 1 ? 7.f : 4.f * y;
    });
    ncnn::Mat holder = in;
    ncnn::Mat original = in.clone();

    const float factor = 2.f;
    upsample_bilinear(in, factor, in);

    ASSERT_EQ(in.dims, 3);
    ASSERT_EQ(in.w, 8);
    ASSERT_EQ(in.h, 8);
    ASSERT_EQ(in.c, 3);
    const float expected[8] = {0, 1, 3, 5, 7, 9, 11, 12};
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
        {
            EXPECT_FLOAT_EQ(at(in, x, y, 0), expected[x]);
            EXPECT_FLOAT_EQ(at(in, x, y, 1), 7.f);
            EXPECT_FLOAT_EQ(at(in, x, y, 2), expected[y]);
        }

    // the tensor that still referred to the input keeps the 4 x 4 values
    ASSERT_EQ(holder.w, 4);
    for (int q = 0; q < 3; q++)
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                EXPECT_EQ(at(holder, x, y, q), at(original, x, y, q));
}

struct NotCreatedCase
{
    const char* name;
    void (*run)(ncnn::Mat& out);
};

void PrintTo(const NotCreatedCase& c, std::ostream* os)
{
    *os << c.name;
}

class OneShotNotCreated : public ::testing::TestWithParam<NotCreatedCase>
{
};

// No layer is handed a tensor that was not created (a layer of the real
// library would read through its missing storage); the result is empty, so
// the caller's check sees the failure.
TEST_P(OneShotNotCreated, RunsNoLayerAndGivesEmptyResult)
{
    ncnn::Mat out(2, 2, 1);
    out.fill(3.f);
    testing::internal::CaptureStderr();
    GetParam().run(out);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(err, "") << "a layer was given the tensor";
}

INSTANTIATE_TEST_SUITE_P(
    Operations, OneShotNotCreated,
    ::testing::Values(
        NotCreatedCase{"add_first_addend",
                       [](ncnn::Mat& out) { binary_add(not_created(8, 8, 3), filled(8, 8, 3, pattern), out); }},
        NotCreatedCase{"add_noise_plane",
                       [](ncnn::Mat& out) { binary_add(filled(8, 8, 3, pattern), not_created(8, 8, 1), out); }},
        NotCreatedCase{"resize", [](ncnn::Mat& out) { upsample_bilinear(not_created(4, 4, 3), 2.f, out); }},
        NotCreatedCase{"weights",
                       [](ncnn::Mat& out) {
                           ncnn::ParamDict pd;
                           pd.set(0, 3); // scale_data_size
                           pd.set(1, 0); // bias_term
                           std::vector<ncnn::Mat> weights(1, not_created(3, 1, 1));
                           weights[0].dims = 1;
                           one_shot_forward("Scale", pd, &weights, filled(8, 8, 3, pattern), out,
                                            one_shot_options());
                       }},
        NotCreatedCase{"in_place", [](ncnn::Mat& out) {
                           out = not_created(8, 8, 3);
                           ncnn::ParamDict pd;
                           pd.set(0, 0.2f); // slope
                           one_shot_forward_inplace("ReLU", pd, out, one_shot_options());
                       }}),
    [](const ::testing::TestParamInfo<NotCreatedCase>& info) { return info.param.name; });
