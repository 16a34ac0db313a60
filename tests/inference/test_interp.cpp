// Interp against per-pixel references of nearest, bilinear and bicubic
// sampling, the output-size rules, and the sharing rules of its forward.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "layer.h"
#include "layer_runner.h"
#include "mat.h"
#include "option.h"
#include "paramdict.h"
#include "tensor_compare.h"
#include "tensor_helpers.h"

namespace {

using support::dense;
using support::layer_options;

// Values stay within plus or minus 10 because the bicubic tolerance in MatchesPerPixelReference is
// worked out for that range. A wider range would call for a wider tolerance.
ncnn::Mat random_mat(int w, int h, int c, unsigned seed)
{
    return support::uniform_mat({w, h, c}, seed, -10.f, 10.f);
}

// Brace initialisers fill this in declaration order, height before width, the reverse of the
// width-first order in ResizeCase. So {2, 1.f, 1.f, 11, 13, 0} asks for an output 13 wide and 11
// high. Output sizes of 0 leave the size to the scales. The last field has a default, so six
// values are enough for a case without a second input.
struct InterpParams
{
    int type;
    float height_scale;
    float width_scale;
    int output_height;
    int output_width;
    int align_corner;
    int dynamic = 0;
};

// The ids do not follow the struct order at the end: dynamic goes to 5 and align_corner to 6. The
// result is null when the layer refuses its parameters, as the last test expects for types 4 and
// -1, so the other tests check the pointer before using it.
std::unique_ptr<ncnn::Layer> make_interp(const InterpParams& p)
{
    ncnn::ParamDict pd;
    pd.set(0, p.type);
    pd.set(1, p.height_scale);
    pd.set(2, p.width_scale);
    pd.set(3, p.output_height);
    pd.set(4, p.output_width);
    pd.set(5, p.dynamic);
    pd.set(6, p.align_corner);
    return support::make_layer("Interp", pd);
}

// ---- per-axis sampling, written per output sample

struct Tap
{
    // A two-tap result fills only the first two entries. The others are zero-initialised, and
    // callers loop over two taps for bilinear and four for bicubic.
    int index[4];
    double weight[4];
};

// Maps output sample i of D to a position among S source samples. With align the end samples
// coincide, and the division by D - 1 needs an output of at least two samples. Otherwise pixel
// centres are matched: S = 4, D = 8 gives -0.25 for i = 0, 0.25 for i = 1 and 3.25 for i = 7.
// Positions can therefore lie outside the source, and the tap functions deal with that.
double source_position(int i, int S, int D, int align)
{
    if (align)
        return (float)(i * (double)(S - 1) / (D - 1));
    return (float)((i + 0.5) * ((double)S / D) - 0.5);
}

// Needs S of at least 2, since both indices must be real samples. With S = 4 and D = 8, i = 1 sits
// at 0.25 and takes 0.75 of sample 0 and 0.25 of sample 1.
Tap linear_tap(int i, int S, int D, int align)
{
    float f = (float)source_position(i, S, D, align);
    int s = (int)floor(f);
    f -= s;
    if (s < 0)
    {
        // Position -0.25 floors to -1 and leaves a fraction of 0.75, so the fraction has to be
        // reset along with the index to give sample 0 alone.
        s = 0;
        f = 0.f;
    }
    if (s >= S - 1)
    {
        // The last sample is expressed as full weight on the second tap, which keeps s + 1 inside
        // the row. An aligned resize lands here at its last output, where the position is exactly
        // S - 1.
        s = S - 2;
        f = 1.f;
    }
    return {{s, s + 1}, {1.0 - f, f}};
}

// Cubic convolution over the samples s - 1 to s + 2, before folding at the edges. A fraction of 0
// gives the weights 0, 1, 0, 0, and 0.5 gives -0.09375, 0.59375, 0.59375, -0.09375. Needs S of at
// least 4: with fewer, the folding steps below would run into each other and yield an index
// outside the row.
Tap cubic_tap(int i, int S, int D, int align)
{
    float f = (float)source_position(i, S, D, align);
    int s = (int)floor(f);
    f -= s;
    const double A = -0.75;
    const double t = f + 1.0, u = 1.0 - f;
    double c[4];
    c[0] = ((A * t - 5 * A) * t + 8 * A) * t - 4 * A;
    c[1] = ((A + 2) * f - (A + 3)) * f * f + 1;
    c[2] = ((A + 2) * u - (A + 3)) * u * u + 1;
    // Taking the last weight as the remainder makes the four sum to 1, which the edge folding
    // relies on when it writes 1 - c[3] or 1 - c[0] for the other three.
    c[3] = 1 - c[0] - c[1] - c[2];
    // taps beyond an edge fold onto the samples inside, checked in turn
    if (s <= -1)
    {
        // For s = -1 the taps are -2, -1, 0 and 1. The first three all repeat sample 0, so it gets
        // 1 - c[3], and sample 1 gets c[3]. With s set to 1 the four indices become 0 to 3. c[3]
        // must be read before it is cleared.
        s = 1;
        c[0] = 1 - c[3];
        c[1] = c[3];
        c[2] = c[3] = 0;
    }
    // The tap at -1 repeats sample 0, so its weight joins c[1], and the rest move down one place
    // to match indices 0 to 3.
    if (s == 0)
    {
        s = 1;
        c[0] += c[1];
        c[1] = c[2];
        c[2] = c[3];
        c[3] = 0;
    }
    // The tap at S repeats sample S - 1. The weights move up one place for indices S - 4 to S - 1,
    // copied from the top down so that each is read before it is overwritten.
    if (s == S - 2)
    {
        s = S - 3;
        c[3] += c[2];
        c[2] = c[1];
        c[1] = c[0];
        c[0] = 0;
    }
    // Here only the first tap, S - 2, lies before the last sample. The other three repeat S - 1
    // and together weigh 1 - c[0].
    if (s >= S - 1)
    {
        s = S - 3;
        c[3] = 1 - c[0];
        c[2] = c[0];
        c[1] = c[0] = 0;
    }
    return {{s - 1, s, s + 1, s + 2}, {c[0], c[1], c[2], c[3]}};
}

// Truncates rather than rounds: with a step of 0.5, output 3 reads source 1. The limit of S - 1
// matters when the step does not match the size ratio, as in NearestStepsByTheScaleParameters.
int nearest_index(int i, int S, float step)
{
    return std::min((int)(i * step), S - 1);
}

// the whole resize, one output element at a time
std::vector<float> reference_resize(const ncnn::Mat& in, int outw, int outh, const InterpParams& p)
{
    std::vector<float> out;
    const int w = in.w, h = in.h;
    // Only nearest sampling uses these steps; the other types work from the two sizes. The step
    // comes from the scale, not from the truncated output size, unless a size was given. Scaling 9
    // samples by 1.7 gives 15 outputs, and output 5 reads sample 2 (5 / 1.7 = 2.94), where a ratio
    // of 9 / 15 would read sample 3.
    const float ws = p.output_width ? w / (float)outw : 1.f / p.width_scale;
    const float hs = p.output_height ? h / (float)outh : 1.f / p.height_scale;
    for (int q = 0; q < in.c; q++)
    {
        const float* P = in.channel(q);
        for (int y = 0; y < outh; y++)
            for (int x = 0; x < outw; x++)
            {
                if (p.type == 1)
                {
                    out.push_back(P[nearest_index(y, h, hs) * w + nearest_index(x, w, ws)]);
                    continue;
                }
                const int K = p.type == 2 ? 2 : 4;
                Tap tx = p.type == 2 ? linear_tap(x, w, outw, p.align_corner) : cubic_tap(x, w, outw, p.align_corner);
                Tap ty = p.type == 2 ? linear_tap(y, h, outh, p.align_corner) : cubic_tap(y, h, outh, p.align_corner);
                // Both passes accumulate in double and round to float once, at the end, so the
                // reference adds little error of its own to the comparison.
                double v = 0;
                for (int j = 0; j < K; j++)
                {
                    double row = 0;
                    for (int i = 0; i < K; i++)
                        row += P[ty.index[j] * w + tx.index[i]] * tx.weight[i];
                    v += row * ty.weight[j];
                }
                out.push_back((float)v);
            }
    }
    return out;
}

::testing::AssertionResult values_near(const std::vector<float>& got, const std::vector<float>& want, float tol)
{
    return support::values_near(got, want, tol, 0.f);
}

// outw and outh are written out rather than computed, so that the layer's own size rule is tested
// too.
struct ResizeCase
{
    std::string name;
    int w, h, c;
    InterpParams p;
    int outw, outh;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const ResizeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Scaled sizes are truncated: 9x7 at 1.7 is 15.3 by 11.9 and becomes 15x11. The names end up in
// test names, which allow only letters, digits and underscores, hence x0_5. Bicubic cases keep
// both source axes at 4 or more, and bilinear ones at 2 or more, as the reference taps require.
std::vector<ResizeCase> resize_cases()
{
    return {
        {"bilinear_x2_padded_planes", 7, 5, 3, {2, 2.f, 2.f, 0, 0, 0}, 14, 10},
        {"bilinear_x2_many_row_bands", 13, 40, 2, {2, 2.f, 2.f, 0, 0, 0}, 26, 80},
        {"bilinear_x0_5", 9, 7, 2, {2, 0.5f, 0.5f, 0, 0, 0}, 4, 3},
        {"bilinear_x1_7", 9, 7, 2, {2, 1.7f, 1.7f, 0, 0, 0}, 15, 11},
        {"bilinear_out13x11", 8, 6, 3, {2, 1.f, 1.f, 11, 13, 0}, 13, 11},
        {"bilinear_h1_5_w2", 8, 6, 3, {2, 1.5f, 2.f, 0, 0, 0}, 16, 9},
        {"bilinear_height_only", 5, 4, 2, {2, 2.f, 1.f, 0, 0, 0}, 5, 8},
        {"bilinear_align_x2", 8, 6, 3, {2, 2.f, 2.f, 0, 0, 1}, 16, 12},
        {"bilinear_align_out3x5", 8, 6, 3, {2, 1.f, 1.f, 5, 3, 1}, 3, 5},
        {"bilinear_far_down", 40, 37, 2, {2, 1.f, 1.f, 4, 5, 0}, 5, 4},
        {"bicubic_x2", 8, 6, 3, {3, 2.f, 2.f, 0, 0, 0}, 16, 12},
        {"bicubic_x3_four_samples", 5, 4, 2, {3, 3.f, 3.f, 0, 0, 0}, 15, 12},
        {"bicubic_x0_5", 8, 6, 3, {3, 0.5f, 0.5f, 0, 0, 0}, 4, 3},
        {"bicubic_out13x11", 8, 6, 3, {3, 1.f, 1.f, 11, 13, 0}, 13, 11},
        {"bicubic_align_x2", 8, 6, 3, {3, 2.f, 2.f, 0, 0, 1}, 16, 12},
        {"bicubic_x2_many_row_bands", 11, 23, 2, {3, 2.f, 2.f, 0, 0, 0}, 22, 46},
        {"nearest_x2", 8, 6, 3, {1, 2.f, 2.f, 0, 0, 0}, 16, 12},
        {"nearest_x0_5", 8, 6, 3, {1, 0.5f, 0.5f, 0, 0, 0}, 4, 3},
        {"nearest_x1_7", 9, 7, 2, {1, 1.7f, 1.7f, 0, 0, 0}, 15, 11},
        {"nearest_out13x11", 8, 6, 3, {1, 1.f, 1.f, 11, 13, 0}, 13, 11},
        {"nearest_out5x3", 8, 6, 3, {1, 1.f, 1.f, 3, 5, 0}, 5, 3},
        // one output size of 0 falls back to the scales for both
        {"output_width_alone_uses_scales", 8, 6, 2, {2, 2.f, 2.f, 0, 5, 0}, 16, 12},
    };
}

class InterpResize : public ::testing::TestWithParam<ResizeCase>
{
};

TEST_P(InterpResize, MatchesPerPixelReference)
{
    const ResizeCase& c = GetParam();
    std::unique_ptr<ncnn::Layer> layer = make_interp(c.p);
    ASSERT_TRUE(layer);
    const ncnn::Mat in = random_mat(c.w, c.h, c.c, 1);

    ncnn::Mat out;
    ASSERT_EQ(layer->forward(in, out, layer_options(4)), 0);
    // The shape is asserted first because the reference is built for the expected size, and
    // comparing values of another shape would say nothing useful.
    ASSERT_EQ(out.dims, 3);
    ASSERT_EQ(out.w, c.outw);
    ASSERT_EQ(out.h, c.outh);
    ASSERT_EQ(out.c, c.c);
    // the layer forms the bicubic weights in float, with cancellation near
    // the ends of [0, 1]: about 2e-6 per weight on data in [-10, 10]
    const float tol = c.p.type == 3 ? 5e-5f : 1e-6f;
    EXPECT_TRUE(values_near(dense(out), reference_resize(in, c.outw, c.outh, c.p), tol));

    ncnn::Mat single;
    // Compared exactly, with no tolerance: splitting the work between threads must not change how
    // any output element is computed.
    ASSERT_EQ(layer->forward(in, single, layer_options(1)), 0);
    EXPECT_EQ(dense(single), dense(out)) << "the thread count changed the result";
}

INSTANTIATE_TEST_SUITE_P(Table, InterpResize, ::testing::ValuesIn(resize_cases()),
                         [](const ::testing::TestParamInfo<ResizeCase>& info) { return info.param.name; });

// ---- the exact x2 bilinear pattern

TEST(InterpBilinearX2, RowsAndColumnsOfZeroFourEightTwelve)
{
    // The sample positions are -0.25, 0.25, 0.75 and so on up to 3.25. The first and last clamp to
    // the end levels, and output 1 is 0.75 * 0 + 0.25 * 4 = 1. The weights are quarters and the
    // levels small integers, so float holds every result exactly and the test can use EXPECT_EQ.
    const float levels[4] = {0, 4, 8, 12};
    const float expected[8] = {0, 1, 3, 5, 7, 9, 11, 12};
    std::unique_ptr<ncnn::Layer> layer = make_interp({2, 2.f, 2.f, 0, 0, 0});
    ASSERT_TRUE(layer);

    // Varying one axis at a time shows which of the two directions is wrong, and the offset of 100
    // per channel exposes planes that get mixed up.
    for (bool along_rows : {true, false})
    {
        SCOPED_TRACE(along_rows ? "rows hold 0,4,8,12" : "columns hold 0,4,8,12");
        ncnn::Mat in(4, 4, 2);
        for (int q = 0; q < 2; q++)
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++)
                    in.channel(q).row(y)[x] = levels[along_rows ? y : x] + 100.f * q;

        ncnn::Mat out;
        ASSERT_EQ(layer->forward(in, out, layer_options(4)), 0);
        ASSERT_EQ(out.w, 8);
        ASSERT_EQ(out.h, 8);
        for (int q = 0; q < 2; q++)
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++)
                    EXPECT_EQ(out.channel(q).row(y)[x], expected[along_rows ? y : x] + 100.f * q) << q << "," << y << "," << x;
    }
}

