// ReLU, Clip, Scale and Concat against plain loops over logical indices, on
// shapes whose channel planes are padded (so a layer that ignores the channel
// step reads or writes the wrong elements).
#include <gtest/gtest.h>

#include <float.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "layer.h"
#include "layer_runner.h"
#include "mat.h"
#include "modelbin.h"
#include "option.h"
#include "paramdict.h"
#include "tensor_helpers.h"

namespace {

using support::at;
using support::layer_options;
using support::vector_mat;

// [w], [w,h], [w,h,c] or [w,h,d,c]
typedef std::vector<int> Shape;

// The range reaches both sides of 0 and of the clip bounds -0.5 and 0.25, so the activation tests
// draw from each branch.
ncnn::Mat random_mat(const Shape& s, unsigned seed)
{
    return support::uniform_mat(s, seed, -2.f, 2.f);
}

// Used for scales and biases; negative values are included, so signs are tested too.
std::vector<float> random_values(int n, unsigned seed)
{
    return support::uniform_values(n, seed, -1.5f, 1.5f);
}

// Joins the sizes with an x, so {9, 7, 4} becomes 9x7x4, which googletest accepts within a test
// name.
std::string shape_name(const Shape& s)
{
    std::string name;
    for (size_t i = 0; i < s.size(); i++)
        name += (i ? "x" : "") + std::to_string(s[i]);
    return name;
}

// the weight arrays as a list; an empty one loads no weights
std::unique_ptr<ncnn::Layer> make_layer(const char* type, const ncnn::ParamDict& pd, const std::vector<ncnn::Mat>& weights, const ncnn::Option& opt)
{
    return support::make_layer(type, pd, weights.empty() ? nullptr : weights.data(), opt);
}

// One shape for each rank. Planes of the last two hold 63 and 30 floats. ncnn rounds the channel
// step up to 16 bytes, or four floats, giving steps of 64 and 32, so their channels end in
// padding.
const Shape element_shapes[] = {{31}, {7, 5}, {9, 7, 4}, {3, 2, 5, 3}};

// ---- ReLU and Clip: one input, in place

struct ActivationCase
{
    std::string name;
    const char* type;
    // For ReLU this is the slope of negative inputs and p1 goes unused; for Clip the two are the
    // lower and upper bound.
    float p0;
    float p1;
    Shape shape;
    // false: the layer's defaults, which p0 and p1 then restate
    bool set_params = true;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const ActivationCase& c, std::ostream* os)
{
    *os << c.name;
}

// Computes the expected value for one element, from the case's numbers and not from the layer's
// parameters.
float activation_reference(const ActivationCase& c, float x)
{
    // The type is a C string, so it is wrapped to compare the text and not the pointer. With a
    // slope of 0 a negative x gives -0.0, which still compares equal to 0.0.
    if (std::string(c.type) == "ReLU")
        return x < 0.f ? x * c.p0 : x;
    float v = x < c.p0 ? c.p0 : x;
    return v > c.p1 ? c.p1 : v;
}

// Three variants for each shape, plus one Clip that runs on its defaults. The shape is part of the
// name to keep the names unique.
std::vector<ActivationCase> activation_cases()
{
    std::vector<ActivationCase> cases;
    for (const Shape& s : element_shapes)
    {
        cases.push_back({"relu_" + shape_name(s), "ReLU", 0.f, 0.f, s});
        cases.push_back({"leaky0_2_" + shape_name(s), "ReLU", 0.2f, 0.f, s});
        cases.push_back({"clip_" + shape_name(s), "Clip", -0.5f, 0.25f, s});
    }
    // the default range lets everything through
    cases.push_back({"clip_default", "Clip", -FLT_MAX, FLT_MAX, {9, 7, 4}, false});
    return cases;
}

class InPlaceActivation : public ::testing::TestWithParam<ActivationCase>
{
};

TEST_P(InPlaceActivation, MatchesReferenceAndLeavesPaddingAlone)
{
    const ActivationCase& c = GetParam();
    ncnn::ParamDict pd;
    // Left unset, the parameters fall back to the layer's own defaults, and the reference then
    // checks those against p0 and p1.
    if (c.set_params)
    {
        pd.set(0, c.p0);
        if (std::string(c.type) == "Clip")
            pd.set(1, c.p1);
    }
    ncnn::Option opt = layer_options(4);
    std::unique_ptr<ncnn::Layer> layer = make_layer(c.type, pd, {}, opt);
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->one_blob_only);
    EXPECT_TRUE(layer->support_inplace);

