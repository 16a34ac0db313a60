// Padding, Crop, PixelShuffle and PReLU against references written from their
// definitions: index maps of the padded axes, hand-worked crop boxes, the
// depth-to-space index formula and per-element/row/channel slopes.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "datareader.h"
#include "layer.h"
#include "layer_runner.h"
#include "mat.h"
#include "modelbin.h"
#include "paramdict.h"
#include "tensor_compare.h"
#include "tensor_helpers.h"

namespace {

using support::at;
using support::forward_both;
using support::layer_options;
using support::make_layer;
using support::make_mat;
using support::mats_near;

// Callers pass 1 for the axes that dims leaves out, so one signature serves 1-D to 4-D inputs.
ncnn::Mat random_mat(int dims, int w, int h, int d, int c, uint64_t seed)
{
    ncnn::Mat m = support::make_mat(dims, w, h, d, c);
    support::fill_lcg(m, seed);
    return m;
}

// ---- Padding ----

// Which source index each position of a padded axis shows; -1 is the
// constant. Reflect mirrors around the edge element without repeating it.
std::vector<int> padded_axis(int n, int before, int after, int type)
{
    // Worked for n = 4 with 3 before and 3 after: type 2 gives 3 2 1, then 0 1 2 3, then 2 1 0;
    // type 1 gives 0 0 0, then 0 1 2 3, then 3 3 3. For type 2 each pad may be at most n - 1. A
    // pad of 4 here would yield index 4 in front, outside the axis, and -1 behind, which the
    // callers read as the constant.
    std::vector<int> map;
    // Counts down because the outermost position comes first and, when mirrored, shows the element
    // farthest from the edge.
    for (int i = before; i >= 1; i--)
        map.push_back(type == 0 ? -1 : type == 1 ? 0 : i);
    for (int i = 0; i < n; i++)
        map.push_back(i);
    for (int i = 1; i <= after; i++)
        map.push_back(type == 0 ? -1 : type == 1 ? n - 1 : n - 1 - i);
    return map;
}

// One row of the padding table. The reference is computed from these numbers alone, so a new case
// needs no expected values.
struct PadCase
{
    const char* name;
    int dims, w, h, d, c;
    int top, bottom, left, right;
    // 0 fills with a constant, 1 repeats the edge element, 2 mirrors.
    int type;
    // Shows up in the output only for type 0 without per_channel; the other rows leave it at 0.
    float value;
    // These pad the channels of a 3-D tensor but the depth of a 4-D one, whose channels are never
    // padded. Rows with fewer dimensions leave them at 0.
    int front, behind;
    // Takes the constant from a weight array with one entry for each output channel, in place of
    // value.
    bool per_channel;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const PadCase& c, std::ostream* os)
{
    *os << c.name;
}

class PaddingTable : public ::testing::TestWithParam<PadCase>
{
};

// Builds one index map per axis, looks up each output position through all four, and compares the
// layer's output with that.
TEST_P(PaddingTable, MatchesIndexMaps)
{
    const PadCase& t = GetParam();
    ncnn::Mat in = random_mat(t.dims, t.w, t.h, t.d, t.c, 3 + t.w);

    const std::vector<int> mw = padded_axis(t.w, t.left, t.right, t.type);
    // An axis the tensor lacks gets a map with the single index 0, so the same four nested loops
    // cover every rank.
    const std::vector<int> mh = t.dims >= 2 ? padded_axis(t.h, t.top, t.bottom, t.type) : std::vector<int>{0};
    const std::vector<int> md = t.dims == 4 ? padded_axis(t.d, t.front, t.behind, t.type) : std::vector<int>{0};
    // With no pads the map is the identity whatever the type, which keeps the channels of a 4-D
    // input and the single channel of a 1-D or 2-D one.
    const std::vector<int> mc = t.dims == 3 ? padded_axis(t.c, t.front, t.behind, t.type) : padded_axis(t.c, 0, 0, 0);
    ncnn::Mat ref = make_mat(t.dims, (int)mw.size(), (int)mh.size(), (int)md.size(), (int)mc.size());

    // Indexed by output channel, not input channel. In 3d_per_channel_values, 3 channels with one
    // added on each side need 5 values, 10 to 14: the added front channel is filled with 10, and
    // the border around the first input channel gets 11.
    ncnn::Mat channel_values((int)mc.size());
    for (int q = 0; q < (int)mc.size(); q++)
        channel_values[q] = 10.f + q;

    for (int q = 0; q < ref.c; q++)
        for (int z = 0; z < ref.d; z++)
            for (int y = 0; y < ref.h; y++)
                for (int x = 0; x < ref.w; x++)
                {
                    // A single -1 is enough, so corners and whole added channels are constant too.
                    // Types 1 and 2 put no -1 in a map, and each axis is then looked up on its
                    // own.
                    const bool constant = mw[x] < 0 || mh[y] < 0 || md[z] < 0 || mc[q] < 0;
                    const float value = t.per_channel ? channel_values[q] : t.value;
                    // The input is read only when no index is -1, so the marker never serves as a
                    // position.
                    at(ref, x, y, z, q) = constant ? value : at(in, mw[x], mh[y], md[z], mc[q]);
                }

    ncnn::ParamDict pd;
    pd.set(0, t.top);
    pd.set(1, t.bottom);
    pd.set(2, t.left);
    pd.set(3, t.right);
    pd.set(4, t.type);
    pd.set(5, t.value);
    pd.set(7, t.front);
    pd.set(8, t.behind);
    // Id 6 announces the length of the weight array, so it is set only when the array is handed
    // over below; the other rows pass a null pointer.
    if (t.per_channel)
        pd.set(6, channel_values.w);
    ncnn::Mat weights[1] = {channel_values};
    std::unique_ptr<ncnn::Layer> layer = make_layer("Padding", pd, t.per_channel ? weights : nullptr);
    ASSERT_TRUE(layer);
    // These flags tell a network which forward overload to call. Padding takes one tensor, and
    // since its output can be larger than its input it needs a separate one.
    EXPECT_TRUE(layer->one_blob_only);
    EXPECT_FALSE(layer->support_inplace);

    ncnn::Mat out;
    ASSERT_EQ(forward_both(*layer, in, out), 0);
    // Padding only copies values or writes a constant, so the tolerance is 0.
    EXPECT_TRUE(mats_near(out, ref, 0.f));
}

// Each name becomes part of a test name, so it must be unique and hold only letters, digits and
// underscores. As a worked row, 3d_channels_reflect turns 4x3 with 4 channels into 6x5 with 9; its
// channel map is 3 2 1 0 1 2 3 2 1, and a front pad of 3 is the most that 4 channels allow.
const PadCase pad_cases[] = {
    // name                 dims w  h  d  c  top bot left right type value front behind per_channel
    {"1d_constant", 1, 6, 1, 1, 1, 0, 0, 2, 3, 0, 1.5f, 0, 0, false},
    {"1d_reflect", 1, 6, 1, 1, 1, 0, 0, 3, 2, 2, 0.f, 0, 0, false},
    {"2d_replicate", 2, 5, 4, 1, 1, 2, 1, 3, 2, 1, 0.f, 0, 0, false},
    {"2d_reflect_full_width", 2, 4, 3, 1, 1, 2, 2, 3, 3, 2, 0.f, 0, 0, false},
    {"3d_constant", 3, 5, 4, 1, 3, 1, 2, 0, 3, 0, -2.f, 0, 0, false},
    {"3d_channels_constant", 3, 4, 3, 1, 2, 1, 0, 1, 1, 0, 0.5f, 2, 1, false},
    {"3d_channels_replicate", 3, 4, 3, 1, 3, 1, 1, 1, 1, 1, 0.f, 2, 2, false},
    {"3d_channels_reflect", 3, 4, 3, 1, 4, 0, 2, 2, 0, 2, 0.f, 3, 2, false},
    {"3d_per_channel_values", 3, 4, 3, 1, 3, 1, 1, 1, 1, 0, 0.f, 1, 1, true},
    {"4d_depth_constant", 4, 3, 3, 2, 2, 1, 0, 0, 1, 0, 3.f, 1, 2, false},
    {"4d_depth_reflect", 4, 4, 3, 3, 2, 1, 1, 2, 1, 2, 0.f, 2, 1, false},
    {"4d_per_channel_values", 4, 3, 2, 2, 3, 1, 0, 0, 1, 0, 0.f, 1, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Table, PaddingTable, ::testing::ValuesIn(pad_cases),
                         [](const ::testing::TestParamInfo<PadCase>& info) { return std::string(info.param.name); });

TEST(Padding, NoPadsSharesTheInput)
{
    // An empty ParamDict leaves the ids at their defaults, which have to mean no padding on any
    // side.
    std::unique_ptr<ncnn::Layer> layer = make_layer("Padding", ncnn::ParamDict());
    ASSERT_TRUE(layer);
    ncnn::Mat in = random_mat(3, 4, 4, 1, 2, 1);
    ncnn::Mat out;
    ASSERT_EQ(layer->forward(in, out, layer_options()), 0);
    // Equal pointers show that nothing was copied. A caller that later writes to such an output
    // changes the input as well.
    EXPECT_EQ(out.data, in.data);
}

TEST(Padding, RefusesReflectWiderThanTheAxis)
{
    ncnn::ParamDict pd;
    // A left pad of 4 with type 2 reaches for source index 4. That is the last element of a width
    // of 5, but lies outside a width of 4, so the same layer accepts the first input and refuses
    // the second.
    pd.set(2, 4);
    pd.set(4, 2);
    std::unique_ptr<ncnn::Layer> layer = make_layer("Padding", pd);
    ASSERT_TRUE(layer);
    ncnn::Mat out;
    EXPECT_EQ(layer->forward(random_mat(2, 5, 3, 1, 1, 1), out, layer_options()), 0);
    EXPECT_EQ(layer->forward(random_mat(2, 4, 3, 1, 1, 1), out, layer_options()), -1);

    // per-channel values for fewer channels than the output has
    ncnn::ParamDict pc;
    pc.set(0, 1);
    pc.set(6, 2);
    pc.set(7, 1);
    // The values stay unset, because the layer has to refuse before it uses them.
    ncnn::Mat values[1] = {ncnn::Mat(2)};
    std::unique_ptr<ncnn::Layer> few = make_layer("Padding", pc, values);
    ASSERT_TRUE(few);
    // Two input channels and one added in front make three, and the array has only two values.
    EXPECT_EQ(few->forward(random_mat(3, 3, 3, 1, 2, 1), out, layer_options()), -1);
}

// ---- Crop ----

struct Box
{
    // The member order matters, since the tables and tests fill a Box by position: x y z q, then w
    // h d c.
    int x, y, z, q; // offsets
    int w, h, d, c; // sizes
};

// Keeps the rank of the input even when an axis shrinks to one element. The box must lie inside
// the input, as nothing here clips it.
ncnn::Mat cut_box(const ncnn::Mat& in, const Box& b)
{
    ncnn::Mat out = make_mat(in.dims, b.w, b.h, b.d, b.c);
    for (int q = 0; q < b.c; q++)
        for (int z = 0; z < b.d; z++)
            for (int y = 0; y < b.h; y++)
                for (int x = 0; x < b.w; x++)
                    at(out, x, y, z, q) = at(in, x + b.x, y + b.y, z + b.z, q + b.q);
    return out;
}

// "id=value id=value" through the ParamDict text reader
ncnn::ParamDict parse(const std::string& text)
{
    // The reader walks through the characters of this string, so it has to stay alive until
    // load_param returns.
    std::string line = text + "\n";
    const unsigned char* mem = (const unsigned char*)line.c_str();
    ncnn::ParamDict pd;
    ncnn::DataReaderFromMemory dr(mem);
    // EXPECT rather than ASSERT, because googletest's ASSERT macros can't be used in a function
    // that returns a value.
    EXPECT_EQ(pd.load_param(dr), 0) << text;
    return pd;
}

struct CropCase
{
    const char* name;
    // Array parameters use ncnn's text form, where the key is -23300 minus the id and the value
    // starts with a count. So -23309=2,1,2 is id 9 holding the two values 1 and 2.
    const char* params;
    int dims, w, h, d, c;
    Box box; // worked out by hand
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const CropCase& c, std::ostream* os)
{
    *os << c.name;
}

class CropTable : public ::testing::TestWithParam<CropCase>
{
};

TEST_P(CropTable, CutsTheExpectedBox)
{
    const CropCase& t = GetParam();
    ncnn::Mat in = random_mat(t.dims, t.w, t.h, t.d, t.c, 5 + t.w);
    std::unique_ptr<ncnn::Layer> layer = make_layer("Crop", parse(t.params));
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->one_blob_only);
    EXPECT_FALSE(layer->support_inplace);
    ncnn::Mat out;
    ASSERT_EQ(forward_both(*layer, in, out), 0);
    EXPECT_TRUE(mats_near(out, cut_box(in, t.box), 0.f));
}

// Two styles of parameters appear here. In offsets2_2d, width 7 loses 1 on the left and 2 on the
// right, leaving 4, while -233 as a size means all that remains. The numpy rows give starts (id
// 9), ends (10) and axes (11), with axes counted from the outermost: numpy_c_and_w cuts channels 1
// to 3, which is 2, and width 2 to 8 - 1 = 7, which is 5.
const CropCase crop_cases[] = {
    {"offsets_1d", "0=2 3=5", 1, 10, 1, 1, 1, {2, 0, 0, 0, 5, 1, 1, 1}},
    {"offsets2_2d", "0=1 1=2 3=-233 4=-233 6=2 7=1", 2, 7, 6, 1, 1, {1, 2, 0, 0, 4, 3, 1, 1}},
    {"size_capped_by_remaining", "0=3 3=10 4=-233 5=-233", 3, 8, 5, 1, 3, {3, 0, 0, 0, 5, 5, 1, 3}},
    {"offsets_4d", "0=1 1=1 13=1 2=1 3=3 4=2 14=2 5=1", 4, 5, 4, 3, 2, {1, 1, 1, 1, 3, 2, 2, 1}},
    {"channels_only", "2=2 3=-233 4=-233 5=3", 3, 5, 4, 1, 6, {0, 0, 0, 2, 5, 4, 1, 3}},
    {"numpy_c_and_w", "-23309=2,1,2 -23310=2,3,-1 -23311=2,0,2", 3, 8, 6, 1, 4, {2, 0, 0, 1, 5, 6, 1, 2}},
    {"numpy_negative_axis_to_end", "-23309=1,-3 -23310=1,-233 -23311=1,-2", 3, 8, 6, 1, 4, {0, 3, 0, 0, 8, 3, 1, 4}},
    {"numpy_start_233", "-23309=1,-233 -23310=1,3 -23311=1,2", 3, 6, 4, 1, 3, {0, 0, 0, 0, 3, 4, 1, 3}},
    {"numpy_no_axes_end_0_is_full", "-23309=2,1,2 -23310=2,4,0", 2, 7, 5, 1, 1, {2, 1, 0, 0, 5, 3, 1, 1}},
    {"numpy_depth_4d", "-23309=1,1 -23310=1,-1 -23311=1,1", 4, 4, 3, 5, 2, {0, 0, 1, 0, 4, 3, 3, 2}},
    {"numpy_end_past_size", "-23309=1,2 -23310=1,50 -23311=1,0", 1, 9, 1, 1, 1, {2, 0, 0, 0, 7, 1, 1, 1}},
};

INSTANTIATE_TEST_SUITE_P(Table, CropTable, ::testing::ValuesIn(crop_cases),
                         [](const ::testing::TestParamInfo<CropCase>& info) { return std::string(info.param.name); });

// Runs the overload that takes a list of inputs. The output list is sized beforehand, as the layer
// fills its first entry. After a failure out holds whatever the layer left there, so callers look
// at it only when 0 came back.
int crop_two(const ncnn::Layer& layer, const ncnn::Mat& in, const ncnn::Mat& reference, ncnn::Mat& out)
{
    std::vector<ncnn::Mat> tops(1);
    int ret = layer.forward(std::vector<ncnn::Mat>{in, reference}, tops, layer_options());
    out = tops[0];
    return ret;
}

TEST(Crop, SecondInputGivesTheSize)
{
    // Offsets alone say nothing about the size, so the layer reports that one input is not enough.
    // Sizes taken from the second input are not capped: further down, offset 1 plus width 8
    // exceeds 8 and is refused, while size_capped_by_remaining cuts its width of 10 down to 5.
    std::unique_ptr<ncnn::Layer> layer = make_layer("Crop", parse("0=1 1=2"));
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->one_blob_only);
    ncnn::Mat in = random_mat(3, 8, 7, 1, 3, 1);
    ncnn::Mat out;