// ---- sharing and ownership

TEST(InterpForward, SameTensorAsInputAndOutputLeavesOtherHoldersTheOldValues)
{
    std::unique_ptr<ncnn::Layer> layer = make_interp({2, 2.f, 2.f, 0, 0, 0});
    ASSERT_TRUE(layer);
    ncnn::Mat x = random_mat(6, 5, 3, 2);
    const std::vector<float> before = dense(x);
    // The reference needs the source after x has been replaced, so it works from a deep copy with
    // storage of its own.
    const ncnn::Mat original = x.clone();
    ncnn::Mat holder = x;

    // holder still refers to the storage of x here, so the layer has to put its result in new
    // storage and leave the old values alone.
    ASSERT_EQ(layer->forward(x, x, layer_options(4)), 0);

    EXPECT_EQ(dense(holder), before);
    EXPECT_EQ(x.w, 12);
    EXPECT_EQ(x.h, 10);
    EXPECT_TRUE(values_near(dense(x), reference_resize(original, 12, 10, {2, 2.f, 2.f, 0, 0, 0}), 1e-6f));
}

// When nothing is to be resized, the output refers to the input's storage instead of copying it,
// so a later write through one shows in the other. Only pointers are compared, which is why flat
// can stay unfilled.
TEST(InterpForward, UnchangedSizeSharesTheInput)
{
    for (int type : {1, 2, 3})
    {
        std::unique_ptr<ncnn::Layer> layer = make_interp({type, 1.f, 1.f, 0, 0, 0});
        ASSERT_TRUE(layer);
        ncnn::Mat in = random_mat(6, 5, 3, 3);
        ncnn::Mat out;
        ASSERT_EQ(layer->forward(in, out, layer_options(1)), 0);
        EXPECT_EQ(out.data, in.data) << "type " << type;

        ncnn::Mat flat(7, 4);
        ASSERT_EQ(layer->forward(flat, out, layer_options(1)), 0);
        EXPECT_EQ(out.data, flat.data) << "2-D, type " << type;
    }
}

