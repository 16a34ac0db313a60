// Softmax and the layers that move data between tensors (Slice, Eltwise,
// Reshape, Flatten, Permute, MemoryData, Split, Noop, Input), each against a
// reference written with plain coordinates.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "datareader.h"
#include "layer.h"
#include "layer_runner.h"
#include "mat.h"
#include "modelbin.h"
#include "option.h"
#include "paramdict.h"
#include "tensor_compare.h"
#include "tensor_helpers.h"
#include "test_allocators.h"

namespace {

using support::at;
using support::dense;
using support::layer_options;
using support::vector_mat;

// Axes a rank does not use hold 1, not 0, so the coordinate loops and the element products work
// for every rank. A 3-D tensor keeps d at 1 and puts its channels in c. Cases fill the fields by
// position, so their order matters.
struct Shape
{
    int dims, w, h, d, c;
};

std::string describe(const Shape& s)
{
    return std::to_string(s.dims) + "-D " + std::to_string(s.w) + "x" + std::to_string(s.h) + "x" + std::to_string(s.d) + "x" + std::to_string(s.c);
}

ncnn::Mat make(const Shape& s)
{
    return support::make_mat(s.dims, s.w, s.h, s.d, s.c);
}

// The result drops the channel step, so two tensors that differ only in padding between channels
// have the same shape here.
Shape shape_of(const ncnn::Mat& m)
{
    return {m.dims, m.w, m.h, m.d, m.c};
}

// The rank counts too: a 1-D tensor of 30 and a 2-D one of 30x1 have equal sizes but are not the
// same shape.
bool same(const Shape& a, const Shape& b)
{
    return a.dims == b.dims && a.w == b.w && a.h == b.h && a.d == b.d && a.c == b.c;
}

// coordinates of every element, channel-major, as {x, y, z, q}
template<typename F>
void for_each_coord(const Shape& s, F f)
{
    // x runs fastest and q slowest, and unused axes loop once because their size is 1.
    for (int q = 0; q < s.c; q++)
        for (int z = 0; z < s.d; z++)
            for (int y = 0; y < s.h; y++)
                for (int x = 0; x < s.w; x++)
                    f(x, y, z, q);
}

void fill_random(ncnn::Mat& m, float lo, float hi, uint64_t seed)
{
    // The state starts from the seed, so every call with the same seed and shape gives the same
    // data. A unit value of 0.75 with lo -3 and hi 3 becomes -3 + 6 * 0.75 = 1.5.
    uint64_t s = seed;
    for (float* p : support::elements(m))
        *p = lo + (hi - lo) * (float)support::lcg_unit(s);
}

// every element names its own position
void fill_coords(ncnn::Mat& m)
{
    // Element (2, 1, 0, 3) becomes 2 + 10 + 0 + 3000 = 3012. Values are unique only while x, y and
    // z stay below 10, or when the tensor has a single row, so new shapes should keep to that or a
    // misplaced element could go unnoticed.
    for_each_coord(shape_of(m), [&](int x, int y, int z, int q) { at(m, x, y, z, q) = (float)(x + 10 * y + 100 * z + 1000 * q); });
}

ncnn::Mat int_array(const std::vector<int>& v)
{
    // A Mat made from a size alone has 4-byte elements, so an int fits each slot. The values are
    // stored as int bits through the cast, not converted to float.
    ncnn::Mat m((int)v.size());
    for (size_t i = 0; i < v.size(); i++)
        ((int*)m.data)[i] = v[i];
    return m;
}

// storage axis for a layer axis: 0 w, 1 h, 2 d, 3 c, as for_each_coord's order
int coord_index(int dims, int axis)
{
    // Negative axes count from the end. For rank 3, axis -1 becomes 2 and maps to 0 (w), while
    // axis 0 maps to 3 (c), and the d slot is skipped. There is no range check, so the axis must
    // lie in [-dims, dims).
    int a = axis < 0 ? axis + dims : axis;
    static const int map[4][4] = {{0}, {1, 0}, {3, 1, 0}, {3, 2, 1, 0}};
    return map[dims - 1][a];
}

int extent(const Shape& s, int k)
{
    // k uses the numbering that coord_index returns, so the two are meant to be chained.
    const int e[4] = {s.w, s.h, s.d, s.c};
    return e[k];
}

// ---- Softmax ----------------------------------------------------------------

struct SoftmaxCase
{
    Shape shape;
    // May be negative, counting back from w, which is the last axis of every rank.
    int axis;
    float scale; // input range +-scale
};

// readable in test lists and failure lines, not a byte dump; ctest names
// these cases by what this prints, so no spaces
void PrintTo(const SoftmaxCase& c, std::ostream* os)
{
    const Shape& s = c.shape;
    *os << s.dims << "d_" << s.w << "x" << s.h << "x" << s.d << "x" << s.c << "_axis" << c.axis;
}

class SoftmaxTest : public ::testing::TestWithParam<SoftmaxCase>
{
};

// Each output is compared with a double-precision softmax taken over the line of input elements
// that passes through the same position along the chosen axis.
TEST_P(SoftmaxTest, MatchesReferenceAndIgnoresThreadCount)
{
    const SoftmaxCase& sc = GetParam();
    ncnn::Layer* layer = ncnn::create_layer("Softmax");
    ncnn::ParamDict pd;
    pd.set(0, sc.axis);
    // Without this second parameter load_param refuses any axis other than 0, as the SoftmaxParams
    // test below expects.
    pd.set(1, 1);
    ASSERT_EQ(layer->load_param(pd), 0);

    ncnn::Mat in = make(sc.shape);
    fill_random(in, -sc.scale, sc.scale, 77);

    ncnn::Mat one, four;
    ASSERT_EQ(layer->forward(in, one, layer_options(1)), 0);
    // Both runs use the copying call, because the input has to stay intact for the second run and
    // for the reference below.
    ASSERT_EQ(layer->forward(in, four, layer_options(4)), 0);
    // Exact equality, with no tolerance: splitting the work among threads must not change even the
    // rounding.
    EXPECT_EQ(dense(one), dense(four));

    const int k = coord_index(sc.shape.dims, sc.axis);
    const int n = extent(sc.shape, k);
    for_each_coord(sc.shape, [&](int x, int y, int z, int q) {
        // Holds the element's own position. The loops below overwrite only c[k], which walks the
        // whole line along the softmax axis while the other coordinates stay fixed.
        int c[4] = {x, y, z, q};
        // Starting from minus infinity lets the first value win even when all inputs are negative.
        double m = -INFINITY;
        for (int i = 0; i < n; i++)
        {
            c[k] = i;
            m = fmax(m, at(in, c[0], c[1], c[2], c[3]));
        }
        // With the maximum subtracted the largest term is exp(0) = 1, so the sum is at least 1 and
        // cannot overflow. Without it the case with scale 1000 could reach exp(1000), which is
        // infinite even in double.
        double sum = 0;
        for (int i = 0; i < n; i++)
        {
            c[k] = i;
            sum += exp(at(in, c[0], c[1], c[2], c[3]) - m);
        }
        double want = exp(at(in, x, y, z, q) - m) / sum;
        // The absolute part covers probabilities near zero and the relative part larger ones: for
        // 0.5 the limit is 1e-6 + 5e-6 = 6e-6. A failed ASSERT leaves only this lambda call, so
        // the remaining elements are still checked.
        ASSERT_NEAR(at(one, x, y, z, q), want, 1e-6 + 1e-5 * want) << x << "," << y << "," << z << "," << q;
    });
    delete layer;
}

// w 70 and planes of 210 cross the blocks the strided pass works in
INSTANTIATE_TEST_SUITE_P(Axes, SoftmaxTest,
                         ::testing::Values(SoftmaxCase{{1, 19, 1, 1, 1}, 0, 3},
                                           SoftmaxCase{{2, 70, 5, 1, 1}, 0, 3},
                                           SoftmaxCase{{2, 70, 5, 1, 1}, 1, 3},
                                           SoftmaxCase{{2, 7, 5, 1, 1}, -1, 3},
                                           SoftmaxCase{{3, 70, 3, 1, 4}, 0, 3},
                                           SoftmaxCase{{3, 70, 3, 1, 4}, 1, 3},
                                           SoftmaxCase{{3, 9, 7, 1, 4}, 2, 3},
                                           SoftmaxCase{{3, 9, 7, 1, 4}, -3, 3},
                                           SoftmaxCase{{4, 5, 3, 2, 3}, 0, 3},
                                           SoftmaxCase{{4, 5, 3, 2, 3}, 1, 3},
                                           SoftmaxCase{{4, 5, 3, 2, 3}, 2, 3},
                                           SoftmaxCase{{4, 5, 3, 2, 3}, 3, 3},
                                           // e^x alone would overflow
                                           SoftmaxCase{{3, 6, 4, 1, 3}, 0, 1000}));

// Only axis 0 loads when parameter 1 is absent. The same ParamDict is used twice, and the second
// set replaces the axis, so nothing but the axis differs between the two results.
TEST(SoftmaxParams, OldParamsWithoutFixbugAreRefusedForAxisOtherThanZero)
{
    ncnn::Layer* layer = ncnn::create_layer("Softmax");
    ncnn::ParamDict pd;
    pd.set(0, 1);
    EXPECT_EQ(layer->load_param(pd), -1);
    pd.set(0, 0);
    EXPECT_EQ(layer->load_param(pd), 0);
    delete layer;
}

TEST(SoftmaxParams, AxisBeyondTheRankIsAnError)
{
    ncnn::Layer* layer = ncnn::create_layer("Softmax");
    ncnn::ParamDict pd;
    pd.set(0, 3);
    pd.set(1, 1);
    // Loading succeeds because the rank is not known until an input arrives. Only forward can see
    // that axis 3 is outside the 0 to 2 of a 3-D tensor.
    ASSERT_EQ(layer->load_param(pd), 0);
    ncnn::Mat in(4, 3, 2), out;
    in.fill(1.f);
    EXPECT_EQ(layer->forward(in, out, layer_options(1)), -1);
    delete layer;
}

// ---- Slice ------------------------------------------------------------------

struct SliceCase
{
    std::string name;
    Shape shape;
    int axis;
    // One size per output, where -233 takes an equal share of what is left for the outputs still
    // to come. {3, 3, -233} on 10 gives 3, 3, 4, and {-233, -233} on 8 gives 4, 4.
    std::vector<int> slices;
    // Cut positions instead of sizes, one fewer than the outputs. {2, 5} on 8 gives 2, 3, 3. A
    // negative position counts from the end: -6 on 9 cuts at 3 and gives 3, 6.
    std::vector<int> indices;
    int outputs;
    std::vector<int> sizes; // expected along the axis
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const SliceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SliceTest : public ::testing::TestWithParam<SliceCase>
{
};

// Checks each output's shape first, then that its elements are the input's, shifted along the axis
// by the sizes of the outputs before it.
TEST_P(SliceTest, CutsConsecutivePartsAlongTheAxis)
{
    const SliceCase& sc = GetParam();
    ncnn::Layer* layer = ncnn::create_layer("Slice");
    ncnn::ParamDict pd;
    // Each case fills either slices or indices. The unused one is left out of the ParamDict
    // altogether, not passed as an empty array.
    if (!sc.slices.empty())
        pd.set(0, int_array(sc.slices));
    pd.set(1, sc.axis);
    if (!sc.indices.empty())
        pd.set(2, int_array(sc.indices));
    ASSERT_EQ(layer->load_param(pd), 0);

    ncnn::Mat in = make(sc.shape);
    fill_coords(in);
    std::vector<ncnn::Mat> tops(sc.outputs);
    ASSERT_EQ(layer->forward(std::vector<ncnn::Mat>{in}, tops, layer_options(3)), 0);

    const int k = coord_index(sc.shape.dims, sc.axis);
    int offset = 0;
    for (int i = 0; i < sc.outputs; i++)
    {
        Shape want = sc.shape;
        // These pointers refer to the fields of want, so the assignment that follows changes only
        // the size of the cut axis and keeps the rest of the input shape.
        int* e[4] = {&want.w, &want.h, &want.d, &want.c};
        *e[k] = sc.sizes[i];
        ASSERT_TRUE(same(shape_of(tops[i]), want)) << "output " << i << " is " << describe(shape_of(tops[i]));
        for_each_coord(want, [&](int x, int y, int z, int q) {
            int c[4] = {x, y, z, q};
            // In w_1d the third output starts at offset 6, so its element 1 must equal input
            // element 7.
            c[k] += offset;
            ASSERT_EQ(at(tops[i], x, y, z, q), at(in, c[0], c[1], c[2], c[3])) << "output " << i;
        });
        offset += sc.sizes[i];
    }
    delete layer;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SliceTest,
    ::testing::Values(
        SliceCase{"w_1d", {1, 10, 1, 1, 1}, 0, {3, 3, -233}, {}, 3, {3, 3, 4}},
        SliceCase{"h_2d", {2, 5, 6, 1, 1}, 0, {2, -233}, {}, 2, {2, 4}},
        SliceCase{"w_2d", {2, 8, 3, 1, 1}, 1, {-233, -233}, {}, 2, {4, 4}},
        SliceCase{"c_3d", {3, 5, 4, 1, 7}, 0, {2, -233}, {}, 2, {2, 5}},
        SliceCase{"c_3d_equal", {3, 4, 3, 1, 9}, 0, {-233, -233, -233}, {}, 3, {3, 3, 3}},
        SliceCase{"h_3d", {3, 5, 8, 1, 3}, 1, {1, 3, -233}, {}, 3, {1, 3, 4}},
        SliceCase{"w_3d_negative_axis", {3, 9, 4, 1, 3}, -1, {4, -233}, {}, 2, {4, 5}},
        SliceCase{"indices_c_3d", {3, 4, 3, 1, 8}, 0, {}, {2, 5}, 3, {2, 3, 3}},
        SliceCase{"indices_from_end", {3, 9, 2, 1, 2}, 2, {}, {-6}, 2, {3, 6}},
        SliceCase{"c_4d", {4, 3, 2, 2, 5}, 0, {1, -233}, {}, 2, {1, 4}},
        SliceCase{"d_4d", {4, 3, 2, 5, 2}, 1, {2, 3}, {}, 2, {2, 3}},
        SliceCase{"h_4d", {4, 3, 4, 2, 2}, 2, {3, 1}, {}, 2, {3, 1}},
        SliceCase{"w_4d", {4, 6, 2, 3, 2}, 3, {-233, -233, -233}, {}, 3, {2, 2, 2}}),
    [](const ::testing::TestParamInfo<SliceCase>& info) { return info.param.name; });

// Slices that leave the end of the w axis unused: ncnn then steps from row to
// row by the part used (here 3 + 2 of 7), as the recorded case shows.
TEST(SliceQuirk, PartlyUsedRowsAreSteppedByTheUsedWidth)
{
    ncnn::Layer* layer = ncnn::create_layer("Slice");
    ncnn::ParamDict pd;
    // The -233 becomes 3, which is 7 shared by two outputs and rounded down. The fixed 2 follows,
    // leaving the last two columns unused.
    pd.set(0, int_array({-233, 2}));
    pd.set(1, 1);
    ASSERT_EQ(layer->load_param(pd), 0);

    ncnn::Mat in(7, 3);
    // A 2-D Mat has no padding, so flat indexing numbers the elements row by row and row 1 really
    // starts at 7.
    for (int i = 0; i < 21; i++)
        in[i] = (float)i;
    std::vector<ncnn::Mat> tops(2);
    ASSERT_EQ(layer->forward(std::vector<ncnn::Mat>{in}, tops, layer_options(1)), 0);
    ASSERT_EQ(tops[0].w, 3);
    ASSERT_EQ(tops[1].w, 2);
    // The expected start of row y is 5 * y, not 7 * y: row 1 of the first output holds 5, 6, 7,
    // and row 1 of the second holds 8, 9.
    for (int y = 0; y < 3; y++)
    {
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(tops[0].row(y)[x], (float)(5 * y + x));
        for (int x = 0; x < 2; x++)
            EXPECT_EQ(tops[1].row(y)[x], (float)(5 * y + 3 + x));
    }
    delete layer;
}

TEST(SliceErrors, PartsThatDoNotFitAreRefused)
{
    struct Bad
    {
        const char* what;
        std::vector<int> slices;
        int axis;
        int outputs;
    };
    // Axis 0 of the 4x3x5 input below is its 5 channels, so {3, 3} asks for 6 of them. Axis 3 does
    // not exist in a 3-D tensor.
    const Bad bad[] = {
        {"past the end", {3, 3}, 0, 2},
        {"negative size", {-2, -233}, 0, 2},
        {"fewer sizes than outputs", {2}, 0, 2},
        {"axis beyond the rank", {2, -233}, 3, 2},
    };
    for (const Bad& b : bad)
    {
        ncnn::Layer* layer = ncnn::create_layer("Slice");
        ncnn::ParamDict pd;
        pd.set(0, int_array(b.slices));
        pd.set(1, b.axis);
        // Every row has to load, since the sizes can only be judged against a real input. The
        // refusal is expected from forward.
        ASSERT_EQ(layer->load_param(pd), 0);
        ncnn::Mat in(4, 3, 5);
        in.fill(1.f);
        // The length of this vector is how the layer learns the number of outputs, which is what
        // makes a single size too few.
        std::vector<ncnn::Mat> tops(b.outputs);
        EXPECT_EQ(layer->forward(std::vector<ncnn::Mat>{in}, tops, layer_options(1)), -1) << b.what;
        delete layer;
    }
}

// ---- Eltwise ----------------------------------------------------------------

struct EltwiseCase
{
    std::string name;
    // 0 multiplies, 1 adds and any other value is checked as a maximum.
    int op;
    // Used by the sum only, one weight per input. Empty means that every weight is 1.
    std::vector<float> coeffs;
    int inputs;
    Shape shape;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const EltwiseCase& c, std::ostream* os)
{
    *os << c.name;
}

class EltwiseTest : public ::testing::TestWithParam<EltwiseCase>
{
};

TEST_P(EltwiseTest, CombinesInputsElementByElement)
{
    const EltwiseCase& ec = GetParam();
    ncnn::Layer* layer = ncnn::create_layer("Eltwise");
    ncnn::ParamDict pd;
    pd.set(0, ec.op);
    if (!ec.coeffs.empty())
        pd.set(1, vector_mat(ec.coeffs));
    ASSERT_EQ(layer->load_param(pd), 0);

    std::vector<ncnn::Mat> in;
    for (int i = 0; i < ec.inputs; i++)
    {
        in.push_back(make(ec.shape));
        // A different seed for each input, since equal inputs would let a maximum pass even if it
        // looked at only one of them.
        fill_random(in.back(), -2, 2, 10 + i);
    }
    std::vector<ncnn::Mat> tops(1);
    ASSERT_EQ(layer->forward(in, tops, layer_options(2)), 0);
    ASSERT_TRUE(same(shape_of(tops[0]), ec.shape));

    for_each_coord(ec.shape, [&](int x, int y, int z, int q) {
        // Each operation starts from its neutral value, so the first input needs no special case.
        // With coefficients 0.5, -1, 2 and all inputs 1 the sum runs 0.5, -0.5, 1.5.
        double want = ec.op == 0 ? 1.0 : (ec.op == 1 ? 0.0 : -INFINITY);
        for (int i = 0; i < ec.inputs; i++)
        {
            double v = at(in[i], x, y, z, q);
            if (ec.op == 0)
                want *= v;
            else if (ec.op == 1)
                want += v * (ec.coeffs.empty() ? 1.0 : ec.coeffs[i]);
            else
                want = fmax(want, v);
        }
        // A fixed tolerance is enough because inputs lie within 2 of zero, so no result in the
        // listed cases exceeds 8 in size.
        ASSERT_NEAR(at(tops[0], x, y, z, q), want, 1e-5);
    });
    delete layer;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EltwiseTest,
    ::testing::Values(EltwiseCase{"prod_2", 0, {}, 2, {3, 5, 3, 1, 4}},
                      EltwiseCase{"prod_3_1d", 0, {}, 3, {1, 17, 1, 1, 1}},
                      EltwiseCase{"sum_2", 1, {}, 2, {3, 5, 3, 1, 4}},
                      EltwiseCase{"sum_4_4d", 1, {}, 4, {4, 3, 2, 3, 2}},
                      EltwiseCase{"sum_coeffs_2", 1, {0.2f, 1.f}, 2, {3, 5, 3, 1, 4}},
                      EltwiseCase{"sum_coeffs_3_2d", 1, {0.5f, -1.f, 2.f}, 3, {2, 6, 5, 1, 1}},
                      EltwiseCase{"max_2", 2, {}, 2, {3, 5, 3, 1, 4}},
                      EltwiseCase{"max_3_4d", 2, {}, 3, {4, 3, 2, 3, 2}}),
    [](const ::testing::TestParamInfo<EltwiseCase>& info) { return info.param.name; });

// The coefficients are loaded once and the inputs vary. The last call, with two matching inputs,
// must succeed, which shows that the earlier refusals come from the inputs and not from the
// parameters.
TEST(EltwiseErrors, InputsThatDoNotMatchAreRefused)
{
    ncnn::Layer* layer = ncnn::create_layer("Eltwise");
    ncnn::ParamDict pd;
    pd.set(0, 1);
    pd.set(1, vector_mat({1.f, 2.f}));
    ASSERT_EQ(layer->load_param(pd), 0);

    // flat holds 24 elements, as many as 4x3x2, so only a check of the rank can tell it from a.
    ncnn::Mat a(4, 3, 2), b(4, 3, 2), smaller(4, 3, 1), flat(24);
    a.fill(1.f);
    b.fill(1.f);
    smaller.fill(1.f);
    flat.fill(1.f);
    std::vector<ncnn::Mat> tops(1);
    EXPECT_EQ(layer->forward(std::vector<ncnn::Mat>{a}, tops, layer_options(1)), -1) << "one input";
    EXPECT_EQ(layer->forward(std::vector<ncnn::Mat>{a, smaller}, tops, layer_options(1)), -1) << "fewer channels";
    EXPECT_EQ(layer->forward(std::vector<ncnn::Mat>{a, flat}, tops, layer_options(1)), -1) << "other rank";
    EXPECT_EQ(layer->forward(std::vector<ncnn::Mat>{a, b, b}, tops, layer_options(1)), -1) << "two coefficients, three inputs";
    EXPECT_EQ(layer->forward(std::vector<ncnn::Mat>{a, b}, tops, layer_options(1)), 0);
    delete layer;
}

// ---- Reshape and Flatten ----------------------------------------------------

struct ReshapeCase
{
    std::string name;
    Shape in;
    // 0 keeps the input's size on that axis and -1 is worked out from the rest. zero_keeps_w
    // starts from 60 elements: w stays 5, c is 1, so h is 60 / 5 = 12. In to_4d, c is 48 / (3 * 2
    // * 2) = 4.
    int w, h, d, c; // -233 for unset
    Shape out;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const ReshapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReshapeTest : public ::testing::TestWithParam<ReshapeCase>
{
};

TEST_P(ReshapeTest, KeepsTheDenseOrder)
{
    const ReshapeCase& rc = GetParam();
    ncnn::Layer* layer = ncnn::create_layer("Reshape");
    ncnn::ParamDict pd;
    // Parameter ids for w, h, d and c, paired by index with vals. The id of d is 11, out of
    // sequence, because 2 belongs to c.
    const int ids[4] = {0, 1, 11, 2};
    const int vals[4] = {rc.w, rc.h, rc.d, rc.c};
    for (int i = 0; i < 4; i++)
    {
        // An unset size must be absent from the ParamDict, because which sizes are given decides
        // the rank of the output.
        if (vals[i] != -233)
            pd.set(ids[i], vals[i]);
    }
    ASSERT_EQ(layer->load_param(pd), 0);

    ncnn::Mat in = make(rc.in);
    fill_coords(in);
    ncnn::Mat out;
    ASSERT_EQ(layer->forward(in, out, layer_options(1)), 0);
    ASSERT_TRUE(same(shape_of(out), rc.out)) << describe(shape_of(out));
    // ncnn pads a 5x3 float plane from 15 to 16 slots. In padded_3d_to_1d, output element 15 must
    // therefore be the first of channel 1, not the padding slot that a flat copy of the storage
    // would bring along.
    EXPECT_EQ(dense(out), dense(in));
    delete layer;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReshapeTest,
    ::testing::Values(ReshapeCase{"padded_3d_to_1d", {3, 5, 3, 1, 2}, -1, -233, -233, -233, {1, 30, 1, 1, 1}},
                      ReshapeCase{"1d_to_padded_3d", {1, 30, 1, 1, 1}, 5, 3, -233, 2, {3, 5, 3, 1, 2}},
                      ReshapeCase{"3d_to_2d", {3, 4, 3, 1, 4}, 12, -1, -233, -233, {2, 12, 4, 1, 1}},
                      ReshapeCase{"3d_new_planes", {3, 4, 3, 1, 4}, 6, 4, -233, 2, {3, 6, 4, 1, 2}},
                      ReshapeCase{"3d_same_channels", {3, 5, 3, 1, 2}, 3, 5, -233, 2, {3, 3, 5, 1, 2}},
                      ReshapeCase{"infer_h", {3, 4, 6, 1, 2}, 8, -1, -233, 3, {3, 8, 2, 1, 3}},
                      ReshapeCase{"zero_keeps_w", {3, 5, 4, 1, 3}, 0, -1, -233, 1, {3, 5, 12, 1, 1}},
                      ReshapeCase{"to_4d", {3, 6, 4, 1, 2}, 3, 2, 2, -1, {4, 3, 2, 2, 4}},
                      ReshapeCase{"4d_to_3d", {4, 3, 2, 2, 4}, 6, 8, -233, 1, {3, 6, 8, 1, 1}},
                      // d given without c still stops at rank 2
                      ReshapeCase{"d_without_c_is_2d", {3, 4, 3, 1, 2}, 6, 4, 1, -233, {2, 6, 4, 1, 1}}),
    [](const ::testing::TestParamInfo<ReshapeCase>& info) { return info.param.name; });

TEST(ReshapeErrors, ShapesThatDoNotHoldTheElementsAreRefused)
{
    struct Bad
    {
        const char* what;
        int w, h, c;
        // -1 means the sizes do not suit the input, while giving no size at all is reported as
        // -100.
        int want;
    };
    // The input holds 24 elements. 5 * 4 is only 20, and 7 does not divide 24. -4 * -6 does make
    // 24, so the signs have to be checked and not just the product.
    const Bad bad[] = {
        {"too few", 5, 4, -233, -1},
        {"inexact -1", 7, -1, -233, -1},
        {"two -1", -1, -1, -233, -1},
        {"negative size", -4, -6, -233, -1},
        {"no size at all", -233, -233, -233, -100},
    };
    for (const Bad& b : bad)
    {
        ncnn::Layer* layer = ncnn::create_layer("Reshape");
        ncnn::ParamDict pd;
        if (b.w != -233)
            pd.set(0, b.w);
        if (b.h != -233)
            pd.set(1, b.h);
        if (b.c != -233)
            pd.set(2, b.c);
        // All rows load, even the one with no sizes. The element count is needed to refuse them,
        // so the error comes from forward.
        ASSERT_EQ(layer->load_param(pd), 0);
        ncnn::Mat in(4, 3, 2), out;
        in.fill(1.f);
        EXPECT_EQ(layer->forward(in, out, layer_options(1)), b.want) << b.what;
        delete layer;
    }
}

TEST(Flatten, DropsChannelPaddingInChannelMajorOrder)
{
    ncnn::Layer* layer = ncnn::create_layer("Flatten");
    // One layer handles all four ranks in turn, so it must not carry anything over from the
    // previous shape. The 4-D shape, for instance, becomes one row of 3 * 2 * 3 * 2 = 36.
    for (Shape s : {Shape{2, 6, 3, 1, 1}, Shape{3, 5, 3, 1, 4}, Shape{4, 3, 2, 3, 2}, Shape{1, 9, 1, 1, 1}})
    {
        ncnn::Mat in = make(s);
        fill_coords(in);
        ncnn::Mat out;
        ASSERT_EQ(layer->forward(in, out, layer_options(2)), 0) << describe(s);
        ASSERT_TRUE(same(shape_of(out), Shape{1, s.w * s.h * s.d * s.c, 1, 1, 1})) << describe(s);
        EXPECT_EQ(dense(out), dense(in)) << describe(s);
    }
    delete layer;
}

// ---- Permute ----------------------------------------------------------------

struct PermuteCase
{
    Shape in;
    // The layer's own number for the permutation, which is the position of axes in the tables of
    // permute_cases.
    int order;
    // Points at a string literal, so copies of the case stay valid after permute_cases returns.
    const char* axes; // the input axis that becomes output w, h, (d,) c
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const PermuteCase& c, std::ostream* os)
{
    *os << describe(c.in) << " order " << c.order << " (" << c.axes << ")";
}

// The index in each table is the order value passed to the layer, so moving an entry changes what
// is expected. The tables hold every arrangement of 2, 3 and 4 axes. The extents within a shape
// all differ, so a wrong axis already shows in the output shape.
std::vector<PermuteCase> permute_cases()
{
    const char* const two[] = {"wh", "hw"};
    const char* const three[] = {"whc", "hwc", "wch", "cwh", "hcw", "chw"};
    const char* const four[] = {"whdc", "hwdc", "wdhc", "dwhc", "hdwc", "dhwc", "whcd", "hwcd",
                                "wchd", "cwhd", "hcwd", "chwd", "wdch", "dwch", "wcdh", "cwdh",
                                "dcwh", "cdwh", "hdcw", "dhcw", "hcdw", "chdw", "dchw", "cdhw"};
    std::vector<PermuteCase> cases;
    for (int i = 0; i < 2; i++)
        cases.push_back({{2, 5, 3, 1, 1}, i, two[i]});
    for (int i = 0; i < 6; i++)
        cases.push_back({{3, 5, 4, 1, 3}, i, three[i]});
    for (int i = 0; i < 24; i++)
        cases.push_back({{4, 5, 4, 3, 2}, i, four[i]});
    return cases;
}

class PermuteTest : public ::testing::TestWithParam<PermuteCase>
{
};

// Builds the expected shape from the axis letters, then maps every output coordinate back to the
// input element it came from.
TEST_P(PermuteTest, MovesEachInputAxisWhereTheOrderNamesIt)
{
    const PermuteCase& pc = GetParam();
    ncnn::Layer* layer = ncnn::create_layer("Permute");
    ncnn::ParamDict pd;
    pd.set(0, pc.order);
    ASSERT_EQ(layer->load_param(pd), 0);

    ncnn::Mat in = make(pc.in);
    fill_coords(in);
    ncnn::Mat out;
    ASSERT_EQ(layer->forward(in, out, layer_options(3)), 0);

    // output axis i (w, h, then d and c as the rank has them) takes input axis axes[i]
    const int rank = pc.in.dims;
    // Row rank - 1 lists the storage axes that a tensor of that rank uses. Rank 3 skips slot 2,
    // because its third axis is c and not d.
    const int out_axis[4][4] = {{0}, {0, 1}, {0, 1, 3}, {0, 1, 2, 3}};
    auto input_axis = [](char a) { return a == 'w' ? 0 : a == 'h' ? 1 : a == 'd' ? 2 : 3; };

    Shape want = {rank, 1, 1, 1, 1};
    int* e[4] = {&want.w, &want.h, &want.d, &want.c};
    // For "cwh" on 5x4x3 (w, h, c), output w is the 3 channels, h is 5 and c is 4.
    for (int i = 0; i < rank; i++)
        *e[out_axis[rank - 1][i]] = extent(pc.in, input_axis(pc.axes[i]));
    ASSERT_TRUE(same(shape_of(out), want)) << describe(shape_of(out));

    for_each_coord(want, [&](int x, int y, int z, int q) {
        const int oc[4] = {x, y, z, q};
        // Axes the rank lacks stay 0. For "cwh", output (2, 1, 0, 3) reads input x 1, y 3, q 2,
        // which holds 1 + 30 + 2000 = 2031.
        int ic[4] = {0, 0, 0, 0};
        for (int i = 0; i < rank; i++)
            ic[input_axis(pc.axes[i])] = oc[out_axis[rank - 1][i]];
        ASSERT_EQ(at(out, x, y, z, q), at(in, ic[0], ic[1], ic[2], ic[3]));
    });
    delete layer;
}

INSTANTIATE_TEST_SUITE_P(Orders, PermuteTest, ::testing::ValuesIn(permute_cases()),
                         [](const ::testing::TestParamInfo<PermuteCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // text from PrintTo, with its spaces and brackets, cannot be used.
                             // Order 3 of rank 3 becomes 3d_3_cwh.
                             return std::to_string(info.param.in.dims) + "d_" + std::to_string(info.param.order) + "_" + info.param.axes;
                         });

TEST(PermuteErrors, OrderBeyondTheRankIsAnError)
{
    ncnn::Layer* layer = ncnn::create_layer("Permute");
    ncnn::ParamDict pd;
    // Order 6 is valid for a 4-D tensor, so loading accepts it. A 3-D input has only orders 0 to
    // 5, which forward finds out.
    pd.set(0, 6);
    ASSERT_EQ(layer->load_param(pd), 0);
    ncnn::Mat in(4, 3, 2), out;
    in.fill(1.f);
    EXPECT_EQ(layer->forward(in, out, layer_options(1)), -1);
    delete layer;
}

// ---- MemoryData -------------------------------------------------------------

TEST(MemoryData, OutermostGivenSizeSetsTheRank)
{
    struct Sizes
    {
        // 0 means not given. In the third row d is 0 but c is 2, so the result is 3-D and d is
        // skipped.
        int w, h, d, c;
        Shape out;
    };
    const Sizes table[] = {
        {9, 0, 0, 0, {1, 9, 1, 1, 1}},
        {5, 3, 0, 0, {2, 5, 3, 1, 1}},
        {4, 3, 0, 2, {3, 4, 3, 1, 2}},
        {3, 2, 2, 2, {4, 3, 2, 2, 2}},
    };
    for (const Sizes& s : table)
    {
        ncnn::Layer* layer = ncnn::create_layer("MemoryData");
        ncnn::ParamDict pd;
        pd.set(0, s.w);
        pd.set(1, s.h);
        pd.set(11, s.d);
        pd.set(2, s.c);
        ASSERT_EQ(layer->load_param(pd), 0);

        const int count = s.out.w * s.out.h * s.out.d * s.out.c;
        ncnn::Mat weights[1] = {ncnn::Mat(count)};
        // Multiples of one half are exact in float, so the values can be compared without a
        // tolerance.
        for (int i = 0; i < count; i++)
            weights[0][i] = (float)i * 0.5f;
        // Must follow load_param, because the sizes set there decide how many floats are read.
        ASSERT_EQ(layer->load_model(ncnn::ModelBinFromMatArray(weights)), 0);

        std::vector<ncnn::Mat> tops(1);
        // The layer is a source: it takes no inputs, and its output comes from the loaded weights
        // alone.
        ASSERT_EQ(layer->forward(std::vector<ncnn::Mat>(), tops, layer_options(1)), 0);
        ASSERT_TRUE(same(shape_of(tops[0]), s.out)) << describe(shape_of(tops[0]));
        std::vector<float> v = dense(tops[0]);
        for (int i = 0; i < count; i++)
            ASSERT_EQ(v[i], (float)i * 0.5f);

        // the output is a copy: writing it leaves the next run alone
        tops[0].fill(-1.f);
        // If the output shared the layer's storage, the fill above would turn the last value into
        // -1. For the row of 9 it must still be 8 * 0.5 = 4.
        std::vector<ncnn::Mat> again(1);
        ASSERT_EQ(layer->forward(std::vector<ncnn::Mat>(), again, layer_options(1)), 0);
        EXPECT_EQ(dense(again[0])[count - 1], (float)(count - 1) * 0.5f);
        delete layer;
    }
}

TEST(MemoryData, ShortWeightsFileFailsToLoad)
{
    FILE* fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    const float five[5] = {1, 2, 3, 4, 5};
    fwrite(five, sizeof(float), 5, fp);
    // Writing left the position at the end of the file, so without this the reader would find
    // nothing at all instead of five floats.
    rewind(fp);

    ncnn::Layer* layer = ncnn::create_layer("MemoryData");
    ncnn::ParamDict pd;
    // Asks for 9 floats where the file has 5, so the read ends early and load_model must report
    // -100.
    pd.set(0, 9);
    ASSERT_EQ(layer->load_param(pd), 0);
    ncnn::DataReaderFromStdio dr(fp);
    EXPECT_EQ(layer->load_model(ncnn::ModelBinFromDataReader(dr)), -100);
    // The reader uses fp without owning it, so the file is closed only after loading is over.
    fclose(fp);
    delete layer;
}

TEST(MemoryData, NegativeOrHugeSizesAreRefused)
{
    // Columns are w, h, d, c. The last two rows both come to 2^32 elements, which wraps to 0 in
    // 32-bit arithmetic, so a check made on such a product would miss them. The refusal is
    // expected from load_param, before any storage is requested.
    const int bad[][4] = {{-1, 0, 0, 0}, {4, -3, 0, 0}, {65536, 65536, 0, 0}, {1024, 1024, 1024, 4}};
    for (const int* s : bad)
    {
        ncnn::Layer* layer = ncnn::create_layer("MemoryData");
        ncnn::ParamDict pd;
        pd.set(0, s[0]);
        pd.set(1, s[1]);
        pd.set(11, s[2]);
        pd.set(2, s[3]);
        EXPECT_EQ(layer->load_param(pd), -1) << s[0] << " " << s[1] << " " << s[2] << " " << s[3];
        delete layer;
    }
}

// ---- Split, Noop, Input -----------------------------------------------------

TEST(Split, EveryTopSharesTheInput)
{
    ncnn::Layer* layer = ncnn::create_layer("Split");
    ncnn::Mat in(5, 4, 3);
    in.fill(2.f);
    std::vector<ncnn::Mat> tops(3);
    // The braces build a temporary vector with its own reference to the input. It is gone when
    // this statement ends, so it does not add to the owner count checked below.
    ASSERT_EQ(layer->forward(std::vector<ncnn::Mat>{in}, tops, layer_options(1)), 0);
    for (const ncnn::Mat& t : tops)
    {
        EXPECT_EQ(t.data, in.data);
        EXPECT_TRUE(same(shape_of(t), shape_of(in)));
    }
    // the storage now has four owners
    EXPECT_EQ(*in.refcount, 4);
    delete layer;
}

TEST(NoopAndInput, LeaveTheirBlobsUntouched)
{
    ncnn::Mat a(5, 4, 3), b(7);
    fill_coords(a);
    fill_coords(b);
    // These are copies of the values, taken before the layers run. The blobs below share storage
    // with a and b, so comparing against a or b afterwards would miss a write made in place.
    std::vector<float> a0 = dense(a), b0 = dense(b);

    ncnn::Layer* noop = ncnn::create_layer("Noop");
    std::vector<ncnn::Mat> blobs = {a, b};
    ASSERT_EQ(noop->forward_inplace(blobs, layer_options(1)), 0);
    // An equal pointer shows that the tensor was not replaced, and the comparison of values after
    // it shows that the shared storage was not written.
    EXPECT_EQ(blobs[0].data, a.data);
    EXPECT_EQ(blobs[1].data, b.data);
    EXPECT_EQ(dense(blobs[0]), a0);
    EXPECT_EQ(dense(blobs[1]), b0);
    delete noop;

    ncnn::Layer* input = ncnn::create_layer("Input");
    ncnn::ParamDict pd;
    // The declared size matches a, which is 5x4x3.
    pd.set(0, 5);
    pd.set(1, 4);
    pd.set(2, 3);
    ASSERT_EQ(input->load_param(pd), 0);
    ncnn::Mat m = a;
    ASSERT_EQ(input->forward_inplace(m, layer_options(1)), 0);
    EXPECT_EQ(m.data, a.data);
    EXPECT_EQ(dense(m), a0);
    delete input;
}

// Outputs come from opt.blob_allocator, and its refusal is reported as -100.
TEST(Allocation, OutputsComeFromTheBlobAllocator)
{
    struct Use
    {
        const char* type;
        // Pairs of parameter id and integer value. The sizes for Slice are an array, which does
        // not fit here, so the loop adds them separately.
        std::vector<std::pair<int, int> > params;
        int inputs;
        int outputs;
    };
    // Apart from the allocator each row must be valid for the 4x3x6 input, or the layer would stop
    // on another error first. Reshape asks for 9 * 2 * 4 = 72 elements, the same as 4 * 3 * 6.
    const Use uses[] = {
        {"Slice", {{1, 0}}, 1, 2},
        {"Eltwise", {{0, 1}}, 2, 1},
        {"Flatten", {}, 1, 1},
        {"Permute", {{0, 1}}, 1, 1},
        // new planes, so the data has to move
        {"Reshape", {{0, 9}, {1, 2}, {2, 4}}, 1, 1},
        {"MemoryData", {{0, 4}}, 0, 1},
        {"Softmax", {}, 1, 1},
        {"UnaryOp", {{0, 7}}, 1, 1},
    };
    for (const Use& u : uses)
    {
        ncnn::Layer* layer = ncnn::create_layer(u.type);
        ncnn::ParamDict pd;
        for (const std::pair<int, int>& p : u.params)
            pd.set(p.first, p.second);
        if (std::string(u.type) == "Slice")
            pd.set(0, int_array({2, -233}));
        ASSERT_EQ(layer->load_param(pd), 0) << u.type;
        ncnn::Mat weights[1] = {ncnn::Mat(4)};
        weights[0].fill(1.f);
        // Called for every type to keep the loop uniform. The four floats are there for
        // MemoryData, whose w is 4.
        ASSERT_EQ(layer->load_model(ncnn::ModelBinFromMatArray(weights)), 0) << u.type;

        // Made anew for each type, so the request count belongs to this layer alone.
        support::RefusingAllocator refusing;
        ncnn::Option opt = layer_options(2);
        opt.blob_allocator = &refusing;

        // Created without the refusing allocator, so the only allocations that can fail are those
        // of the layer.
        ncnn::Mat in(4, 3, 6);
        in.fill(0.5f);
        int ret;
        if (layer->one_blob_only)
        {
            // Softmax can work in place, but this call asks for a separate output, so it still has
            // to allocate.
            ncnn::Mat out;
            ret = layer->forward(in, out, opt);
        }
        else
        {
            // MemoryData has no inputs and gets an empty vector. The two inputs of Eltwise are the
            // same tensor, which is enough here because no values are compared.
            std::vector<ncnn::Mat> bottoms(u.inputs, in), tops(u.outputs);
            ret = layer->forward(bottoms, tops, opt);
        }
        EXPECT_EQ(ret, -100) << u.type;
        // The code -100 is also used for other failures, such as a Reshape without sizes. A
        // counted request shows that the allocator was really asked.
        EXPECT_GT(refusing.requests, 0) << u.type;
        delete layer;
    }
}

// Net chooses single-tensor or vector calls, and in-place or copying, from these.
TEST(StructuralFlags, AsNetExpectsThem)
{
    struct Flags
    {
        const char* type;
        bool one_blob_only;
        bool support_inplace;
    };
    // The flags must agree with the calls made in the tests above: Noop is run in place on a
    // vector, Input in place on one tensor, and Slice through vectors into new outputs.
    const Flags table[] = {
        {"Softmax", true, true},
        {"Slice", false, false},
        {"Eltwise", false, false},
        {"Reshape", true, false},
        {"Flatten", true, false},
        {"Permute", true, false},
        {"MemoryData", false, false},
        {"Split", false, false},
        {"Input", true, true},
        {"Noop", false, true},
    };
    for (const Flags& f : table)
    {
        ncnn::Layer* layer = ncnn::create_layer(f.type);
        // create_layer gives null for a type that is not registered, and stopping here keeps the
        // lines below from reading through it.
        ASSERT_NE(layer, nullptr) << f.type;
        EXPECT_EQ(layer->one_blob_only, f.one_blob_only) << f.type;
        EXPECT_EQ(layer->support_inplace, f.support_inplace) << f.type;
        // With this flag false, Net unpacks tensors before calling the layer, so these layers only
        // have to handle one value per element.
        EXPECT_FALSE(layer->support_packing) << f.type;
        delete layer;
    }
}

} // namespace