    // Only the shape of the reference tensor counts here, so its elements are left unset.
    ASSERT_EQ(crop_two(*layer, in, ncnn::Mat(5, 4, 2), out), 0);
    EXPECT_TRUE(mats_near(out, cut_box(in, {1, 2, 0, 0, 5, 4, 1, 2}), 0.f));

    // a 2-D reference keeps every channel
    ASSERT_EQ(crop_two(*layer, in, ncnn::Mat(6, 3), out), 0);
    EXPECT_TRUE(mats_near(out, cut_box(in, {1, 2, 0, 0, 6, 3, 1, 3}), 0.f));

    // larger than what is left after the offsets
    EXPECT_EQ(crop_two(*layer, in, ncnn::Mat(8, 4, 3), out), -1);
}

TEST(Crop, SecondInputValuesGiveTheBox)
{
    // An offset of -233 makes the layer read offsets and sizes from the elements of the second
    // input, not from its shape.
    std::unique_ptr<ncnn::Layer> layer = make_layer("Crop", parse("0=-233"));
    ASSERT_TRUE(layer);
    ncnn::Mat in = random_mat(3, 8, 7, 1, 4, 2);
    ncnn::Mat box(6);
    const int values[6] = {1, 2, 1, 4, 3, 2}; // offsets w h c, sizes w h c
    // The box elements are integers stored in a Mat whose own accessors work in floats. Copying
    // the bytes keeps the integer bits, where an assignment would convert them.
    memcpy(box.data, values, sizeof(values));
    ncnn::Mat out;
    ASSERT_EQ(crop_two(*layer, in, box, out), 0);
    EXPECT_TRUE(mats_near(out, cut_box(in, {1, 2, 0, 1, 4, 3, 1, 2}), 0.f));

    // too few values for a 3-D input
    EXPECT_EQ(crop_two(*layer, in, ncnn::Mat(4), out), -1);
}