// ---- 1-D and 2-D inputs

TEST(InterpShapes, OneDimensionalInputBecomesConstantChannels)
{
    // Height scale 2 and width scale 3 turn each of the five values into a channel of its own, 3
    // wide and 2 high.
    std::unique_ptr<ncnn::Layer> layer = make_interp({2, 2.f, 3.f, 0, 0, 0});
    ASSERT_TRUE(layer);
    ncnn::Mat in(5);
    for (int i = 0; i < 5; i++)
        in[i] = 0.5f * i - 1.f;
    ncnn::Mat out;
    ASSERT_EQ(layer->forward(in, out, layer_options(4)), 0);
    ASSERT_EQ(out.dims, 3);
    ASSERT_EQ(out.w, 3);
    ASSERT_EQ(out.h, 2);
    ASSERT_EQ(out.c, 5);
    for (int q = 0; q < 5; q++)
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(out.channel(q)[i], in[q]);
}

TEST(InterpShapes, TwoDimensionalInputResizesOnlyTheWidth)
{
    for (int type : {1, 2, 3})
    {
        SCOPED_TRACE("type " + std::to_string(type));
        // The height scale of 3 must have no effect on a 2-D input: four rows stay four, while the
        // width goes from 7 to 14.
        InterpParams p = {type, 3.f, 2.f, 0, 0, 0};
        std::unique_ptr<ncnn::Layer> layer = make_interp(p);
        ASSERT_TRUE(layer);
        ncnn::Mat in = random_mat(7, 4, 1, 4).reshape(7, 4);
        ncnn::Mat out;
        ASSERT_EQ(layer->forward(in, out, layer_options(4)), 0);
        ASSERT_EQ(out.dims, 2);
        ASSERT_EQ(out.w, 14);
        ASSERT_EQ(out.h, 4);

        std::vector<float> want;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 14; x++)
            {
                const float* r = in.row(y);
                if (type == 1)
                {
                    want.push_back(r[nearest_index(x, 7, 1.f / 2.f)]);
                    continue;
                }
                Tap t = type == 2 ? linear_tap(x, 7, 14, 0) : cubic_tap(x, 7, 14, 0);
                double v = 0;
                for (int k = 0; k < (type == 2 ? 2 : 4); k++)
                    v += r[t.index[k]] * t.weight[k];
                want.push_back((float)v);
            }
        EXPECT_TRUE(values_near(dense(out), want, 1e-5f));
    }
}

