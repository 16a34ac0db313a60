// ConvolutionDepthWise against a double-precision reference of grouped
// convolution written from the definition (padding by pad_value, SAME pads,
// dilation, stride, bias, fused activations), and the weight arrays it reads.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "datareader.h"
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

// Checks the ConvolutionDepthWise layer by running it and a plain nested-loop computation on the
// same generated data. One DwCase row feeds both sides: params_of turns it into the layer's
// ParamDict, while reference computes the expected output from it directly. The table test covers
// geometry, grouping and activations. The later tests build weight byte streams by hand to check
// how much the layer reads, then go through load_param, load_model, create_pipeline and forward in
// that order. The last test expects specific error codes for inputs and parameters that do not
// match.
struct DwCase
{
    const char* name;
    // The reference divides channels and num_output by group with integer division, so both have
    // to be multiples of group in a row that uses it.
    int channels, group, num_output;
    int kw, kh, dw, dh, sw, sh;
    // Left, right, top, bottom in that order; -233 or -234 in pl selects a SAME mode for all four
    // sides.
    int pl, pr, pt, pb;
    float pad_value;
    int bias;
    int act;
    // Reach the layer only when act is 2, 3 or 6; rows with another act leave them at zero.
    float p0, p1;
    int w, h;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const DwCase& c, std::ostream* os)
{
    *os << c.name;
}

// SAME pads (-233 odd pad at the end, -234 at the start) or the given ones
void resolve_pads(const DwCase& t, int& left, int& right, int& top, int& bottom)
{
    left = t.pl, right = t.pr, top = t.pt, bottom = t.pb;
    // Only pl is tested, and the mode it holds then replaces all four pads, so rows repeat the
    // marker in each field.
    if (t.pl == -233 || t.pl == -234)
    {
        const int extw = t.dw * (t.kw - 1) + 1, exth = t.dh * (t.kh - 1) + 1;
        // (w + sw - 1) / sw is the output width rounded up, and the pad is what the last window
        // lacks. In same_upper_s2, w=10, stride 2 and kernel 3 give (5-1)*2+3-10 = 1, split as
        // left 0 and right 1. The max with 0 matters when the stride exceeds the kernel extent,
        // where the difference can be negative.
        const int wpad = std::max(0, ((t.w + t.sw - 1) / t.sw - 1) * t.sw + extw - t.w);
        const int hpad = std::max(0, ((t.h + t.sh - 1) / t.sh - 1) * t.sh + exth - t.h);
        left = t.pl == -233 ? wpad / 2 : (wpad + 1) / 2;
        top = t.pl == -233 ? hpad / 2 : (hpad + 1) / 2;
        right = wpad - left;
        bottom = hpad - top;
    }
}

ncnn::Mat reference(const DwCase& t, const ncnn::Mat& in, const ncnn::Mat& weight, const ncnn::Mat& bias)
{
    int left, right, top, bottom;
    resolve_pads(t, left, right, top, bottom);
    const int extw = t.dw * (t.kw - 1) + 1, exth = t.dh * (t.kh - 1) + 1;
    // Integer division drops a last partial stride. For same_upper_s2 this is (10+0+1-3)/2+1 = 5
    // columns.
    const int outw = (t.w + left + right - extw) / t.sw + 1;
    const int outh = (t.h + top + bottom - exth) / t.sh + 1;
    const int ing = t.channels / t.group, outg = t.num_output / t.group;

    ncnn::Mat out(outw, outh, t.num_output);
    for (int p = 0; p < t.num_output; p++)
    {
        // Outputs are grouped in runs of outg, and each run sees only its own ing input channels.
        // In channel_multiplier outg is 2, so outputs 4 and 5 both read input channel 2.
        const int g = p / outg;
        for (int oy = 0; oy < outh; oy++)
        {
            for (int ox = 0; ox < outw; ox++)
            {
                double sum = t.bias ? bias[p] : 0.0;
                for (int q = 0; q < ing; q++)
                {
                    for (int ky = 0; ky < t.kh; ky++)
                    {
                        for (int kx = 0; kx < t.kw; kx++)
                        {
                            const int y = oy * t.sh + ky * t.dh - top;
                            const int x = ox * t.sw + kx * t.dw - left;
                            // The input is never copied into a padded buffer; coordinates outside
                            // it are replaced by pad_value. They still count in the sum, so a
                            // nonzero pad_value changes the border pixels.
                            const bool inside = y >= 0 && y < t.h && x >= 0 && x < t.w;
                            const double v = inside ? in.channel(g * ing + q).row(y)[x] : t.pad_value;
                            // Weights are ordered by output channel, then input channel within the
                            // group, then kernel row and column. In group2_8to8, output 5 starts
                            // at weight 5*4*9 = 180 and is applied to input channels 4 to 7.
                            sum += v * weight[((p * ing + q) * t.kh + ky) * t.kw + kx];
                        }
                    }
                }
                // The sum stays in double through the activation and is rounded to float once, at
                // the end.
                out.channel(p).row(oy)[ox] = (float)support::reference_activation(sum, t.act, t.p0, t.p1);
            }
        }
    }
    return out;
}

