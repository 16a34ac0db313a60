// Deconvolution against a double-precision reference written from the
// definition: every input pixel adds its weighted kernel to the full output
// at stride spacing, then the pads or the output size cut it.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "layer.h"
#include "layer_runner.h"
#include "mat.h"
#include "modelbin.h"
#include "paramdict.h"
#include "reference_activation.h"
#include "tensor_compare.h"
#include "tensor_helpers.h"

namespace {

using support::forward_both;
using support::layer_options;
using support::lcg_mat;
using support::make_layer;
using support::mats_near;

// Checks the Deconvolution layer against an expected output built by spreading each input pixel
// over a larger buffer and then cropping it. A DeconvCase row is used twice, by params_of to
// configure the layer and by reference to compute the answer, and the table test compares the two
// results. The remaining tests build single layers from a modified case and check the error codes
// of forward, where input shape, pads and output size first meet.
struct DeconvCase
{
    const char* name;
    int inch, outch;
    int kw, kh, dw, dh, sw, sh;
    int pl, pr, pt, pb;
    int opad_r, opad_b;
    int output_w, output_h;
    int bias;
    int act;
    float p0, p1;
    int w, h;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const DeconvCase& c, std::ostream* os)
{
    *os << c.name;
}

ncnn::Mat reference(const DeconvCase& t, const ncnn::Mat& in, const ncnn::Mat& weight, const ncnn::Mat& bias)
{
    // Uncropped size, with the output padding added at the right and bottom only. In
    // output_pad_right_only the width is 3*2+2+1+1 = 10 and the height 4*2+2+1 = 11, before one
    // pixel is cut from each side.
    const int fullw = (t.w - 1) * t.sw + t.dw * (t.kw - 1) + 1 + t.opad_r;
    const int fullh = (t.h - 1) * t.sh + t.dh * (t.kh - 1) + 1 + t.opad_b;
    // Has to start at zero because overlapping kernels accumulate into it. Cells in the output
    // padding receive no contribution and end up as the activated bias. The size_t cast keeps the
    // product out of int range limits.
    std::vector<double> full((size_t)t.outch * fullw * fullh, 0.0);
    for (int p = 0; p < t.outch; p++)
    {
        for (int q = 0; q < t.inch; q++)
            for (int i = 0; i < t.h; i++)
                for (int j = 0; j < t.w; j++)
                    for (int ky = 0; ky < t.kh; ky++)
                        for (int kx = 0; kx < t.kw; kx++)
                        {
                            const int y = i * t.sh + ky * t.dh, x = j * t.sw + kx * t.dw;
                            // Weights are ordered by output channel, then input channel, then
                            // kernel row and column, and the kernel is applied without flipping.
                            full[((size_t)p * fullh + y) * fullw + x] += (double)in.channel(q).row(i)[j] * weight[((p * t.inch + q) * t.kh + ky) * t.kw + kx];
                        }
    }

    // what to cut from each side
    int left = 0, right = 0, top = 0, bottom = 0;
    // One positive pad is enough to use all four as given. SAME markers are negative and fall
    // through to the output size; without a size nothing is cut, so same_pads_without_size keeps
    // its full 7x7 output.
    if (t.pl > 0 || t.pr > 0 || t.pt > 0 || t.pb > 0)
    {
        left = t.pl, right = t.pr, top = t.pt, bottom = t.pb;
    }
    else if (t.output_w > 0)
    {
        // In output_size_same_upper the full 11x9 shrinks to 10x7: the cut of 1 in width gives
        // left 0 and right 1, and the cut of 2 in height gives 1 and 1. output_h has to be set
        // along with output_w, since only the width is tested.
        const int wcut = fullw - t.output_w, hcut = fullh - t.output_h;
        // -233: the odd pixel comes off the end; -234: off the start
        left = t.pl == -233 ? wcut / 2 : (wcut + 1) / 2;
        top = t.pl == -233 ? hcut / 2 : (hcut + 1) / 2;
        right = wcut - left;
        bottom = hcut - top;
    }

    const int outw = fullw - left - right, outh = fullh - top - bottom;
    ncnn::Mat out(outw, outh, t.outch);
    for (int p = 0; p < t.outch; p++)
        for (int y = 0; y < outh; y++)
            for (int x = 0; x < outw; x++)
            {
                // Bias is added once per output pixel after cropping; adding it while spreading
                // would count it once per overlapping contribution.
                const double v = full[((size_t)p * fullh + y + top) * fullw + x + left] + (t.bias ? bias[p] : 0.0);
                out.channel(p).row(y)[x] = (float)support::reference_activation(v, t.act, t.p0, t.p1);
            }
    return out;
}

ncnn::ParamDict params_of(const DeconvCase& t)
{
    ncnn::ParamDict pd;
    pd.set(0, t.outch);
    pd.set(1, t.kw);
    pd.set(11, t.kh);
    pd.set(2, t.dw);
    pd.set(12, t.dh);
    pd.set(3, t.sw);
    pd.set(13, t.sh);
    // The SAME markers are passed on as they are, so the layer has to do its own split of the cut.
    pd.set(4, t.pl);
    pd.set(15, t.pr);
    pd.set(14, t.pt);
    pd.set(16, t.pb);
    // Key 18 is the right output padding here, whereas ConvolutionDepthWise uses the same key for
    // its pad value.
    pd.set(18, t.opad_r);
    pd.set(19, t.opad_b);
    pd.set(20, t.output_w);
    pd.set(21, t.output_h);
    pd.set(5, t.bias);
    // There are no groups, so every input and output channel pair has a kernel: k4_s2_p1_relu
    // needs 4*4*3*4 = 192 weights.
    pd.set(6, t.kw * t.kh * t.inch * t.outch);
    pd.set(9, t.act);
    if (t.act == 2 || t.act == 3 || t.act == 6)
    {
        ncnn::Mat ap(2);
        ap[0] = t.p0;
        ap[1] = t.p1;
        pd.set(10, ap);
    }
    return pd;
}

class DeconvolutionTable : public ::testing::TestWithParam<DeconvCase>
{
};

TEST_P(DeconvolutionTable, MatchesReference)
{
    const DeconvCase& t = GetParam();
    ncnn::Mat in = lcg_mat(t.w, t.h, t.inch, 17 + t.w);
    // The bias array is passed for every row, but the reference ignores it when t.bias is 0.
    ncnn::Mat weights[2] = {lcg_mat(t.kw * t.kh * t.inch * t.outch, 1, 0, 2 + t.kh), lcg_mat(t.outch, 1, 0, 9)};
    ncnn::Option opt = layer_options();
    std::unique_ptr<ncnn::Layer> layer = make_layer("Deconvolution", params_of(t), weights, opt);
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->one_blob_only);
    EXPECT_FALSE(layer->support_inplace);