TEST(InterpShapes, AxesTooShortForTheirTapsRepeatTheEdge)
{
    // one sample for bilinear, two and three for bicubic: ncnn would read
    // outside the data here
    struct Tiny
    {
        int type, w, h;
    };
    // The reference cannot serve here because its taps need 2 or 4 samples per axis. Constant
    // channels avoid the need for it: whatever samples are repeated, weights that sum to 1 give
    // the constant back, up to rounding.
    for (const Tiny& t : {Tiny{2, 1, 1}, Tiny{2, 1, 3}, Tiny{3, 2, 2}, Tiny{3, 3, 2}, Tiny{3, 1, 5}})
    {
        SCOPED_TRACE("type " + std::to_string(t.type) + " " + std::to_string(t.w) + "x" + std::to_string(t.h));
        std::unique_ptr<ncnn::Layer> layer = make_interp({t.type, 2.f, 3.f, 0, 0, 0});
        ASSERT_TRUE(layer);
        ncnn::Mat in(t.w, t.h, 2);
        in.channel(0).fill(2.5f);
        in.channel(1).fill(-4.f);
        ncnn::Mat out;
        ASSERT_EQ(layer->forward(in, out, layer_options(1)), 0);
        ASSERT_EQ(out.w, t.w * 3);
        ASSERT_EQ(out.h, t.h * 2);
        for (int q = 0; q < 2; q++)
            for (int i = 0; i < out.w * out.h; i++)
                EXPECT_NEAR(out.channel(q)[i], q == 0 ? 2.5f : -4.f, 1e-5f);
    }
}

