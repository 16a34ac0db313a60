// BinaryOp against a plain reference: every op on one shape, then ncnn's
// broadcasting between shapes written out as the reshape it implies.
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

// [w], [w,h], [w,h,c] or [w,h,d,c]
typedef std::vector<int> Shape;

// values in [lo, hi], kept at least `away` from zero
ncnn::Mat random_mat(const Shape& s, unsigned seed, float lo = -2.f, float hi = 2.f, float away = 0.f)
{
    return support::uniform_mat(s, seed, lo, hi, away);
}

// The op number is both the value given to the layer and the index into op_names, so the three
// must stay in step. Ops 7, 8, 9, 11, 13, 16 and 18 are earlier ops with the operands swapped: for
// a = 2 and b = 5, op 1 gives -3 and op 7 gives 3. A number outside 0 to 18 ends in NAN.
float reference_op(int op, float a, float b)
{
    switch (op)
    {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    case 3: return a / b;
    case 4: return a > b ? a : b;
    case 5: return a < b ? a : b;
    case 6: return powf(a, b);
    case 7: return b - a;
    case 8: return b / a;
    case 9: return powf(b, a);
    case 10: return atan2f(a, b);
    case 11: return atan2f(b, a);
    case 12: return fmodf(a, b);
    case 13: return fmodf(b, a);
    // Computed in double and narrowed once, so the reference adds little rounding of its own
    // beside the 1e-6 tolerance. The operands used with it stay within [-3, 3], so exp cannot
    // overflow.
    case 14: return (float)log(exp((double)a) + exp((double)b));
    // floorf rounds toward minus infinity, not toward zero: a = -1 and b = 2 give -1.
    case 15: return floorf(a / b);
    case 16: return floorf(b / a);
    // remainderf rounds the quotient to the nearest integer where fmodf truncates it, so even the
    // sign can differ: for 5 and 3 fmodf gives 2 and remainderf gives -1.
    case 17: return remainderf(a, b);
    case 18: return remainderf(b, a);
    }
    return NAN;
}

// Indexed by op number, so the order must follow the switch in reference_op. The entries also
// become test name suffixes, which GoogleTest wants unique and made of letters, digits and
// underscores.
const char* const op_names[] = {
    "add", "sub", "mul", "div", "max", "min", "pow", "rsub", "rdiv", "rpow",
    "atan2", "ratan2", "fmod", "rfmod", "logaddexp", "floor_divide",
    "rfloor_divide", "remainder", "rremainder",
};

// Parameter 0 is the op; 1 and 2 switch on the scalar form and give its second operand. The result
// is null when the layer cannot be set up, which the tests check before using it and
// UnknownOpIsRefusedAtLoad relies on.
std::unique_ptr<ncnn::Layer> make_binaryop(int op, bool with_scalar = false, float b = 0.f)
{
    ncnn::ParamDict pd;
    pd.set(0, op);
    if (with_scalar)
    {
        pd.set(1, 1);
        pd.set(2, b);
    }
    return support::make_layer("BinaryOp", pd);
}

::testing::AssertionResult values_near(const std::vector<float>& got, const std::vector<float>& want, float tol)
{
    return support::values_near(got, want, tol, tol);
}

// operands suited to every op: positive bases for pow, divisors off zero
ncnn::Mat op_operand(int op, bool first, const Shape& s, unsigned seed)
{
    // The base of the power is the first operand for op 6 and the second for op 9. It has to be
    // positive, because a negative base with a fractional exponent gives NaN.
    const bool base = (op == 6 && first) || (op == 9 && !first);
    if (base)
        return random_mat(s, seed, 0.1f, 3.f);
    // Keeping 0.25 away from zero bounds the quotients: the largest is 3 / 0.25 = 12. Both
    // operands get this, since the swapped ops divide by the first one.
    return random_mat(s, seed, -3.f, 3.f, 0.25f);
}

// ---- every op, on two tensors of one shape and against a scalar

class BinaryOpEachOp : public ::testing::TestWithParam<int>
{
};

TEST_P(BinaryOpEachOp, TwoTensorsOfOneShape)
{
    const int op = GetParam();
    std::unique_ptr<ncnn::Layer> layer = make_binaryop(op);
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->one_blob_only);

    // The seeds differ so that the operands do. With equal tensors, swapped operands would go
    // unnoticed in sub and div.
    const ncnn::Mat a = op_operand(op, true, {7, 5, 3}, 1);
    const ncnn::Mat b = op_operand(op, false, {7, 5, 3}, 2);
    std::vector<ncnn::Mat> tops(1);
    ASSERT_EQ(layer->forward({a, b}, tops, layer_options(4)), 0);

    std::vector<float> va = dense(a), vb = dense(b), want;
    for (size_t i = 0; i < va.size(); i++)
        want.push_back(reference_op(op, va[i], vb[i]));
    EXPECT_EQ(tops[0].dims, 3);
    EXPECT_TRUE(values_near(dense(tops[0]), want, 1e-6f));
}