    // The input stays untouched as the source of the reference values. The padding check at the
    // end needs the clone to carry over the 1000.f behind each plane along with the elements.
    const ncnn::Mat input = random_mat(c.shape, 7);
    ncnn::Mat m = input.clone();
    ASSERT_EQ(layer->forward_inplace(m, opt), 0);
    for (int q = 0; q < m.c; q++)
        for (int z = 0; z < m.d; z++)
            for (int y = 0; y < m.h; y++)
                for (int x = 0; x < m.w; x++)
                    ASSERT_EQ(at(m, x, y, z, q), activation_reference(c, at(input, x, y, z, q))) << x << "," << y << "," << z << "," << q;

    // channel padding keeps its marker
    size_t plane = (size_t)m.w * m.h * m.d;
    // For 9x7x4 this looks at float 63 of each 64-float channel; where the step equals the plane
    // there is nothing to look at. ReLU leaves 1000 unchanged anyway, so it is a Clip with upper
    // bound 0.25 that would reveal a loop running into the padding.
    for (int q = 0; q < m.c; q++)
        for (size_t i = plane; i < m.cstep; i++)
            EXPECT_EQ(((float*)m.data)[m.cstep * q + i], 1000.f);
}

INSTANTIATE_TEST_SUITE_P(Table, InPlaceActivation, ::testing::ValuesIn(activation_cases()),
                         [](const ::testing::TestParamInfo<ActivationCase>& info) { return info.param.name; });

// ---- Scale

struct ScaleCase
{
    std::string name;
    Shape shape;
    bool bias;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const ScaleCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<ScaleCase> scale_cases()
{
    std::vector<ScaleCase> cases;
    for (const Shape& s : element_shapes)
    {
        cases.push_back({shape_name(s) + "_bias", s, true});
        cases.push_back({shape_name(s), s, false});
    }
    return cases;
}

// one scale per element (1-D), per row (2-D) or per channel
int scale_group(const ncnn::Mat& m, int x, int y, int q)
{
    // z is not needed, because all depth slices of a channel share one scale.
    return m.dims == 1 ? x : m.dims == 2 ? y : q;
}

// Must agree with scale_group: one entry for each index it can return. The channel count comes
// last in a 3-D or 4-D shape, so {3, 2, 5, 3} needs 3.
int scale_count(const Shape& s)
{
    return s.size() == 1 ? s[0] : s.size() == 2 ? s[1] : s.back();
}

// An empty b means no bias. The input passed here must hold the values from before scaling. With
// scales of 1 and no bias, the same helper checks that a tensor was left unchanged.
void expect_scaled(const ncnn::Mat& out, const ncnn::Mat& in, const std::vector<float>& s, const std::vector<float>& b)
{
    ASSERT_EQ(out.dims, in.dims);
    ASSERT_EQ(out.w, in.w);
    ASSERT_EQ(out.h, in.h);
    ASSERT_EQ(out.d, in.d);
    ASSERT_EQ(out.c, in.c);
    for (int q = 0; q < in.c; q++)
        for (int z = 0; z < in.d; z++)
            for (int y = 0; y < in.h; y++)
                for (int x = 0; x < in.w; x++)
                {
                    int g = scale_group(in, x, y, q);
                    float expected = at(in, x, y, z, q) * s[g] + (b.empty() ? 0.f : b[g]);
                    // A multiply and add may round differently when fused, so a small gap is
                    // allowed. Results stay within 2 * 1.5 + 1.5 = 4.5, where neighbouring floats
                    // are about 4.8e-7 apart, so 1e-6 is roughly two steps.
                    ASSERT_NEAR(at(out, x, y, z, q), expected, 1e-6f) << x << "," << y << "," << z << "," << q;
                }
}

class ScaleLayer : public ::testing::TestWithParam<ScaleCase>
{
};

TEST_P(ScaleLayer, SingleTensorForwardMatchesReference)
{
    const ScaleCase& c = GetParam();
    const int n = scale_count(c.shape);
    std::vector<float> s = random_values(n, 11);
    std::vector<float> b = c.bias ? random_values(n, 12) : std::vector<float>();

    ncnn::ParamDict pd;
    pd.set(0, n);
    pd.set(1, c.bias ? 1 : 0);
    // The order is fixed: the layer loads the scales first and then the biases, the latter only if
    // id 1 is set.
    std::vector<ncnn::Mat> weights = {vector_mat(s)};
    if (c.bias)
        weights.push_back(vector_mat(b));
    ncnn::Option opt = layer_options(4);
    std::unique_ptr<ncnn::Layer> layer = make_layer("Scale", pd, weights, opt);
    ASSERT_TRUE(layer);

    const ncnn::Mat input = random_mat(c.shape, 13);
    // Being const does not protect the elements, since a plain Mat copy shares them. This deep
    // copy records what the input held.
    const ncnn::Mat kept = input.clone();
    ncnn::Mat out;
    ASSERT_EQ(layer->forward(input, out, opt), 0);
    expect_scaled(out, kept, s, b);
    expect_scaled(input, kept, std::vector<float>(n, 1.f), {});

    // A clone again, because scaling a plain copy in place would overwrite the input.
    ncnn::Mat inplace = input.clone();
    ASSERT_EQ(layer->forward_inplace(inplace, opt), 0);
    expect_scaled(inplace, kept, s, b);
}

INSTANTIATE_TEST_SUITE_P(Table, ScaleLayer, ::testing::ValuesIn(scale_cases()),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) { return info.param.name; });