ncnn::ParamDict params_of(const DwCase& t)
{
    ncnn::ParamDict pd;
    pd.set(0, t.num_output);
    pd.set(1, t.kw);
    pd.set(11, t.kh);
    pd.set(2, t.dw);
    pd.set(12, t.dh);
    pd.set(3, t.sw);
    pd.set(13, t.sh);
    // Pads go in unresolved, SAME markers included, so the layer has to work them out itself and
    // is then compared with resolve_pads.
    pd.set(4, t.pl);
    pd.set(15, t.pr);
    pd.set(14, t.pt);
    pd.set(16, t.pb);
    pd.set(18, t.pad_value);
    pd.set(5, t.bias);
    // Total weight count over all groups: group4_8to12_s2 has 3*3*(8/4)*12 = 216.
    pd.set(6, t.kw * t.kh * (t.channels / t.group) * t.num_output);
    pd.set(7, t.group);
    pd.set(9, t.act);
    // Key 10 is left unset for the other activations, so the layer also has to load without it.
    if (t.act == 2 || t.act == 3 || t.act == 6)
    {
        ncnn::Mat ap(2);
        ap[0] = t.p0;
        ap[1] = t.p1;
        pd.set(10, ap);
    }
    return pd;
}

class DepthWiseTable : public ::testing::TestWithParam<DwCase>
{
};

TEST_P(DepthWiseTable, MatchesReference)
{
    const DwCase& t = GetParam();
    ncnn::Mat in = lcg_mat(t.w, t.h, t.channels, 11 + t.w);
    // Two arrays are passed even for rows without bias; the reference reads the second one only
    // when t.bias is set.
    ncnn::Mat weights[2] = {lcg_mat(t.kw * t.kh * (t.channels / t.group) * t.num_output, 1, 0, 3 + t.kw),
                            lcg_mat(t.num_output, 1, 0, 5)};

    std::unique_ptr<ncnn::Layer> layer = make_layer("ConvolutionDepthWise", params_of(t), weights);
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->one_blob_only);
    EXPECT_FALSE(layer->support_inplace);

    ncnn::Mat out;
    ASSERT_EQ(forward_both(*layer, in, out), 0);
    // The reference reads in after the layer has run, so a layer that wrote to its input would
    // show up as a mismatch too.
    EXPECT_TRUE(mats_near(out, reference(t, in, weights[0], weights[1]), 2e-6f));
}

// Rows are positional, so a new field in DwCase has to be added at the same place in every row,
// including the single cases in the tests below.
const DwCase dw_cases[] = {
    // name                  ch  g  out kw kh dw dh sw sh  pl    pr    pt    pb   pv    b  act p0     p1    w   h
    {"per_channel_3x3", 8, 8, 8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 0.f, 1, 0, 0.f, 0.f, 9, 7},
    {"per_channel_s2_odd", 5, 5, 5, 3, 3, 1, 1, 2, 2, 1, 1, 1, 1, 0.f, 1, 1, 0.f, 0.f, 11, 9},
    {"per_channel_5x3_dil", 4, 4, 4, 5, 3, 2, 1, 1, 1, 4, 4, 1, 1, 0.f, 0, 2, 0.1f, 0.f, 12, 6},
    {"pad_value_asym", 3, 3, 3, 3, 3, 1, 1, 1, 2, 2, 0, 1, 2, -0.5f, 1, 3, -0.3f, 0.4f, 7, 8},
    {"same_upper_s2", 4, 4, 4, 3, 3, 1, 1, 2, 2, -233, -233, -233, -233, 0.f, 1, 4, 0.f, 0.f, 10, 7},
    {"same_lower_k4", 3, 3, 3, 4, 4, 1, 1, 3, 2, -234, -234, -234, -234, 0.25f, 1, 5, 0.f, 0.f, 11, 9},
    {"channel_multiplier", 3, 3, 6, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 0.f, 1, 6, 0.2f, 0.5f, 6, 5},
    {"group2_8to8", 8, 2, 8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 0.f, 1, 0, 0.f, 0.f, 7, 7},
    {"group4_8to12_s2", 8, 4, 12, 3, 3, 1, 1, 2, 1, 0, 0, 0, 0, 0.f, 0, 2, 0.2f, 0.f, 9, 6},
    {"group2_1x1", 6, 2, 4, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0.f, 1, 0, 0.f, 0.f, 5, 4},
    {"group3_dil2_same", 6, 3, 3, 3, 3, 2, 2, 1, 1, -233, -233, -233, -233, 0.f, 1, 1, 0.f, 0.f, 8, 8},
};