    ncnn::Mat out;
    ASSERT_EQ(forward_both(*layer, in, out), 0);
    // The input is read again here after the forward runs, so it must have been left unchanged.
    EXPECT_TRUE(mats_near(out, reference(t, in, weights[0], weights[1]), 2e-6f));
}

// Rows fill the struct by position. An output size is combined only with -233 or -234 pads,
// because the layer fails with zero pads, as the last test shows.
const DeconvCase deconv_cases[] = {
    // name               in out kw kh dw dh sw sh  pl    pr    pt    pb  opr opb  ow  oh b act p0    p1    w  h
    {"k3_s1_nopad", 3, 2, 3, 3, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0.f, 0.f, 5, 4},
    {"k2_s2_upsample", 4, 3, 2, 2, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.f, 0.f, 6, 5},
    {"k4_s2_p1_relu", 3, 4, 4, 4, 1, 1, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0.f, 0.f, 5, 6},
    {"k3_s3_overlap_free", 2, 2, 3, 3, 1, 1, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0.1f, 0.f, 4, 3},
    {"k3x2_s2x1_dil", 2, 3, 3, 2, 2, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4, 0.f, 0.f, 5, 4},
    {"pads_asym", 3, 2, 3, 3, 1, 1, 2, 2, 0, 1, 2, 0, 0, 0, 0, 0, 1, 3, -0.4f, 0.5f, 5, 5},
    {"output_pad_right_only", 2, 3, 3, 3, 1, 1, 2, 2, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0.f, 0.f, 4, 5},
    {"output_pad_both", 2, 2, 3, 3, 1, 1, 2, 2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 5, 0.f, 0.f, 4, 4},
    {"output_size_same_upper", 3, 2, 3, 3, 1, 1, 2, 2, -233, -233, -233, -233, 0, 0, 10, 7, 1, 6, 0.2f, 0.5f, 5, 4},
    {"output_size_same_lower", 3, 2, 4, 4, 1, 1, 2, 2, -234, -234, -234, -234, 0, 0, 9, 11, 1, 0, 0.f, 0.f, 5, 6},
    {"same_pads_without_size", 2, 2, 3, 3, 1, 1, 2, 2, -233, -233, -233, -233, 0, 0, 0, 0, 1, 0, 0.f, 0.f, 3, 3},
};