TEST(ScaleLayer, SameTensorAsInputAndOutputLeavesOtherHoldersTheOldValues)
{
    std::vector<float> s = random_values(4, 21);
    ncnn::ParamDict pd;
    pd.set(0, 4);
    ncnn::Option opt = layer_options(4);
    std::unique_ptr<ncnn::Layer> layer = make_layer("Scale", pd, {vector_mat(s)}, opt);
    ASSERT_TRUE(layer);

    ncnn::Mat x = random_mat({9, 7, 4}, 22);
    const ncnn::Mat before = x.clone();
    // Shares its memory with x through the reference count, standing for another user of the same
    // tensor.
    ncnn::Mat holder = x;
    ASSERT_EQ(layer->forward(x, x, opt), 0);

    // Passing x as both input and output must move x to new memory. Had the layer written into the
    // shared buffer, holder would have changed too.
    EXPECT_NE(x.data, holder.data);
    expect_scaled(holder, before, std::vector<float>(4, 1.f), {});
    expect_scaled(x, before, s, {});
}

TEST(ScaleLayer, ScalesFromSecondInput)
{
    ncnn::ParamDict pd;
    // A count of -233 means that the scales arrive as the second input, so no weights are passed
    // to the layer.
    pd.set(0, -233);
    ncnn::Option opt = layer_options(4);
    std::unique_ptr<ncnn::Layer> layer = make_layer("Scale", pd, {}, opt);
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->one_blob_only);

    std::vector<float> s = random_values(3, 31);
    const ncnn::Mat input = random_mat({5, 3, 3}, 32);
    const ncnn::Mat kept = input.clone();
    std::vector<ncnn::Mat> tops(1);
    ASSERT_EQ(layer->forward({input, vector_mat(s)}, tops, opt), 0);
    expect_scaled(tops[0], kept, s, {});
    // The list overload writes to its own output and must leave the first input as it was.
    expect_scaled(input, kept, std::vector<float>(3, 1.f), {});

    // as a network runs it: in place on the first input
    std::vector<ncnn::Mat> blobs = {input.clone(), vector_mat(s)};
    ASSERT_EQ(layer->forward_inplace(blobs, opt), 0);
    expect_scaled(blobs[0], kept, s, {});
}

TEST(ScaleLayer, RefusesFewerScalesThanChannels)
{
    ncnn::ParamDict pd;
    pd.set(0, 3);
    ncnn::Option opt = layer_options(1);
    std::unique_ptr<ncnn::Layer> layer = make_layer("Scale", pd, {vector_mat(random_values(3, 41))}, opt);
    ASSERT_TRUE(layer);
    ncnn::Mat out;
    // Three scales cannot cover four channels, so nothing may be computed.
    EXPECT_EQ(layer->forward(random_mat({5, 5, 4}, 42), out, opt), -1);
}

// ---- Concat