TEST_P(BinaryOpEachOp, ScalarFormInPlaceAndThroughForward)
{
    const int op = GetParam();
    // For op 9 the scalar is the base, so it must be positive. For the other ops a negative,
    // non-integer value also exercises signs in floor, fmod and remainder.
    const float b = (op == 9) ? 1.8f : -0.65f;
    std::unique_ptr<ncnn::Layer> layer = make_binaryop(op, true, b);
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->one_blob_only);
    EXPECT_TRUE(layer->support_inplace);

    const ncnn::Mat a = op_operand(op, true, {9, 7, 4}, 3);
    std::vector<float> want;
    for (float v : dense(a))
        want.push_back(reference_op(op, v, b));

    // A plain Mat copy shares its data, so running in place on one would overwrite a, which the
    // copying path below still needs as its input.
    ncnn::Mat m = a.clone();
    ASSERT_EQ(layer->forward_inplace(m, layer_options(4)), 0);
    EXPECT_TRUE(values_near(dense(m), want, 1e-6f));

    // Taken before the call so that the last check can tell whether forward wrote to its input,
    // which a layer that supports running in place might do.
    const std::vector<float> before = dense(a);
    ncnn::Mat out;
    ASSERT_EQ(layer->forward(a, out, layer_options(4)), 0);
    EXPECT_TRUE(values_near(dense(out), want, 1e-6f));
    EXPECT_EQ(dense(a), before);
}

// Range excludes its end, so this runs ops 0 to 18, one for each entry of op_names.
INSTANTIATE_TEST_SUITE_P(Ops, BinaryOpEachOp, ::testing::Range(0, 19),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(op_names[info.param]); });

// ---- broadcasting

