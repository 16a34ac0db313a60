// Convolution: both variants against a double-precision loop nest written
// here, the recorded ncnn cases, and the layer's contract around the
// arithmetic (weight stream, the 1-D form, dynamic weights, failures).
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "conformance.h"
#include "datareader.h"
#include "layer.h"
#include "layer_runner.h"
#include "modelbin.h"
#include "paramdict.h"
#include "reference_activation.h"
#include "tensor_compare.h"
#include "tensor_helpers.h"
#include "test_allocators.h"

namespace {

using support::lcg_mat;

// Selects which implementation make_layer creates. Most tests run both, so that each is held to
// the same reference rather than to the other.
enum Variant
{
    NAIVE,
    X86
};

const char* variant_name(Variant v)
{
    return v == NAIVE ? "naive" : "x86";
}

void PrintTo(Variant v, std::ostream* os)
{
    *os << variant_name(v);
}

ncnn::Layer* make_layer(Variant v)
{
    // The caller owns the returned layer and must delete it; finish_run does so for the tests that
    // go through it.
    return v == NAIVE ? ncnn::create_layer_naive("Convolution") : ncnn::create_layer("Convolution");
}

// values in [-scale, scale) from a fixed seed
ncnn::Mat random_vector(int n, uint64_t seed, float scale)
{
    ncnn::Mat m = lcg_mat(n, 0, 0, seed);
    for (int i = 0; i < n; i++)
        m[i] *= scale;
    return m;
}

// The cases fill this by position, so changing the order of the fields would change their meaning
// without a compile error. Pads of -233 and -234 are not sizes but requests for automatic "same"
// padding, which convolve_double resolves.
struct Geometry
{
    int kernel_w, kernel_h;
    int dilation_w, dilation_h;
    int stride_w, stride_h;
    int pad_left, pad_right, pad_top, pad_bottom;
    float pad_value;
};

struct ConvCase
{
    // The name matters beyond display: a name that begins with "wino" gets the looser tolerance in
    // MatchesDoubleReference.
    const char* name;
    int w, h, inch, outch;
    Geometry g;
    bool bias;
    int act;
    // Their meaning depends on act: the slope for 2, the lower and upper bound for 3, the two
    // coefficients for 6. Other activations ignore them, and make_params leaves them out.
    float a0, a1;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const ConvCase& c, std::ostream* os)
{
    *os << c.name;
}

// 3x3, stride 1, pad 1 and 5x5 pad 2 in the short form
Geometry k3p1()
{
    return {3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 0.f};
}

Geometry geometry(int kw, int kh, int dw, int dh, int sw, int sh, int pl, int pr, int pt, int pb, float pv = 0.f)
{
    return {kw, kh, dw, dh, sw, sh, pl, pr, pt, pb, pv};
}

// The product path runs below 16x16 outputs and for every kernel that is not
// 3x3 stride 1; Winograd from 16x16 on with at least 16 channels each way.
const ConvCase conv_cases[] = {
    {"k3_p1_c3_o4_odd", 9, 7, 3, 4, k3p1(), true, 0, 0, 0},
    {"k3_p1_c16_o16_product", 15, 13, 16, 16, k3p1(), true, 0, 0, 0},
    {"k3_p1_c40_o13_two_k_blocks", 11, 9, 40, 13, k3p1(), true, 1, 0, 0},
    {"k3_p1_c32_o100_split_outputs", 6, 5, 32, 100, k3p1(), false, 0, 0, 0},
    {"k3_p0_c4_o5_in3x3", 3, 3, 4, 5, geometry(3, 3, 1, 1, 1, 1, 0, 0, 0, 0), true, 0, 0, 0},
    {"k3_asym_pad_value", 10, 9, 5, 6, geometry(3, 3, 1, 1, 1, 1, 2, 0, 1, 3, 0.5f), true, 0, 0, 0},
    {"k3_s2_c16_o16_odd", 17, 15, 16, 16, geometry(3, 3, 1, 1, 2, 2, 1, 1, 1, 1), true, 0, 0, 0},
    {"k3_s2_same_upper_even", 16, 12, 16, 16, geometry(3, 3, 1, 1, 2, 2, -233, -233, -233, -233), true, 0, 0, 0},
    {"k3_s2_same_lower_even", 16, 12, 16, 16, geometry(3, 3, 1, 1, 2, 2, -234, -234, -234, -234), true, 0, 0, 0},
    {"k3_d2_c16_o16", 19, 17, 16, 16, geometry(3, 3, 2, 2, 1, 1, 2, 2, 2, 2), true, 0, 0, 0},
    {"k3_d2x1_s1x2", 13, 11, 6, 7, geometry(3, 3, 2, 1, 1, 2, 0, 0, 0, 0), true, 0, 0, 0},
    {"k1_c32_o3", 23, 21, 32, 3, geometry(1, 1, 1, 1, 1, 1, 0, 0, 0, 0), true, 0, 0, 0},
    {"k1_c16_o7_s2_nobias", 15, 9, 16, 7, geometry(1, 1, 1, 1, 2, 2, 0, 0, 0, 0), false, 0, 0, 0},
    {"k5_p2_c16_o16", 12, 10, 16, 16, geometry(5, 5, 1, 1, 1, 1, 2, 2, 2, 2), true, 0, 0, 0},
    {"k5_same_upper_c7_o3", 11, 9, 7, 3, geometry(5, 5, 1, 1, 1, 1, -233, -233, -233, -233), true, 0, 0, 0},
    {"k3x1_c16_o9", 14, 6, 16, 9, geometry(3, 1, 1, 1, 1, 1, 1, 1, 0, 0), true, 0, 0, 0},
    {"k1x5_pad_tb", 9, 12, 4, 3, geometry(1, 5, 1, 1, 1, 1, 0, 0, 2, 2), true, 0, 0, 0},
    {"k2_same_lower", 9, 7, 3, 4, geometry(2, 2, 1, 1, 1, 1, -234, -234, -234, -234), true, 0, 0, 0},
    {"wino_c16_o16", 16, 16, 16, 16, k3p1(), true, 0, 0, 0},
    {"wino_c17_o23_odd", 41, 23, 17, 23, k3p1(), true, 0, 0, 0},
    {"wino_c24_o40_many_tiles", 70, 37, 24, 40, k3p1(), true, 2, 0.2f, 0},
    {"wino_asym_pad_value", 30, 20, 16, 16, geometry(3, 3, 1, 1, 1, 1, 2, 0, 1, 3, -1.25f), true, 0, 0, 0},
    {"wino_no_pad", 27, 25, 16, 18, geometry(3, 3, 1, 1, 1, 1, 0, 0, 0, 0), false, 0, 0, 0},
    {"wino_same_upper", 25, 19, 16, 16, geometry(3, 3, 1, 1, 1, 1, -233, -233, -233, -233, 0.75f), true, 0, 0, 0},
    {"wino_relu_nobias", 20, 18, 16, 16, k3p1(), false, 1, 0, 0},
    {"wino_clip", 20, 18, 16, 16, k3p1(), true, 3, -0.3f, 0.4f},
    {"wino_sigmoid", 20, 18, 16, 16, k3p1(), true, 4, 0, 0},
    {"wino_mish", 20, 18, 16, 16, k3p1(), true, 5, 0, 0},
    {"wino_hardswish", 20, 18, 16, 16, k3p1(), true, 6, 0.2f, 0.5f},
    {"product_leaky", 9, 8, 16, 16, k3p1(), true, 2, 0.1f, 0},
    {"product_sigmoid", 9, 8, 16, 16, k3p1(), true, 4, 0, 0},
    {"product_hardswish", 9, 8, 16, 16, k3p1(), true, 6, 0.2f, 0.5f},
};

struct Built
{
    // Flat, ordered by output channel, input channel, kernel row and kernel column. The bias
    // beside it stays an empty Mat when the case has none.
    ncnn::Mat weight;
    ncnn::Mat bias;
};

Built make_weights(const ConvCase& c)
{
    Built b;
    // Dividing by the square root of the number of terms keeps the sums at a similar size whatever
    // the channel count. For 16 inputs and a 3x3 kernel, fan_in is 144 and the weights lie within
    // 1/12 of zero.
    const int fan_in = c.inch * c.g.kernel_w * c.g.kernel_h;
    b.weight = random_vector(c.outch * fan_in, 101, 1.f / sqrtf((float)fan_in));
    if (c.bias)
        b.bias = random_vector(c.outch, 202, 0.5f);
    return b;
}

ncnn::ParamDict make_params(const ConvCase& c)
{
    ncnn::ParamDict pd;
    pd.set(0, c.outch);
    pd.set(1, c.g.kernel_w);
    pd.set(11, c.g.kernel_h);
    pd.set(2, c.g.dilation_w);
    pd.set(12, c.g.dilation_h);
    pd.set(3, c.g.stride_w);
    pd.set(13, c.g.stride_h);
    // The ids of the four pads do not follow the order of the sides: left is 4, right 15, top 14
    // and bottom 16. Mixing them up shows only in cases with asymmetric padding.
    pd.set(4, c.g.pad_left);
    pd.set(15, c.g.pad_right);
    pd.set(14, c.g.pad_top);
    pd.set(16, c.g.pad_bottom);
    pd.set(18, c.g.pad_value);
    pd.set(5, c.bias ? 1 : 0);
    // This is the total weight count, from which the number of input channels follows: 2304
    // weights with 16 outputs and a 3x3 kernel mean 2304 / 16 / 9 = 16 inputs.
    pd.set(6, c.outch * c.inch * c.g.kernel_w * c.g.kernel_h);
    pd.set(9, c.act);
    // Only these activations take parameters. Two values are always passed, the second being 0 for
    // the leaky slope.
    if (c.act == 2 || c.act == 3 || c.act == 6)
    {
        ncnn::Mat ap(2);
        ap[0] = c.a0;
        ap[1] = c.a1;
        pd.set(10, ap);
    }
    return pd;
}

// Output in double, and per element the sum of |terms| that bounds its
// rounding error.
struct Expected
{
    // Both vectors below are indexed as p * outw * outh + y * outw + x, without gaps between
    // channels.
    int outw = 0, outh = 0;
    std::vector<double> value;
    std::vector<double> magnitude;
};

double activate(double v, const ConvCase& c)
{
    return support::reference_activation(v, c.act, c.a0, c.a1);
}

// A direct sum over every kernel position with no shortcut, so it can judge both the product and
// the Winograd path. It expects the kernel to fit into the padded input.
Expected convolve_double(const ConvCase& c, const ncnn::Mat& in, const Built& b)
{
    const Geometry& g = c.g;
    // The span that a dilated kernel covers: 3 taps with dilation 2 reach over 2 * 2 + 1 = 5
    // pixels.
    const int ext_w = g.dilation_w * (g.kernel_w - 1) + 1;
    const int ext_h = g.dilation_h * (g.kernel_h - 1) + 1;
    int pl = g.pad_left, pr = g.pad_right, pt = g.pad_top, pb = g.pad_bottom;
    // Testing the left pad is enough, because the cases that ask for automatic padding set all
    // four sides to the same marker.
    if (pl == -233 || pl == -234)
    {
        // total padding so that the output has ceil(size / stride) values
        const int wpad = std::max(0, ext_w + (c.w - 1) / g.stride_w * g.stride_w - c.w);
        // For height 12, kernel 3 and stride 2 this is 3 + 11 / 2 * 2 - 12 = 1, where the integer
        // division makes 11 / 2 * 2 equal 10. The max with 0 covers kernels smaller than the
        // stride, which need no padding.
        const int hpad = std::max(0, ext_h + (c.h - 1) / g.stride_h * g.stride_h - c.h);
        const bool upper = pl == -233;
        // The two modes differ only when the total is odd. A total of 1 gives left 0 and right 1
        // for -233, and left 1 and right 0 for -234. The even-sized stride 2 cases and the 2x2
        // kernel case produce such totals.
        pl = upper ? wpad / 2 : wpad - wpad / 2;
        pr = wpad - pl;
        pt = upper ? hpad / 2 : hpad - hpad / 2;
        pb = hpad - pt;
    }
    Expected e;
    // Integer division drops a last step that does not fit: width 17 with pads 1 and 1, kernel 3
    // and stride 2 gives (19 - 3) / 2 + 1 = 9.
    e.outw = (c.w + pl + pr - ext_w) / g.stride_w + 1;
    e.outh = (c.h + pt + pb - ext_h) / g.stride_h + 1;
    for (int p = 0; p < c.outch; p++)
    {
        for (int y = 0; y < e.outh; y++)
        {
            for (int x = 0; x < e.outw; x++)
            {
                double sum = c.bias ? b.bias[p] : 0.0;
                double mag = fabs(sum);
                for (int q = 0; q < c.inch; q++)
                {
                    for (int ky = 0; ky < g.kernel_h; ky++)
                    {
                        for (int kx = 0; kx < g.kernel_w; kx++)
                        {
                            // Coordinates are relative to the unpadded input, so the padding shows
                            // up as positions outside it: y = 0 and ky = 0 with a top pad of 1
                            // give row -1.
                            const int iy = y * g.stride_h + ky * g.dilation_h - pt;
                            const int ix = x * g.stride_w + kx * g.dilation_w - pl;
                            const bool inside = iy >= 0 && iy < c.h && ix >= 0 && ix < c.w;
                            // Positions in the border are not skipped. They contribute pad_value
                            // times the weight, which matters in the cases with a non-zero pad
                            // value.
                            const double v = inside ? in.channel(q).row(iy)[ix] : g.pad_value;
                            const double wt = b.weight[((p * c.inch + q) * g.kernel_h + ky) * g.kernel_w + kx];
                            sum += v * wt;
                            mag += fabs(v * wt);
                        }
                    }
                }
                e.value.push_back(activate(sum, c));
                // The magnitude belongs to the sum before activation. A negative sum that relu
                // turns into 0 therefore still has the tolerance of the terms behind it.
                e.magnitude.push_back(mag);
            }
        }
    }
    return e;
}

// When loading left `ret` at 0: creates the pipeline and runs the layer.
// Frees the layer either way and returns the first failing status.
int finish_run(ncnn::Layer* layer, int ret, const ncnn::Mat& in, ncnn::Mat& out, const ncnn::Option& opt)
{
    // Each step runs only while ret is 0, so the first failure is the one returned.
    // destroy_pipeline is called in any case, even if create_pipeline failed or was skipped.
    if (ret == 0)
        ret = layer->create_pipeline(opt);
    if (ret == 0)
        ret = layer->forward(in, out, opt);
    layer->destroy_pipeline(opt);
    delete layer;
    return ret;
}

int run_layer(Variant v, const ConvCase& c, const ncnn::Mat& in, const Built& b, int threads, ncnn::Mat& out)
{
    ncnn::Layer* layer = make_layer(v);
    const ncnn::Option opt = support::layer_options(threads);
    // ModelBinFromMatArray hands out the entries in the order in which the layer asks for them, so
    // weights come first and bias second. Without a bias the second entry is empty and make_params
    // sets the bias flag to 0.
    const ncnn::Mat weights[2] = {b.weight, b.bias};
    int ret = layer->load_param(make_params(c));
    if (ret == 0)
        ret = layer->load_model(ncnn::ModelBinFromMatArray(weights));
    return finish_run(layer, ret, in, out, opt);
}

class ConvolutionShapes : public ::testing::TestWithParam<std::tuple<ConvCase, Variant> >
{
};

TEST_P(ConvolutionShapes, MatchesDoubleReference)
{
    const ConvCase& c = std::get<0>(GetParam());
    const Variant v = std::get<1>(GetParam());
    const ncnn::Mat in = lcg_mat(c.w, c.h, c.inch, 303);
    const Built b = make_weights(c);
    const Expected e = convolve_double(c, in, b);

    ncnn::Mat out;
    ASSERT_EQ(run_layer(v, c, in, b, 4, out), 0);
    ASSERT_EQ(out.dims, 3);
    // The shape has to be asserted before the values are read, because the loops below index the
    // output with the expected sizes.
    ASSERT_EQ(out.w, e.outw);
    ASSERT_EQ(out.h, e.outh);
    ASSERT_EQ(out.c, c.outch);

    // float sums lose about 1e-7 of the magnitude of their terms per step;
    // Winograd's transforms scale values by up to ~20 on the way
    const double rel = strncmp(c.name, "wino", 4) == 0 ? 1e-5 : 1e-6;
    int bad = 0;
    for (int p = 0; p < c.outch; p++)
    {
        // The pointer is fetched anew for each channel, since a Mat may leave padding between
        // channels, while the expected values are packed without any.
        const float* o = out.channel(p);
        for (int i = 0; i < e.outw * e.outh; i++)
        {
            const size_t k = (size_t)p * e.outw * e.outh + i;
            // The error is measured against the sum of the absolute terms, not against the result.
            // Large terms that cancel to nearly 0 leave a rounding error that would look huge
            // beside the result. The constant covers elements whose terms are tiny.
            const double tol = rel * e.magnitude[k] + 1e-6;
            // Written as a negated <= so that a NaN, for which every comparison is false, counts
            // as bad. The increment sits behind the mismatch test, so all bad values are counted
            // but only the first three are printed.
            if (!(fabs(o[i] - e.value[k]) <= tol) && bad++ < 3)
                ADD_FAILURE() << "channel " << p << " pixel " << i << ": " << o[i] << " vs " << e.value[k] << " (tolerance " << tol << ")";
        }
    }
    EXPECT_EQ(bad, 0);
}

std::string shape_case_name(const ::testing::TestParamInfo<std::tuple<ConvCase, Variant> >& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + variant_name(std::get<1>(info.param));
}

// Combine pairs every case with both variants, so shape_case_name must add the variant to keep the
// names unique.
INSTANTIATE_TEST_SUITE_P(Table, ConvolutionShapes,
                         ::testing::Combine(::testing::ValuesIn(conv_cases), ::testing::Values(NAIVE, X86)),
                         shape_case_name);

// work is split by output channels, pixels and tiles in ways that depend on
// the thread count; each value must still be summed the same way
TEST(Convolution, ResultsDoNotDependOnThreadCount)
{
    // The first two cases stay on the product path, one with many outputs on a tiny plane and one
    // with many pixels, and the last takes the Winograd path, so that the different ways of
    // dividing the work are reached.
    const ConvCase cases[] = {
        {"product_split_outputs", 6, 5, 40, 100, k3p1(), true, 2, 0.1f, 0},
        {"product_many_blocks", 61, 17, 24, 30, k3p1(), true, 0, 0, 0},
        {"wino", 70, 37, 24, 40, k3p1(), true, 4, 0, 0},
    };
    for (const ConvCase& c : cases)
    {
        const ncnn::Mat in = lcg_mat(c.w, c.h, c.inch, 404);
        const Built b = make_weights(c);
        for (Variant v : {NAIVE, X86})
        {
            ncnn::Mat one, four;
            ASSERT_EQ(run_layer(v, c, in, b, 1, one), 0);
            ASSERT_EQ(run_layer(v, c, in, b, 4, four), 0);
            // Compared bit for bit, with no tolerance: float addition depends on its order, so a
            // split that regrouped the terms would show here.
            EXPECT_TRUE(support::same_bits(one, four)) << c.name << " " << variant_name(v);
        }
    }
}

// ---- the recorded ncnn cases ------------------------------------------

int run_recorded_case(Variant v, const conformance::LayerCase& c, const ncnn::Mat& in, ncnn::Mat& out)
{
    if (v == X86)
    {
        std::vector<ncnn::Mat> outputs;
        int ret = conformance::run_layer_case(c, {in}, outputs, conformance::reference_options());
        // A failed run may leave no outputs. Then out stays as it was and the caller learns of the
        // failure from ret.
        if (!outputs.empty())
            out = outputs[0];
        return ret;
    }

    ncnn::Layer* layer = make_layer(NAIVE);
    // A loading failure is passed on rather than returned here, because finish_run is what frees
    // the layer.
    const int ret = conformance::load_case_layer(c, *layer, true);
    return finish_run(layer, ret, in, out, conformance::reference_options());
}

class ConvolutionRecorded : public ::testing::TestWithParam<std::tuple<conformance::LayerCase, Variant> >
{
};

TEST_P(ConvolutionRecorded, MatchesNcnn)
{
    const conformance::LayerCase& c = std::get<0>(GetParam());
    const Variant v = std::get<1>(GetParam());
    const ncnn::Mat in = conformance::read_tensor(c.dir + "/in0.tensor");
    const ncnn::Mat ref = conformance::read_tensor(c.dir + "/out0.tensor");
    ASSERT_FALSE(in.empty());
    ASSERT_FALSE(ref.empty());

    ncnn::Mat out;
    ASSERT_EQ(run_recorded_case(v, c, in, out), 0) << c.note;
    EXPECT_TRUE(conformance::tensors_match(out, ref, c.atol, c.rtol)) << c.note;
}

std::vector<conformance::LayerCase> recorded_cases()
{
    return conformance::list_cases(conformance::data_cases_root(), "Convolution");
}

std::string recorded_case_name(const ::testing::TestParamInfo<std::tuple<conformance::LayerCase, Variant> >& info)
{
    // The variant is appended before the name is converted, so the whole string goes through
    // test_name_of. Each recorded case appears twice, and the suffix tells the two apart.
    return conformance::test_name_of(std::get<0>(info.param).name + "_" + variant_name(std::get<1>(info.param)));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvolutionRecorded,
                         ::testing::Combine(::testing::ValuesIn(recorded_cases()), ::testing::Values(NAIVE, X86)),
                         recorded_case_name);

TEST(ConvolutionRecordedSet, IsPresent)
{
    // With no recordings, ConvolutionRecorded would have no instances to run. This test fails
    // instead and names the folder that was searched.
    EXPECT_GE(recorded_cases().size(), 1u) << "no Convolution cases under " << conformance::data_cases_root();
}

// ---- the contract around the arithmetic -----------------------------------

// A weights file holds exactly what load_model asks for, in order; the
// quantisation tables must be consumed even though the arithmetic stays fp32.
TEST(Convolution, ConsumesTheWholeWeightStream)
{
    // With term 1 the stream carries one weight scale for each of the 4 outputs and one input
    // scale; with 101 an output scale follows. In floats, tag included, that makes 13, 18 and 19.
    struct
    {
        int int8_scale_term;
        int extra_floats; // after weights and bias
    } cases[] = {{0, 0}, {1, 4 + 1}, {101, 4 + 1 + 1}};

    for (const auto& t : cases)
    {
        // 4 outputs, 2 inputs, 1x1
        std::vector<float> blob;
        // Only the weights are preceded by a tag. The bias and the scales follow as bare floats,
        // so a reader that expected a tag there would end up four bytes further on.
        blob.push_back(0.f); // tag: raw fp32
        for (int i = 0; i < 8; i++)
            blob.push_back(0.25f * (i + 1));
        for (int i = 0; i < 4; i++)
            blob.push_back(0.5f);
        for (int i = 0; i < t.extra_floats; i++)
            blob.push_back(1.f);
        // Taken before the sentinel is added. For term 0 it is (1 + 8 + 4) * 4 = 52 bytes.
        const size_t expected_bytes = blob.size() * sizeof(float);
        blob.push_back(-12345.f); // must stay unread

        ncnn::ParamDict pd;
        pd.set(0, 4);
        pd.set(1, 1);
        pd.set(5, 1);
        pd.set(6, 8);
        pd.set(8, t.int8_scale_term);
        ncnn::Layer* layer = make_layer(X86);
        ASSERT_EQ(layer->load_param(pd), 0);
        // The address is taken only after the last push_back, since a growing vector may move its
        // storage.
        const unsigned char* start = (const unsigned char*)blob.data();
        const unsigned char* mem = start;
        // The reader holds mem by reference and advances it as it reads, so mem - start afterwards
        // is the number of bytes consumed.
        ncnn::DataReaderFromMemory dr(mem);
        EXPECT_EQ(layer->load_model(ncnn::ModelBinFromDataReader(dr)), 0);
        EXPECT_EQ((size_t)(mem - start), expected_bytes) << "int8_scale_term " << t.int8_scale_term;

        // and the scales change nothing: fp32 arithmetic
        ncnn::Option opt;
        opt.num_threads = 1;
        ASSERT_EQ(layer->create_pipeline(opt), 0);
        ncnn::Mat in(1, 1, 2);
        in.channel(0)[0] = 1.f;
        in.channel(1)[0] = 2.f;
        ncnn::Mat out;
        ASSERT_EQ(layer->forward(in, out, opt), 0);
        // Output 0 uses the first two weights, 0.25 and 0.5, on the inputs 1 and 2: 0.5 + 0.25 + 1
        // = 1.75.
        EXPECT_FLOAT_EQ(out.channel(0)[0], 0.5f + 0.25f * 1 + 0.5f * 2);
        // Output 3 uses the last two weights, 1.75 and 2: 0.5 + 1.75 + 4 = 6.25. Checking the last
        // output as well shows that the bias was read from the right place.
        EXPECT_FLOAT_EQ(out.channel(3)[0], 0.5f + 1.75f * 1 + 2.f * 2);
        layer->destroy_pipeline(opt);
        delete layer;
    }
}

// Old models feed a flat vector to a 1x1 convolution: it is computed as an
// InnerProduct, with ncnn's deprecation warning.
TEST(Convolution, FlatInputWithOneByOneKernelActsAsInnerProduct)
{
    const int num_input = 10, num_output = 6;
    const ncnn::Mat weight = random_vector(num_input * num_output, 7, 0.5f);
    const ncnn::Mat bias = random_vector(num_output, 8, 0.5f);
    const ncnn::Mat in = random_vector(num_input, 9, 1.f);
    const ncnn::Mat weights[2] = {weight, bias};

    for (Variant v : {NAIVE, X86})
    {
        ncnn::ParamDict pd;
        pd.set(0, num_output);
        pd.set(1, 1);
        pd.set(5, 1);
        pd.set(6, num_input * num_output);
        // Relu is set to show that the activation is applied on this path too; the expected value
        // below is clamped at 0 to match.
        pd.set(9, 1);
        ncnn::Layer* layer = make_layer(v);
        ASSERT_EQ(layer->load_param(pd), 0);
        ASSERT_EQ(layer->load_model(ncnn::ModelBinFromMatArray(weights)), 0);
        ncnn::Option opt;
        ASSERT_EQ(layer->create_pipeline(opt), 0);

        ncnn::Mat out;
        ::testing::internal::CaptureStderr();
        const int ret = layer->forward(in, out, opt);
        // The capture ends before the status is asserted. A failing ASSERT leaves the test at once
        // and would otherwise keep stderr captured for the tests that follow.
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(ret, 0);
        EXPECT_NE(err.find("Convolution 1d input compatibility path is deprecated"), std::string::npos) << err;
        EXPECT_NE(err.find("ncnn param suggestion"), std::string::npos) << err;

        ASSERT_EQ(out.dims, 1);
        ASSERT_EQ(out.w, num_output);
        for (int p = 0; p < num_output; p++)
        {
            double sum = bias[p];
            // Row p of the weights is num_input long, the same layout as for a 1x1 convolution
            // with num_input channels, which is why the old models still work.
            for (int q = 0; q < num_input; q++)
                sum += (double)weight[p * num_input + q] * in[q];
            EXPECT_NEAR(out[p], std::max(sum, 0.0), 1e-6) << variant_name(v) << " output " << p;
        }
        layer->destroy_pipeline(opt);
        delete layer;
    }
}

// With dynamic_weight the weights [kw, kh, inch, outch] and the bias are
// the second and third inputs.
TEST(Convolution, DynamicWeightsMatchLoadedWeights)
{
    const ConvCase c = {"dynamic", 11, 9, 5, 4, k3p1(), true, 0, 0, 0};
    const ncnn::Mat in = lcg_mat(c.w, c.h, c.inch, 505);
    const Built b = make_weights(c);
    const Expected e = convolve_double(c, in, b);

    ncnn::Mat weight_blob(3, 3, c.inch, c.outch);
    // Copied channel by channel because a Mat may pad its channels for alignment, while the flat
    // weights are contiguous. Each output takes 5 * 9 = 45 floats, starting at p * 45.
    for (int p = 0; p < c.outch; p++)
        memcpy(weight_blob.channel(p).data, (const float*)b.weight + p * c.inch * 9, c.inch * 9 * sizeof(float));

    for (Variant v : {NAIVE, X86})
    {
        ncnn::ParamDict pd;
        pd.set(0, c.outch);
        pd.set(1, 3);
        // Only the left pad and the kernel width are given. The output must still be 11x9, so the
        // layer has to use them for the other sides and for the height.
        pd.set(4, 1);
        pd.set(5, 1);
        pd.set(19, 1);
        ncnn::Layer* layer = make_layer(v);
        ASSERT_EQ(layer->load_param(pd), 0);
        EXPECT_FALSE(layer->one_blob_only);
        // There is no array to hand out, so load_model has to succeed without asking for weights
        // or bias.
        ASSERT_EQ(layer->load_model(ncnn::ModelBinFromMatArray(0)), 0);
        ncnn::Option opt;
        ASSERT_EQ(layer->create_pipeline(opt), 0);
        std::vector<ncnn::Mat> tops(1);
        ASSERT_EQ(layer->forward({in, weight_blob, b.bias}, tops, opt), 0);
        const ncnn::Mat& out = tops[0];
        ASSERT_EQ(out.w, e.outw);
        ASSERT_EQ(out.h, e.outh);
        ASSERT_EQ(out.c, c.outch);
        for (int p = 0; p < c.outch; p++)
        {
            for (int i = 0; i < e.outw * e.outh; i++)
                ASSERT_NEAR(out.channel(p)[i], e.value[(size_t)p * e.outw * e.outh + i], 1e-5) << variant_name(v);
        }
        layer->destroy_pipeline(opt);
        delete layer;
    }
}

TEST(Convolution, ReportsFailures)
{
    // A 9x8 output stays on the product path and a 20x18 one with 16 channels takes Winograd, so
    // both have to pass on an allocation failure.
    const ConvCase product = {"product", 9, 8, 16, 16, k3p1(), true, 0, 0, 0};
    const ConvCase wino = {"wino", 20, 18, 16, 16, k3p1(), true, 0, 0, 0};
    for (const ConvCase* c : {&product, &wino})
    {
        const Built b = make_weights(*c);
        const ncnn::Mat weights[2] = {b.weight, b.bias};
        for (Variant v : {NAIVE, X86})
        {
            ncnn::Layer* layer = make_layer(v);
            ASSERT_EQ(layer->load_param(make_params(*c)), 0);
            ASSERT_EQ(layer->load_model(ncnn::ModelBinFromMatArray(weights)), 0);
            ncnn::Option opt;
            opt.num_threads = 2;
            ASSERT_EQ(layer->create_pipeline(opt), 0);

            // output allocation fails: -100
            support::RefusingAllocator failing;
            // Only the blob allocator is replaced, on a copy of the options, so the next forward
            // runs with the normal ones.
            ncnn::Option failing_opt = opt;
            failing_opt.blob_allocator = &failing;
            ncnn::Mat out;
            EXPECT_EQ(layer->forward(lcg_mat(c->w, c->h, c->inch, 1), out, failing_opt), -100) << c->name << " " << variant_name(v);

            // more channels than the weights have
            ::testing::internal::CaptureStderr();
            // The layer is reused after the failed allocation. With 17 input channels against
            // weights for 16 it must refuse the input; stderr is captured to keep the expected
            // message out of the log.
            EXPECT_EQ(layer->forward(lcg_mat(c->w, c->h, c->inch + 1, 1), out, opt), -1);
            ::testing::internal::GetCapturedStderr();

            layer->destroy_pipeline(opt);
            delete layer;
        }
    }

    // weight count that the kernel and outputs do not divide
    ncnn::ParamDict pd;
    pd.set(0, 4);
    pd.set(1, 3);
    // One output with a 3x3 kernel needs a multiple of 9 weights, so 4 outputs need a multiple of
    // 36, and 35 leaves a remainder. The mismatch has to be found in load_param, before weights
    // are read.
    pd.set(6, 35);
    ncnn::Layer* layer = make_layer(X86);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(layer->load_param(pd), -1);
    ::testing::internal::GetCapturedStderr();
    delete layer;
}

TEST(Convolution, InputSmallerThanKernelIsRejected)
{
    // Without padding a 3x3 kernel has no valid position on a 2x2 plane, so there is no output
    // size to compute and the layer must return an error.
    const ConvCase c = {"tiny", 2, 2, 3, 4, geometry(3, 3, 1, 1, 1, 1, 0, 0, 0, 0), true, 0, 0, 0};
    const Built b = make_weights(c);
    for (Variant v : {NAIVE, X86})
    {
        ncnn::Mat out;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run_layer(v, c, lcg_mat(2, 2, 3, 1), b, 1, out), -1) << variant_name(v);
        ::testing::internal::GetCapturedStderr();
    }
}

} // namespace