// Googletest needs these names unique and limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DeconvolutionTable, ::testing::ValuesIn(deconv_cases),
                         [](const ::testing::TestParamInfo<DeconvCase>& info) { return std::string(info.param.name); });

TEST(Deconvolution, RefusesWhatDoesNotFit)
{
    const DeconvCase t = {"", 2, 2, 3, 3, 1, 1, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0.f, 0.f, 4, 4};
    ncnn::Option opt = layer_options();
    ncnn::Mat weights[1] = {lcg_mat(36, 1, 0, 1)};
    std::unique_ptr<ncnn::Layer> layer = make_layer("Deconvolution", params_of(t), weights, opt);
    ASSERT_TRUE(layer);
    ncnn::Mat out;
    // Shows that the layer works with a matching input, so the two refusals after it are due to
    // the channel count and the flat shape.
    EXPECT_EQ(layer->forward(lcg_mat(4, 4, 2, 3), out, opt), 0);
    EXPECT_EQ(layer->forward(lcg_mat(4, 4, 3, 3), out, opt), -1);
    EXPECT_EQ(layer->forward(lcg_mat(16, 1, 0, 3), out, opt), -1);

    // pads that cut away the whole 3x3 output of a 1x1 input
    DeconvCase big = t;
    // Each axis would lose 2+2 = 4 of its 3 pixels. The layer itself is created normally, as the
    // full size is known only once forward sees the input.
    big.pl = big.pr = big.pt = big.pb = 2;
    ncnn::Mat weights2[1] = {lcg_mat(36, 1, 0, 1)};
    std::unique_ptr<ncnn::Layer> cut = make_layer("Deconvolution", params_of(big), weights2, opt);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->forward(lcg_mat(1, 1, 2, 3), out, opt), -1);

    // an output size larger than the full output
    DeconvCase wide = t;
    // The markers are what make the layer consider the output size at all.
    wide.pl = wide.pr = wide.pt = wide.pb = -233;
    // A 4x4 input gives a full output of 3*2+3 = 9 per axis, so 20 is too wide, while the height
    // of 8 would fit.
    wide.output_w = 20;
    wide.output_h = 8;
    ncnn::Mat weights3[1] = {lcg_mat(36, 1, 0, 1)};
    std::unique_ptr<ncnn::Layer> widel = make_layer("Deconvolution", params_of(wide), weights3, opt);
    ASSERT_TRUE(widel);
    EXPECT_EQ(widel->forward(lcg_mat(4, 4, 2, 3), out, opt), -1);
}

// As in ncnn: output_w/output_h without a SAME pad mode gives no output.
TEST(Deconvolution, OutputSizeWithoutSamePadsFails)
{
    // 8x8 would fit inside the full 9x9, so the failure comes from the zero pads and not from the
    // size.
    DeconvCase t = {"", 2, 2, 3, 3, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 8, 8, 0, 0, 0.f, 0.f, 4, 4};
    ncnn::Option opt = layer_options();
    ncnn::Mat weights[1] = {lcg_mat(36, 1, 0, 1)};
    std::unique_ptr<ncnn::Layer> layer = make_layer("Deconvolution", params_of(t), weights, opt);
    ASSERT_TRUE(layer);
    ncnn::Mat out;
    // This case returns -100, unlike the -1 for inputs and sizes that do not fit, and the output
    // must stay empty.
    EXPECT_EQ(layer->forward(lcg_mat(4, 4, 2, 3), out, opt), -100);
    EXPECT_TRUE(out.empty());
}

} // namespace