TEST(Crop, UnchangedSizeSharesAndChannelCropCopies)
{
    ncnn::Mat in = random_mat(3, 5, 4, 1, 4, 3);
    ncnn::Mat out;
    // With no offsets and every size left at the remainder, the box is the whole input, and the
    // layer hands back the same memory.
    std::unique_ptr<ncnn::Layer> all = make_layer("Crop", parse("3=-233 4=-233 5=-233"));
    ASSERT_TRUE(all);
    ASSERT_EQ(all->forward(in, out, layer_options()), 0);
    EXPECT_EQ(out.data, in.data);

    std::unique_ptr<ncnn::Layer> channels = make_layer("Crop", parse("2=1 3=-233 4=-233 5=2"));
    ASSERT_TRUE(channels);
    ASSERT_EQ(channels->forward(in, out, layer_options()), 0);
    // A Mat that merely views another's memory has a null refcount in ncnn, so this shows that the
    // output owns its data.
    EXPECT_NE(out.refcount, nullptr);
    // Input channel 1 is output channel 0 after an offset of 1, so a shared buffer would show this
    // write.
    at(in, 0, 0, 0, 1) = 42.f;
    EXPECT_NE(at(out, 0, 0, 0, 0), 42.f) << "a channel crop must not alias its input";
}