// ---- size from a second input

TEST(InterpDynamicSize, OutputTakesTheSecondInputsWidthAndHeight)
{
    // The seventh value switches on the size from a second input. Both scales are 1 and both sizes
    // 0, so an 11x7 result can only come from that input.
    InterpParams p = {2, 1.f, 1.f, 0, 0, 0, 1};
    std::unique_ptr<ncnn::Layer> layer = make_interp(p);
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->one_blob_only);

    const ncnn::Mat in = random_mat(8, 6, 3, 5);
    std::vector<ncnn::Mat> tops(1);
    // Only the shape of the second tensor counts; its values are never set.
    ASSERT_EQ(layer->forward({in, ncnn::Mat(11, 7, 1)}, tops, layer_options(4)), 0);
    ASSERT_EQ(tops[0].w, 11);
    ASSERT_EQ(tops[0].h, 7);
    ASSERT_EQ(tops[0].c, 3);
    EXPECT_TRUE(values_near(dense(tops[0]), reference_resize(in, 11, 7, p), 1e-6f));
}

TEST(InterpDynamicSize, NearestStepsByTheScaleParameters)
{
    // the step through the source is 1/width_scale, not the size ratio
    InterpParams p = {1, 1.f, 1.f, 0, 0, 0, 1};
    std::unique_ptr<ncnn::Layer> layer = make_interp(p);
    ASSERT_TRUE(layer);
    const ncnn::Mat in = random_mat(8, 6, 2, 6);
    std::vector<ncnn::Mat> tops(1);
    ASSERT_EQ(layer->forward({in, ncnn::Mat(16, 12, 1)}, tops, layer_options(1)), 0);
    const ncnn::Mat& out = tops[0];
    ASSERT_EQ(out.w, 16);
    ASSERT_EQ(out.h, 12);
    // With a step of 1, the top left 8x6 of the output copies the source, and everything beyond
    // repeats the last column or row: x = 9 reads column 7.
    for (int q = 0; q < 2; q++)
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 16; x++)
                EXPECT_EQ(out.channel(q).row(y)[x], in.channel(q).row(std::min(y, 5))[std::min(x, 7)]);
}

// ---- refusals

TEST(InterpErrors, UnknownResizeTypeAndEmptyOutput)
{
    EXPECT_FALSE(make_interp({4, 1.f, 1.f, 0, 0, 0}));
    EXPECT_FALSE(make_interp({-1, 1.f, 1.f, 0, 0, 0}));

    // 5 * 0.1 truncates to 0, so the layer is created normally and the failure shows only in
    // forward.
    std::unique_ptr<ncnn::Layer> layer = make_interp({2, 0.1f, 0.1f, 0, 0, 0});
    ASSERT_TRUE(layer);
    ncnn::Mat out;
    EXPECT_EQ(layer->forward(random_mat(5, 5, 1, 7), out, layer_options(1)), -1);
}

} // namespace