// The name becomes part of the test name, and googletest accepts only unique names made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DepthWiseTable, ::testing::ValuesIn(dw_cases),
                         [](const ::testing::TestParamInfo<DwCase>& info) { return std::string(info.param.name); });

void append(std::vector<unsigned char>& bytes, const void* p, size_t n)
{
    bytes.insert(bytes.end(), (const unsigned char*)p, (const unsigned char*)p + n);
}

void append_floats(std::vector<unsigned char>& bytes, const std::vector<float>& v)
{
    // Writes the raw float bytes with no flag in front, counting 4 bytes per float.
    append(bytes, v.data(), v.size() * 4);
}

// Quantised models carry scale arrays after the bias; the layer has to read
// exactly those so that the next layer's weights line up, and computes in fp32.
TEST(ConvolutionDepthWise, ReadsTheInt8ScaleArraysOfEachScaleTerm)
{
    const int group = 3;
    const DwCase t = {"", 3, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 0.f, 1, 0, 0.f, 0.f, 6, 5};
    ncnn::Mat weight = lcg_mat(27, 1, 0, 21);
    ncnn::Mat bias = lcg_mat(3, 1, 0, 22);
    ncnn::Mat in = lcg_mat(6, 5, 3, 23);
    // Computed once for all terms: the scale arrays must not change the result.
    const ncnn::Mat ref = reference(t, in, weight, bias);

    struct Term
    {
        int term;
        int scale_floats;
    };
    // Number of floats expected after the bias for each value of parameter 8. With group 3, term 1
    // has 4 and term 101 has 5.
    const Term terms[] = {{0, 0}, {1, group + 1}, {2, 2}, {101, group + 2}, {102, 3}};
    for (const Term& term : terms)
    {
        std::vector<unsigned char> bytes;
        // Four zero bytes precede the weights only; the bias and the scales follow as bare floats.
        const uint32_t fp32_flag = 0;
        append(bytes, &fp32_flag, 4);
        append_floats(bytes, std::vector<float>((const float*)weight, (const float*)weight + 27));
        append_floats(bytes, std::vector<float>((const float*)bias, (const float*)bias + 3));
        append_floats(bytes, std::vector<float>(term.scale_floats, 64.f));
        // Taken before the filler is added. Term 0 gives 4+108+12 = 124 bytes, and term 1 gives
        // 124+16 = 140.
        const size_t expected = bytes.size();
        bytes.resize(bytes.size() + 64, 0xee); // whatever the next layer holds

        ncnn::ParamDict pd = params_of(t);
        pd.set(8, term.term);
        std::unique_ptr<ncnn::Layer> layer(ncnn::create_layer("ConvolutionDepthWise"));
        ASSERT_EQ(layer->load_param(pd), 0);
        // The reader takes this pointer by reference and advances it as it reads, which is how the
        // consumed byte count is measured below. It is set after the last resize, since growing
        // the vector could move its data.
        const unsigned char* mem = bytes.data();
        ncnn::DataReaderFromMemory dr(mem);
        ncnn::ModelBinFromDataReader mb(dr);
        ASSERT_EQ(layer->load_model(mb), 0) << "term " << term.term;
        EXPECT_EQ((size_t)(mem - bytes.data()), expected) << "term " << term.term;

        ncnn::Option opt = layer_options();
        ASSERT_EQ(layer->create_pipeline(opt), 0);
        ncnn::Mat out;
        ASSERT_EQ(layer->forward(in, out, opt), 0);
        EXPECT_TRUE(mats_near(out, ref, 2e-6f)) << "term " << term.term;
    }
}