TEST(Crop, RefusesBoxesOutsideTheInput)
{
    ncnn::Mat in = random_mat(3, 8, 6, 1, 4, 4);
    // The input has width 8, height 6 and 4 channels, so its valid axes are 0 to 2.
    const char* bad[] = {
        "0=9 3=-233 4=-233 5=-233",              // offset past the end
        "0=-1 3=2 4=-233 5=-233",                // negative offset
        "-23309=1,5 -23310=1,2 -23311=1,2",      // start after end
        "-23309=1,0 -23310=1,2 -23311=1,3",      // no such axis
        "-23309=3,0,0,0 -23310=3,1,1,1 -23311=4,0,1,2,0", // more axes than starts
    };
    for (const char* params : bad)
    {
        // Creating the layer must still succeed, since a box can only be judged against the shape
        // that forward receives.
        std::unique_ptr<ncnn::Layer> layer = make_layer("Crop", parse(params));
        ASSERT_TRUE(layer) << params;
        ncnn::Mat out;
        EXPECT_EQ(layer->forward(in, out, layer_options()), -1) << params;
    }

    // a size of 0 gives no output and -100, as in ncnn
    std::unique_ptr<ncnn::Layer> zero = make_layer("Crop", parse("0=1 3=0 4=-233 5=-233"));
    ASSERT_TRUE(zero);
    ncnn::Mat out;
    // In ncnn, -100 is the code for an output that is empty after its creation, which is also how
    // a failed allocation is reported. It differs from the -1 of a refused box.
    EXPECT_EQ(zero->forward(in, out, layer_options()), -100);
}

