// Pooling against a double-precision reference written from the definition:
// windows over the padded plane, with the padding of each pad mode, and the
// divisor rules of average pooling; plus global and adaptive pooling.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "layer.h"
#include "layer_runner.h"
#include "mat.h"
#include "modelbin.h"
#include "paramdict.h"
#include "tensor_compare.h"
#include "tensor_helpers.h"

namespace {

using support::forward_both;
using support::layer_options;
using support::lcg_mat;
using support::make_layer;
using support::mats_near;

// Runs with one and four threads; the two results must be identical.
int run_pooling(const ncnn::ParamDict& pd, const ncnn::Mat& in, ncnn::Mat& out)
{
    std::unique_ptr<ncnn::Layer> layer = make_layer("Pooling", pd);
    if (!layer)
        return -1;
    // The tests build their references from the input after the run, so the layer must write to a
    // separate output. Both checks are non-fatal and the forward still runs.
    EXPECT_TRUE(layer->one_blob_only);
    EXPECT_FALSE(layer->support_inplace);
    return forward_both(*layer, in, out);
}

struct WindowCase
{
    const char* name;
    int type; // 0 max, 1 avg
    int kw, kh, sw, sh;
    int pl, pr, pt, pb;
    int pad_mode;
    // Matters only for type 1, where it selects the divisor.
    int include_pad;
    int w, h, c;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.name;
}

// The extra pads of each mode, from the definition of the mode: full rounds
// the output count up, valid keeps the given pads, SAME covers ceil(n/s).
void mode_pads(const WindowCase& t, int& left, int& right, int& top, int& bottom)
{
    // Mode 1 takes neither branch below and returns the given pads as they are.
    left = t.pl, right = t.pr, top = t.pt, bottom = t.pb;
    if (t.pad_mode == 0)
    {
        const int wspan = t.w + t.pl + t.pr - t.kw;
        const int hspan = t.h + t.pt + t.pb - t.kh;
        // Rounds up so that a partial last window still gets an output. With w=10, kw=3, sw=2 and
        // no pads, wspan is 7 and outw is 5; the windows then reach 4*2+3=11 columns, so right
        // grows by 1.
        const int outw = (wspan + t.sw - 1) / t.sw + 1;
        const int outh = (hspan + t.sh - 1) / t.sh + 1;
        right += (outw - 1) * t.sw + t.kw - (t.w + t.pl + t.pr);
        bottom += (outh - 1) * t.sh + t.kh - (t.h + t.pt + t.pb);
    }
    else if (t.pad_mode >= 2)
    {
        // The given pads are dropped in this branch; only the size and the stride set the output
        // count.
        const int outw = (t.w + t.sw - 1) / t.sw;
        const int outh = (t.h + t.sh - 1) / t.sh;
        // A stride larger than the kernel can make the need negative: w=6, kw=1, sw=2 gives
        // 2*2+1-6=-1, which must become no padding.
        const int wpad = std::max(0, (outw - 1) * t.sw + t.kw - t.w);
        const int hpad = std::max(0, (outh - 1) * t.sh + t.kh - t.h);
        const int wlarge = (wpad + 1) / 2, hlarge = (hpad + 1) / 2;
        // An odd total cannot be split evenly. Mode 2 puts the larger half at the end and mode 3
        // at the start: w=10, kw=3, sw=2 needs 1 column, which goes right in mode 2 and left in
        // mode 3.
        left = t.pad_mode == 2 ? wpad - wlarge : wlarge;
        right = wpad - left;
        top = t.pad_mode == 2 ? hpad - hlarge : hlarge;
        bottom = hpad - top;
    }
}

ncnn::Mat reference_window(const WindowCase& t, const ncnn::Mat& in)
{
    int left, right, top, bottom;
    mode_pads(t, left, right, top, bottom);
    // With the tail already added by mode_pads this division is exact for mode 0. For mode 1 it
    // rounds down and drops what does not fill a window: 9+1 columns with kw=3, sw=2 give 7/2+1=4.
    const int outw = (t.w + left + right - t.kw) / t.sw + 1;
    const int outh = (t.h + top + bottom - t.kh) / t.sh + 1;
    // an average that leaves out padding still counts the SAME pads
    const int ylo = t.pad_mode >= 2 ? -top : 0, yhi = t.pad_mode >= 2 ? t.h + bottom : t.h;
    // In modes 0 and 1 the range is the bare plane, so neither the given pads nor the added tail
    // enter the count.
    const int xlo = t.pad_mode >= 2 ? -left : 0, xhi = t.pad_mode >= 2 ? t.w + right : t.w;

    ncnn::Mat out(outw, outh, t.c);
    for (int q = 0; q < t.c; q++)
    {
        const ncnn::Mat plane = in.channel(q);
        for (int oy = 0; oy < outh; oy++)
        {
            for (int ox = 0; ox < outw; ox++)
            {
                // Starts at the lowest double, not at zero, so that a window of negative values
                // keeps its true maximum.
                double best = -DBL_MAX, sum = 0.0;
                int counted = 0;
                for (int ky = 0; ky < t.kh; ky++)
                {
                    for (int kx = 0; kx < t.kw; kx++)
                    {
                        // Coordinates of the unpadded plane; a negative value or one past the edge
                        // is padding.
                        const int y = oy * t.sh + ky - top;
                        const int x = ox * t.sw + kx - left;
                        // Has to come before the skip below, since SAME pads count in the divisor
                        // although they add nothing to the sum.
                        if (y >= ylo && y < yhi && x >= xlo && x < xhi)
                            counted++;
                        if (y < 0 || y >= t.h || x < 0 || x >= t.w)
                            continue;
                        const double v = plane.row(y)[x];
                        best = std::max(best, v);
                        sum += v;
                    }
                }
                double v = best;
                // In the top left corner of a 3x3 window with one pad on each side, 4 pixels are
                // real: the divisor is 9 with include_pad and 4 without it.
                if (t.type == 1)
                    v = sum / (t.include_pad ? t.kw * t.kh : counted);
                out.channel(q).row(oy)[ox] = (float)v;
            }
        }
    }
    return out;
}

// The ids are not in the order of the fields: 13 is the top pad and 14 the right one, so swapping
// them would only show in rows with uneven pads.
ncnn::ParamDict window_params(const WindowCase& t)
{
    ncnn::ParamDict pd;
    pd.set(0, t.type);
    pd.set(1, t.kw);
    pd.set(11, t.kh);
    pd.set(2, t.sw);
    pd.set(12, t.sh);
    pd.set(3, t.pl);
    pd.set(14, t.pr);
    pd.set(13, t.pt);
    pd.set(15, t.pb);
    pd.set(5, t.pad_mode);
    pd.set(6, t.include_pad);
    return pd;
}

class PoolingWindow : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P(PoolingWindow, MatchesReference)
{
    const WindowCase& t = GetParam();
    // The seed depends only on the row, so a failing case gets the same input again when run
    // alone.
    ncnn::Mat in = lcg_mat(t.w, t.h, t.c, 7 + t.w * 31 + t.kw);
    ncnn::Mat out;
    ASSERT_EQ(run_pooling(window_params(t), in, out), 0);
    EXPECT_TRUE(mats_near(out, reference_window(t, in), 1e-6f));
}

// Columns follow the field order of WindowCase: type, kernel, stride, the pads left, right, top,
// bottom, then pad_mode, include_pad and the input size. A field added in the middle shifts every
// row.
const WindowCase window_cases[] = {
    {"max_k2_s2_even", 0, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 8, 6, 3},
    {"max_k3_s2_ceil_tail", 0, 3, 3, 2, 2, 0, 0, 0, 0, 0, 0, 10, 9, 2},
    {"max_k3x2_s1x2_pads", 0, 3, 2, 1, 2, 1, 0, 1, 1, 1, 0, 7, 9, 2},
    {"max_valid_asym", 0, 3, 3, 2, 2, 0, 1, 1, 0, 1, 0, 9, 8, 3},
    {"max_same_upper", 0, 3, 3, 2, 2, 0, 0, 0, 0, 2, 0, 10, 7, 2},
    {"max_same_lower", 0, 4, 4, 3, 3, 0, 0, 0, 0, 3, 0, 11, 8, 2},
    {"avg_excl_pads_tail", 1, 3, 3, 2, 2, 1, 1, 1, 1, 0, 0, 10, 9, 3},
    {"avg_incl_pads_tail", 1, 3, 3, 2, 2, 1, 1, 1, 1, 0, 1, 10, 9, 3},
    {"avg_excl_valid_k2", 1, 2, 2, 1, 1, 1, 0, 0, 1, 1, 0, 6, 5, 2},
    {"avg_excl_same_upper", 1, 3, 3, 1, 1, 0, 0, 0, 0, 2, 0, 6, 5, 2},
    {"avg_incl_same_lower", 1, 2, 3, 2, 2, 0, 0, 0, 0, 3, 1, 7, 6, 2},
    {"avg_rect_stride", 1, 5, 2, 3, 1, 2, 2, 0, 0, 0, 0, 13, 4, 5},
};

INSTANTIATE_TEST_SUITE_P(Table, PoolingWindow, ::testing::ValuesIn(window_cases),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// SAME pads are not left out of the divisor: the corner of a 3x3 average of
// ones is 4/9, where leaving the pads out would give 1.
TEST(Pooling, SamePadsCountInAverage)
{
    ncnn::Mat ones(5, 5, 1);
    ones.fill(1.f);
    ncnn::ParamDict pd;
    pd.set(0, 1);
    // Only the kernel width is set. The expected values also need the height to follow it and the
    // strides to default to 1.
    pd.set(1, 3);
    pd.set(5, 2);
    ncnn::Mat out;
    ASSERT_EQ(run_pooling(pd, ones, out), 0);
    ASSERT_EQ(out.w, 5);
    // Over the same divisor 9, the corner window holds 2x2 ones, the middle of the top edge 2x3
    // and the centre all 9.
    EXPECT_FLOAT_EQ(out.row(0)[0], 4.f / 9.f);
    EXPECT_FLOAT_EQ(out.row(0)[2], 6.f / 9.f);
    EXPECT_FLOAT_EQ(out.row(2)[2], 1.f);
}

TEST(Pooling, GlobalGivesOneValuePerChannel)
{
    ncnn::Mat in = lcg_mat(7, 5, 4, 99);
    for (int type = 0; type < 2; type++)
    {
        ncnn::ParamDict pd;
        pd.set(0, type);
        // Turns on global pooling, which needs no kernel size.
        pd.set(4, 1);
        ncnn::Mat out;
        ASSERT_EQ(run_pooling(pd, in, out), 0);
        ASSERT_EQ(out.dims, 1);
        ASSERT_EQ(out.w, 4);
        for (int q = 0; q < 4; q++)
        {
            // The 7x5 values of a channel lie in one run of 35, but a gap may follow each channel,
            // so the pointer is fetched anew for each q.
            const float* p = in.channel(q);
            double best = -DBL_MAX, sum = 0;
            for (int i = 0; i < 35; i++)
            {
                best = std::max(best, (double)p[i]);
                sum += p[i];
            }
            EXPECT_NEAR(out[q], type == 0 ? best : sum / 35, 1e-6) << "type " << type << " channel " << q;
        }
    }
}

struct AdaptiveCase
{
    const char* name;
    int type;
    // -233 keeps the input's size along that axis.
    int out_w, out_h;
    int w, h;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const AdaptiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class PoolingAdaptive : public ::testing::TestWithParam<AdaptiveCase>
{
};

TEST_P(PoolingAdaptive, BinsMatchReference)
{
    const AdaptiveCase& t = GetParam();
    ncnn::Mat in = lcg_mat(t.w, t.h, 3, 5 + t.out_w);
    ncnn::ParamDict pd;
    pd.set(0, t.type);
    pd.set(7, 1);
    pd.set(8, t.out_w);
    pd.set(18, t.out_h);
    ncnn::Mat out;
    ASSERT_EQ(run_pooling(pd, in, out), 0);

    const int ow = t.out_w == -233 ? t.w : t.out_w;
    const int oh = t.out_h == -233 ? t.h : t.out_h;
    ncnn::Mat ref(ow, oh, 3);
    for (int q = 0; q < 3; q++)
    {
        for (int i = 0; i < oh; i++)
        {
            // bin i: [floor(i*h/oh), ceil((i+1)*h/oh))
            const int y0 = (int)floor((double)i * t.h / oh), y1 = (int)ceil((double)(i + 1) * t.h / oh);
            for (int j = 0; j < ow; j++)
            {
                // Bins may overlap but are never empty. For w=10 and ow=3 they are [0,4), [3,7)
                // and [6,10); for w=3 and ow=7 the first two both read column 0 alone.
                const int x0 = (int)floor((double)j * t.w / ow), x1 = (int)ceil((double)(j + 1) * t.w / ow);
                double best = -DBL_MAX, sum = 0;
                for (int y = y0; y < y1; y++)
                    for (int x = x0; x < x1; x++)
                    {
                        best = std::max(best, (double)in.channel(q).row(y)[x]);
                        sum += in.channel(q).row(y)[x];
                    }
                // Bins differ in size, so each average divides by the area of its own bin.
                ref.channel(q).row(i)[j] = (float)(t.type == 0 ? best : sum / ((y1 - y0) * (x1 - x0)));
            }
        }
    }
    EXPECT_TRUE(mats_near(out, ref, 1e-6f));
}

const AdaptiveCase adaptive_cases[] = {
    {"avg_down_uneven", 1, 3, 2, 10, 7},
    {"max_down_uneven", 0, 4, 3, 9, 7},
    {"avg_up", 1, 7, 5, 3, 2},
    {"max_keep_w", 0, -233, 2, 6, 5},
    {"avg_keep_h", 1, 4, -233, 6, 5},
};

INSTANTIATE_TEST_SUITE_P(Table, PoolingAdaptive, ::testing::ValuesIn(adaptive_cases),
                         [](const ::testing::TestParamInfo<AdaptiveCase>& info) { return std::string(info.param.name); });

TEST(Pooling, AdaptiveToTheSameSizeSharesTheInput)
{
    ncnn::Mat in = lcg_mat(6, 4, 2, 3);
    ncnn::ParamDict pd;
    pd.set(7, 1);
    pd.set(8, 6);
    pd.set(18, 4);
    ncnn::Mat out;
    ASSERT_EQ(run_pooling(pd, in, out), 0);
    // Equal pointers show that no pixels were copied, so a later write through out would also
    // change in.
    EXPECT_EQ(out.data, in.data);
}

TEST(Pooling, RefusesWhatDoesNotFit)
{
    // The same options serve for creating the layer and for each forward call.
    ncnn::Option opt = layer_options();
    ncnn::ParamDict pd;
    pd.set(1, 5);
    pd.set(5, 1);
    std::unique_ptr<ncnn::Layer> layer = make_layer("Pooling", pd, nullptr, opt);
    ASSERT_TRUE(layer);
    ncnn::Mat out;
    // a kernel wider than the (valid-padded) input
    EXPECT_EQ(layer->forward(lcg_mat(4, 8, 2, 1), out, opt), -1);
    // 4-D input belongs to another layer type
    EXPECT_EQ(layer->forward(ncnn::Mat(8, 8, 2, 2), out, opt), -1);
    // An empty input must give an error return too.
    EXPECT_EQ(layer->forward(ncnn::Mat(), out, opt), -1);

    // no kernel for a windowed pooling
    ncnn::ParamDict no_kernel;
    // Created directly because the failure of load_param is itself under test; the unique_ptr
    // takes ownership of the raw pointer.
    std::unique_ptr<ncnn::Layer> bad(ncnn::create_layer("Pooling"));
    EXPECT_EQ(bad->load_param(no_kernel), -1);
}

} // namespace