// int8-stored weights are scaled back to fp32 by the per-group weight scale.
TEST(ConvolutionDepthWise, Int8StoredWeightsAreDequantised)
{
    const DwCase t = {"", 2, 2, 2, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 0.f, 0, 0, 0.f, 0.f, 5, 4};
    const float scales[2] = {50.f, 20.f};
    std::vector<signed char> q(18);
    ncnn::Mat weight(18);
    for (int i = 0; i < 18; i++)
    {
        // The remainder lies in 0 to 254, so the value stays within -127 to 127 and the cast loses
        // nothing.
        q[i] = (signed char)((i * 37) % 255 - 127);
        // Nine weights belong to each of the two groups. Weight 0 is -127/50 = -2.54, and weight 9
        // is -49/20 = -2.45.
        weight[i] = q[i] / scales[i / 9];
    }

    // Takes the place of the zero flag used in the fp32 test; the weights after it are single
    // bytes.
    std::vector<unsigned char> bytes = {0x38, 0x4B, 0x0D, 0x00};
    append(bytes, q.data(), 18);
    bytes.resize(bytes.size() + 2, 0); // int8 storage is padded to 4 bytes
    append(bytes, scales, sizeof(scales));
    const float bottom_scale = 10.f;
    append(bytes, &bottom_scale, 4);

    ncnn::ParamDict pd = params_of(t);
    pd.set(8, 1);
    std::unique_ptr<ncnn::Layer> layer(ncnn::create_layer("ConvolutionDepthWise"));
    ASSERT_EQ(layer->load_param(pd), 0);
    const unsigned char* mem = bytes.data();
    ncnn::DataReaderFromMemory dr(mem);
    ncnn::ModelBinFromDataReader mb(dr);
    ASSERT_EQ(layer->load_model(mb), 0);
    // The stream ends with the last scale, 4+20+8+4 = 36 bytes, so the layer has to consume the
    // padding and all three scales.
    EXPECT_EQ((size_t)(mem - bytes.data()), bytes.size());
    ncnn::Option opt = layer_options();
    ASSERT_EQ(layer->create_pipeline(opt), 0);

    ncnn::Mat in = lcg_mat(5, 4, 2, 31);
    ncnn::Mat out;
    ASSERT_EQ(layer->forward(in, out, opt), 0);
    // The empty bias is never indexed because t.bias is 0.
    EXPECT_TRUE(mats_near(out, reference(t, in, weight, ncnn::Mat()), 2e-6f));
}

TEST(ConvolutionDepthWise, RefusesWhatDoesNotFit)
{
    const DwCase t = {"", 4, 2, 4, 3, 3, 1, 1, 1, 1, 0, 0, 0, 0, 0.f, 0, 0, 0.f, 0.f, 5, 5};
    ncnn::Option opt = layer_options();
    // 3*3*(4/2)*4 = 72 weights, exactly what these parameters call for.
    ncnn::Mat weights[1] = {lcg_mat(72, 1, 0, 1)};
    std::unique_ptr<ncnn::Layer> layer = make_layer("ConvolutionDepthWise", params_of(t), weights, opt);
    ASSERT_TRUE(layer);

    ncnn::Mat out;
    // A fitting input must succeed first, so that the failures below come from the input and not
    // from the layer's setup.
    EXPECT_EQ(layer->forward(lcg_mat(5, 5, 4, 2), out, opt), 0);
    // channels that the groups and weights do not describe
    EXPECT_EQ(layer->forward(lcg_mat(5, 5, 6, 2), out, opt), -1);
    // Six channels divide evenly by the two groups but are not the four the weights cover; three
    // do not even divide.
    EXPECT_EQ(layer->forward(lcg_mat(5, 5, 3, 2), out, opt), -1);
    // smaller than the kernel
    EXPECT_EQ(layer->forward(lcg_mat(2, 5, 4, 2), out, opt), -1);
    // Holds as many values as a 5x5 plane, but as a flat array like the weights.
    EXPECT_EQ(layer->forward(lcg_mat(25, 1, 0, 2), out, opt), -1);

    // num_output not a multiple of group: ncnn's -100
    ncnn::ParamDict pd = params_of(t);
    // Replaces the 4 already stored under this key; 5 outputs cannot be split over 2 groups.
    pd.set(0, 5);
    std::unique_ptr<ncnn::Layer> odd(ncnn::create_layer("ConvolutionDepthWise"));
    EXPECT_EQ(odd->load_param(pd), -100);

    // leaky activation without its slope
    ncnn::ParamDict no_slope = params_of(t);
    // Set directly because going through t.act = 2 would make params_of add the activation
    // parameters as well.
    no_slope.set(9, 2);
    std::unique_ptr<ncnn::Layer> leaky(ncnn::create_layer("ConvolutionDepthWise"));
    EXPECT_EQ(leaky->load_param(no_slope), -1);

    // weights shorter than the parameters say
    std::unique_ptr<ncnn::Layer> shortw(ncnn::create_layer("ConvolutionDepthWise"));
    ASSERT_EQ(shortw->load_param(params_of(t)), 0);
    ncnn::Mat few[1] = {lcg_mat(20, 1, 0, 1)};
    ncnn::ModelBinFromMatArray mb_few(few);
    // Loading 20 of the 72 weights still succeeds; the size mismatch is reported by
    // create_pipeline.
    ASSERT_EQ(shortw->load_model(mb_few), 0);
    EXPECT_EQ(shortw->create_pipeline(opt), -1);
}

} // namespace