// ---- PixelShuffle ----

struct ShuffleCase
{
    const char* name;
    // outc counts output channels; the test gives the input outc * r * r of them, so every row
    // divides evenly.
    int r, mode, w, h, outc;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const ShuffleCase& c, std::ostream* os)
{
    *os << c.name;
}

class PixelShuffleTable : public ::testing::TestWithParam<ShuffleCase>
{
};

TEST_P(PixelShuffleTable, MatchesIndexFormula)
{
    const ShuffleCase& t = GetParam();
    const int r = t.r;
    ncnn::Mat in = random_mat(3, t.w, t.h, 1, t.outc * r * r, 9 + r);
    ncnn::Mat ref(t.w * r, t.h * r, t.outc);
    for (int p = 0; p < t.outc; p++)
        for (int y = 0; y < t.h * r; y++)
            for (int x = 0; x < t.w * r; x++)
            {
                // Position inside the r by r block, row by row: for r = 2, x = 4 and y = 3 it is 1
                // * 2 + 0 = 2.
                const int sub = (y % r) * r + x % r;
                // Mode 0 keeps the r * r sources of one output channel together, mode 1 keeps all
                // output channels of one block position together. With r = 2, outc = 3, p = 1 and
                // sub = 2, the source channel is 4 + 2 = 6 in mode 0 and 2 * 3 + 1 = 7 in mode 1.
                const int q = t.mode == 0 ? p * r * r + sub : sub * t.outc + p;
                at(ref, x, y, 0, p) = at(in, x / r, y / r, 0, q);
            }

    ncnn::ParamDict pd;
    pd.set(0, r);
    pd.set(1, t.mode);
    std::unique_ptr<ncnn::Layer> layer = make_layer("PixelShuffle", pd);
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->one_blob_only);
    EXPECT_FALSE(layer->support_inplace);
    ncnn::Mat out;
    ASSERT_EQ(forward_both(*layer, in, out), 0);
    EXPECT_TRUE(mats_near(out, ref, 0.f));
}