struct BroadcastCase
{
    std::string name;
    Shape a;
    Shape b;
    // the [w,h,d,c] shapes ncnn gives a and b before broadcasting axis by axis
    Shape a_as;
    // The axis order differs from that of a and b: a three-axis shape [w,h,c] gets its depth of 1
    // in third place, so {7, 5, 3} is written {7, 5, 1, 3}.
    Shape b_as;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const BroadcastCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<BroadcastCase> broadcast_cases()
{
    // A 1-D operand is matched by its length. Against {6, 5}, length 5 runs along h and length 6
    // along w; in the square {5, 5} case h wins. Against three or four axes it runs along c or w.
    // The cases with "first" in their name swap the operands, so that the smaller shape comes as
    // a.
    return {
        {"d1_same", {9}, {9}, {9, 1, 1, 1}, {9, 1, 1, 1}},
        {"d1_one", {9}, {1}, {9, 1, 1, 1}, {1, 1, 1, 1}},
        {"d1_one_first", {1}, {9}, {1, 1, 1, 1}, {9, 1, 1, 1}},
        {"d2_1d_per_row", {6, 5}, {5}, {6, 5, 1, 1}, {1, 5, 1, 1}},
        {"d2_1d_per_column", {6, 5}, {6}, {6, 5, 1, 1}, {6, 1, 1, 1}},
        {"d2_1d_first", {5}, {6, 5}, {1, 5, 1, 1}, {6, 5, 1, 1}},
        {"d2_square_1d_is_per_row", {5, 5}, {5}, {5, 5, 1, 1}, {1, 5, 1, 1}},
        {"d2_1h", {6, 5}, {1, 5}, {6, 5, 1, 1}, {1, 5, 1, 1}},
        {"d2_w1", {6, 5}, {6, 1}, {6, 5, 1, 1}, {6, 1, 1, 1}},
        {"d2_outer", {6, 1}, {1, 5}, {6, 1, 1, 1}, {1, 5, 1, 1}},
        {"d3_same_padded", {7, 5, 3}, {7, 5, 3}, {7, 5, 1, 3}, {7, 5, 1, 3}},
        {"d3_11c", {7, 5, 3}, {1, 1, 3}, {7, 5, 1, 3}, {1, 1, 1, 3}},
        {"d3_wh1", {7, 5, 3}, {7, 5, 1}, {7, 5, 1, 3}, {7, 5, 1, 1}},
        {"d3_wh1_first", {7, 5, 1}, {7, 5, 3}, {7, 5, 1, 1}, {7, 5, 1, 3}},
        {"d3_1hc", {7, 5, 3}, {1, 5, 3}, {7, 5, 1, 3}, {1, 5, 1, 3}},
        {"d3_w1c", {7, 5, 3}, {7, 1, 3}, {7, 5, 1, 3}, {7, 1, 1, 3}},
        {"d3_outer", {7, 1, 3}, {1, 5, 1}, {7, 1, 1, 3}, {1, 5, 1, 1}},
        {"d3_1d_per_channel", {7, 5, 3}, {3}, {7, 5, 1, 3}, {1, 1, 1, 3}},
        {"d3_1d_per_column", {7, 5, 3}, {7}, {7, 5, 1, 3}, {7, 1, 1, 1}},
        {"d3_1d_first", {3}, {7, 5, 3}, {1, 1, 1, 3}, {7, 5, 1, 3}},
        {"d3_2d_h_c", {7, 5, 3}, {5, 3}, {7, 5, 1, 3}, {1, 5, 1, 3}},
        {"d3_2d_first", {5, 3}, {7, 5, 3}, {1, 5, 1, 3}, {7, 5, 1, 3}},
        {"d4_same", {4, 3, 2, 5}, {4, 3, 2, 5}, {4, 3, 2, 5}, {4, 3, 2, 5}},
        {"d4_111c", {4, 3, 2, 5}, {1, 1, 1, 5}, {4, 3, 2, 5}, {1, 1, 1, 5}},
        {"d4_1d_per_channel", {4, 3, 2, 5}, {5}, {4, 3, 2, 5}, {1, 1, 1, 5}},
        {"d4_1d_per_column", {4, 3, 2, 5}, {4}, {4, 3, 2, 5}, {4, 1, 1, 1}},
        {"d4_2d_d_c", {4, 3, 2, 5}, {2, 5}, {4, 3, 2, 5}, {1, 1, 2, 5}},
        {"d4_3d_h_d_c", {4, 3, 2, 5}, {3, 2, 5}, {4, 3, 2, 5}, {1, 3, 2, 5}},
        {"d4_3d_first", {3, 2, 5}, {4, 3, 2, 5}, {1, 3, 2, 5}, {4, 3, 2, 5}},
        // the generator's additions, on planes larger than one work item
        {"large_plane_per_channel", {181, 157, 3}, {1, 1, 3}, {181, 157, 1, 3}, {1, 1, 1, 3}},
        {"large_plane_per_position", {181, 157, 3}, {181, 157, 1}, {181, 157, 1, 3}, {181, 157, 1, 1}},
        {"large_2d", {300, 70}, {300, 70}, {300, 70, 1, 1}, {300, 70, 1, 1}},
    };
}

// value of x (dense values seen with shape s) at output index (i, j, k, l)
float broadcast_at(const std::vector<float>& x, const Shape& s, int i, int j, int k, int l)
{
    // An axis of size 1 repeats its only value, so its index is pinned to 0 whatever the output
    // position is.
    i = s[0] == 1 ? 0 : i;
    j = s[1] == 1 ? 0 : j;
    k = s[2] == 1 ? 0 : k;
    l = s[3] == 1 ? 0 : l;
    // Dense values run along w fastest, then h, d and c. With s = {1, 5, 1, 3} and output index
    // (4, 2, 0, 1), i becomes 0 and the position is ((1 * 1 + 0) * 5 + 2) * 1 + 0 = 7.
    return x[(((size_t)l * s[2] + k) * s[1] + j) * s[0] + i];
}

class BinaryOpBroadcast : public ::testing::TestWithParam<BroadcastCase>
{
};

TEST_P(BinaryOpBroadcast, MatchesReshapeThenBroadcast)
{
    const BroadcastCase& c = GetParam();
    const ncnn::Mat a = random_mat(c.a, 5);
    // b is the divisor for op 3, so it alone is kept away from zero.
    const ncnn::Mat b = random_mat(c.b, 6, -3.f, 3.f, 0.25f);
    const std::vector<float> va = dense(a), vb = dense(b);

    Shape out(4);
    // On each axis the sizes are equal or one of them is 1, so the larger is the output size: {7,
    // 1, 1, 3} with {1, 5, 1, 1} gives {7, 5, 1, 3}.
    for (int i = 0; i < 4; i++)
        out[i] = std::max(c.a_as[i], c.b_as[i]);

    // Sub and div are not commutative, so a layer that swaps its operands to put the larger shape
    // first is caught if it forgets to swap the operation too.
    for (int op : {1, 3})
    {
        SCOPED_TRACE(op_names[op]);
        std::unique_ptr<ncnn::Layer> layer = make_binaryop(op);
        ASSERT_TRUE(layer);
        std::vector<ncnn::Mat> tops(1);
        ASSERT_EQ(layer->forward({a, b}, tops, layer_options(4)), 0);
        const ncnn::Mat& m = tops[0];

        // The output keeps the rank of the higher-rank input as it was passed in, not of the
        // four-axis form: {5} with {6, 5} must give two dims.
        EXPECT_EQ(m.dims, (int)std::max(c.a.size(), c.b.size()));
        EXPECT_EQ(m.w, out[0]);
        EXPECT_EQ(m.h, out[1]);
        EXPECT_EQ(m.d, out[2]);
        EXPECT_EQ(m.c, out[3]);

        std::vector<float> want;
        // The channel loop is outermost and the width loop innermost, so want is filled in the
        // order in which dense lists the output.
        for (int l = 0; l < out[3]; l++)
            for (int k = 0; k < out[2]; k++)
                for (int j = 0; j < out[1]; j++)
                    for (int i = 0; i < out[0]; i++)
                        want.push_back(reference_op(op, broadcast_at(va, c.a_as, i, j, k, l), broadcast_at(vb, c.b_as, i, j, k, l)));
        EXPECT_TRUE(values_near(dense(m), want, 1e-6f));
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BinaryOpBroadcast, ::testing::ValuesIn(broadcast_cases()),
                         [](const ::testing::TestParamInfo<BroadcastCase>& info) { return info.param.name; });

TEST(BinaryOpBroadcast, RefusesShapesThatDoNotBroadcast)
{
    std::unique_ptr<ncnn::Layer> layer = make_binaryop(0);
    ASSERT_TRUE(layer);
    std::vector<ncnn::Mat> tops(1);
    // Heights 5 and 4 differ and neither is 1.
    EXPECT_EQ(layer->forward({random_mat({7, 5, 3}, 1), random_mat({7, 4, 3}, 2)}, tops, layer_options(1)), -1);
    // Length 6 matches none of the axes 7, 5 and 3.
    EXPECT_EQ(layer->forward({random_mat({7, 5, 3}, 1), random_mat({6}, 2)}, tops, layer_options(1)), -1);
    EXPECT_EQ(layer->forward({random_mat({7, 5, 3}, 1)}, tops, layer_options(1)), -1);
}

TEST(BinaryOpBroadcast, UnknownOpIsRefusedAtLoad)
{
    // These are the nearest numbers on either side of the valid range 0 to 18.
    EXPECT_FALSE(make_binaryop(19));
    EXPECT_FALSE(make_binaryop(-1));
}

// ---- the list form makes a new tensor

TEST(BinaryOpOutput, OutputSameAsAnInputKeepsOtherHoldersIntact)
{
    std::unique_ptr<ncnn::Layer> layer = make_binaryop(0);
    ASSERT_TRUE(layer);

    for (int which : {0, 1})
    {
        SCOPED_TRACE(which == 0 ? "out is a" : "out is b");
        ncnn::Mat a = random_mat({16, 12, 8}, 7);
        ncnn::Mat b = random_mat({1, 1, 8}, 8);
        const std::vector<float> va = dense(a), vb = dense(b);
        ncnn::Mat& target = which == 0 ? a : b;
        // The copy shares target's data, so it stands for another user of the same tensor. It must
        // still see the old values once target has been replaced by the output.
        ncnn::Mat holder = target;

        std::vector<ncnn::Mat> bottoms = {a, b};
        std::vector<ncnn::Mat> tops(1);
        ASSERT_EQ(layer->forward(bottoms, tops, layer_options(4)), 0);
        bottoms.clear();
        target = tops[0];
        tops.clear();

        EXPECT_NE(target.data, holder.data);
        EXPECT_EQ(dense(holder), which == 0 ? va : vb);
        std::vector<float> want;
        // b holds one value for each channel, and a channel of a has 16 * 12 = 192 values, so i =
        // 200 takes vb[1].
        for (size_t i = 0; i < va.size(); i++)
            want.push_back(va[i] + vb[i / (16 * 12)]);
        // A zero tolerance is possible because each output is a single float addition, computed
        // here in the same way.
        EXPECT_TRUE(values_near(dense(target), want, 0.f));
    }
}

TEST(BinaryOpOutput, SameBitsWithOneAndFourThreads)
{
    // Op 14 goes through exp and log, where different code for blocks and leftovers could round
    // differently. The odd sizes and the one-channel b add uneven splits and broadcasting, and the
    // outputs are compared exactly.
    std::unique_ptr<ncnn::Layer> layer = make_binaryop(14);
    ASSERT_TRUE(layer);
    const ncnn::Mat a = random_mat({97, 83, 5}, 9);
    const ncnn::Mat b = random_mat({97, 83, 1}, 10);
    std::vector<ncnn::Mat> one(1), four(1);
    ASSERT_EQ(layer->forward({a, b}, one, layer_options(1)), 0);
    ASSERT_EQ(layer->forward({a, b}, four, layer_options(4)), 0);
    EXPECT_EQ(dense(one[0]), dense(four[0]));
}

} // namespace