struct ConcatCase
{
    std::string name;
    // Counted from the outermost axis: for a 3-D tensor 0 is the channels, 1 the height and 2 the
    // width. Negative values count back from the end, so -1 is the width.
    int axis;
    // Sizes may differ only along the axis, and the inputs are joined in the order given here.
    std::vector<Shape> inputs;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const ConcatCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<ConcatCase> concat_cases()
{
    return {
        {"d1", 0, {{5}, {7}, {2}}},
        {"d2_h", 0, {{6, 3}, {6, 4}}},
        {"d2_w", 1, {{6, 3}, {2, 3}, {1, 3}}},
        {"d2_w_negative", -1, {{6, 3}, {2, 3}}},
        {"d3_c", 0, {{5, 3, 3}, {5, 3, 1}, {5, 3, 4}}},
        {"d3_c_negative", -3, {{5, 3, 2}, {5, 3, 3}}},
        {"d3_h", 1, {{5, 4, 3}, {5, 2, 3}}},
        {"d3_w", 2, {{5, 4, 3}, {3, 4, 3}}},
        {"d3_w_negative", -1, {{5, 4, 3}, {2, 4, 3}}},
        {"d4_c", 0, {{3, 2, 1, 2}, {3, 2, 1, 3}}},
        {"d4_d", 1, {{3, 2, 2, 3}, {3, 2, 1, 3}}},
        {"d4_h", 2, {{3, 2, 2, 3}, {3, 3, 2, 3}}},
        {"d4_w", 3, {{3, 2, 2, 3}, {1, 2, 2, 3}}},
        {"single_input", 0, {{5, 3, 3}}},
    };
}

class ConcatLayer : public ::testing::TestWithParam<ConcatCase>
{
};

TEST_P(ConcatLayer, MatchesReference)
{
    const ConcatCase& c = GetParam();
    std::vector<ncnn::Mat> inputs;
    // A different seed for each input makes swapped or repeated inputs visible.
    for (size_t i = 0; i < c.inputs.size(); i++)
        inputs.push_back(random_mat(c.inputs[i], 50 + (unsigned)i));

    ncnn::ParamDict pd;
    pd.set(0, c.axis);
    ncnn::Option opt = layer_options(4);
    std::unique_ptr<ncnn::Layer> layer = make_layer("Concat", pd, {}, opt);
    ASSERT_TRUE(layer);
    std::vector<ncnn::Mat> tops(1);
    ASSERT_EQ(layer->forward(inputs, tops, opt), 0);
    const ncnn::Mat& out = tops[0];

    // the axis as a position in [w, h, d, c] order
    const int dims = (int)c.inputs[0].size();
    // For d3_c_negative, 3 + -3 = 0, the channels.
    const int positive = c.axis < 0 ? dims + c.axis : c.axis;
    // One row for each rank, with the axis as the column. The 3-D row skips 2 because such a
    // tensor has no depth, so axis 1 of d3_h gives 1 while axis 1 of d4_d gives 2.
    const int outer_first[4][4] = {{0}, {1, 0}, {3, 1, 0}, {3, 2, 1, 0}};
    const int coord = outer_first[dims - 1][positive];

    ASSERT_EQ(out.dims, dims);
    // How far along the joined axis the earlier inputs reach.
    int offset = 0;
    for (const ncnn::Mat& in : inputs)
    {
        int idx[4];
        for (int q = 0; q < in.c; q++)
            for (int z = 0; z < in.d; z++)
                for (int y = 0; y < in.h; y++)
                    for (int x = 0; x < in.w; x++)
                    {
                        idx[0] = x;
                        idx[1] = y;
                        idx[2] = z;
                        idx[3] = q;
                        // Only the joined coordinate moves. In d3_h the first input is 4 high, so
                        // row 1 of the second is expected at row 5.
                        idx[coord] += offset;
                        ASSERT_EQ(at(out, idx[0], idx[1], idx[2], idx[3]), at(in, x, y, z, q));
                    }
        const int sizes[4] = {in.w, in.h, in.d, in.c};
        offset += sizes[coord];
    }
    const int out_sizes[4] = {out.w, out.h, out.d, out.c};
    // By now offset is the sum of all input sizes along the axis, 4 + 2 = 6 for d3_h.
    EXPECT_EQ(out_sizes[coord], offset);
}

INSTANTIATE_TEST_SUITE_P(Table, ConcatLayer, ::testing::ValuesIn(concat_cases()),
                         [](const ::testing::TestParamInfo<ConcatCase>& info) { return info.param.name; });

TEST(ConcatLayer, RefusesInputsThatDifferOffTheAxis)
{
    ncnn::ParamDict pd;
    pd.set(0, 0);
    ncnn::Option opt = layer_options(1);
    std::unique_ptr<ncnn::Layer> layer = make_layer("Concat", pd, {}, opt);
    ASSERT_TRUE(layer);
    std::vector<ncnn::Mat> tops(1);
    // Axis 0 joins channels, so the heights 4 and 3 would have to match.
    EXPECT_EQ(layer->forward({random_mat({5, 4, 3}, 1), random_mat({5, 3, 3}, 2)}, tops, opt), -1);
    // Both tensors hold 60 elements (5 * 4 * 3 and 20 * 3), so the total does not tell them apart
    // and the layer has to compare the shapes.
    EXPECT_EQ(layer->forward({random_mat({5, 4, 3}, 1), random_mat({20, 3}, 2)}, tops, opt), -1);
}

} // namespace