// Both modes pick the same channel when r or outc is 1, so the rows that tell them apart have r
// and outc above 1.
const ShuffleCase shuffle_cases[] = {
    {"r1_identity", 1, 0, 4, 3, 2},
    {"r2_mode0", 2, 0, 5, 3, 3},
    {"r2_mode1", 2, 1, 5, 3, 3},
    {"r3_mode0", 3, 0, 3, 4, 2},
    {"r3_mode1", 3, 1, 3, 4, 2},
    {"r4_mode0_one_channel", 4, 0, 2, 3, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, PixelShuffleTable, ::testing::ValuesIn(shuffle_cases),
                         [](const ::testing::TestParamInfo<ShuffleCase>& info) { return std::string(info.param.name); });

TEST(PixelShuffle, RefusesChannelsThatAreNotAMultipleOfRSquared)
{
    ncnn::ParamDict pd;
    pd.set(0, 2);
    std::unique_ptr<ncnn::Layer> layer = make_layer("PixelShuffle", pd);
    ASSERT_TRUE(layer);
    ncnn::Mat out;
    // With r = 2 the channel count must be a multiple of 4, and 6 is not. The 2-D input after it
    // has one channel, which fails as well.
    EXPECT_EQ(layer->forward(random_mat(3, 4, 4, 1, 6, 1), out, layer_options()), -1);
    EXPECT_EQ(layer->forward(random_mat(2, 4, 4, 1, 1, 1), out, layer_options()), -1);
}

// ---- PReLU ----

struct PreluCase
{
    const char* name;
    int dims, w, h, d, c;
    // Either 1 for a slope shared by all elements, or the width of a 1-D, the height of a 2-D, or
    // the channel count of a larger tensor.
    int num_slope;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const PreluCase& c, std::ostream* os)
{
    *os << c.name;
}

class PReLUTable : public ::testing::TestWithParam<PreluCase>
{
};

TEST_P(PReLUTable, InPlaceAndCopyMatchReference)
{
    const PreluCase& t = GetParam();
    ncnn::Mat in = random_mat(t.dims, t.w, t.h, t.d, t.c, 13 + t.w);
    ncnn::Mat slopes(t.num_slope);
    // Every slope is different (0.1, 0.2 and so on), so an element scaled with its neighbour's
    // slope is noticed.
    for (int i = 0; i < t.num_slope; i++)
        slopes[i] = 0.1f * (i + 1);

    ncnn::Mat ref = in.clone();
    for (int q = 0; q < ref.c; q++)
        for (int z = 0; z < ref.d; z++)
            for (int y = 0; y < ref.h; y++)
                for (int x = 0; x < ref.w; x++)
                {
                    // per element of a 1-D, per row of a 2-D, per channel otherwise
                    const int k = t.num_slope == 1 ? 0 : t.dims == 1 ? x : t.dims == 2 ? y : q;
                    float& v = at(ref, x, y, z, q);
                    // Zero and positive values pass through unchanged.
                    if (v < 0)
                        v *= slopes[k];
                }

    ncnn::ParamDict pd;
    pd.set(0, t.num_slope);
    ncnn::Mat weights[1] = {slopes};
    std::unique_ptr<ncnn::Layer> layer = make_layer("PReLU", pd, weights);
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->one_blob_only);
    EXPECT_TRUE(layer->support_inplace);

    // Works on a clone, so the original values are still there for the copying forward further
    // down.
    ncnn::Mat inplace = in.clone();
    ncnn::Option opt = layer_options();
    opt.num_threads = 4;
    ASSERT_EQ(layer->forward_inplace(inplace, opt), 0);
    EXPECT_TRUE(mats_near(inplace, ref, 0.f));

    ncnn::Mat copied;
    ASSERT_EQ(layer->forward(in, copied, opt), 0);
    EXPECT_TRUE(mats_near(copied, ref, 0.f));
    // A layer that can work in place must still give the plain forward an output of its own.
    EXPECT_NE(copied.data, in.data);
}

const PreluCase prelu_cases[] = {
    {"one_slope_3d", 3, 5, 4, 1, 3, 1},
    {"per_channel_3d", 3, 5, 4, 1, 3, 3},
    {"per_channel_4d", 4, 3, 2, 3, 4, 4},
    {"per_row_2d", 2, 6, 5, 1, 1, 5},
    {"per_element_1d", 1, 9, 1, 1, 1, 9},
    {"one_slope_1d", 1, 9, 1, 1, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, PReLUTable, ::testing::ValuesIn(prelu_cases),
                         [](const ::testing::TestParamInfo<PreluCase>& info) { return std::string(info.param.name); });

TEST(PReLU, RefusesFewerSlopesThanChannels)
{
    ncnn::ParamDict pd;
    pd.set(0, 3);
    ncnn::Mat weights[1] = {ncnn::Mat(3)};
    std::unique_ptr<ncnn::Layer> layer = make_layer("PReLU", pd, weights);
    ASSERT_TRUE(layer);
    ncnn::Mat m = random_mat(3, 4, 4, 1, 4, 1);
    // The three slopes are neither one shared slope nor one for each of the four channels.
    EXPECT_EQ(layer->forward_inplace(m, layer_options()), -1);
}

} // namespace
