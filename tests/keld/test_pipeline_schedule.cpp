// The restoration pipeline around the blocks: which record and latent row
// each block call gets, the feature transform between the two convolutions
// of a stage, and the stops before the generator reads something it must
// not (encoder outputs missing or misshapen, tensors not created).
#include <gtest/gtest.h>

#include <string.h>

#include <opencv2/core.hpp>

#include "encoder.h"
#include "face_restorer.h"
#include "generator.h"
#include "style_weights.h"
#include "support/keld_child.h"
#include "support/tiny_encoder.h"

namespace {

// Runs the face restoration pipeline with fake convolution blocks and checks what the pipeline
// hands them. The fakes log through g_recorder, which must point at a live Recorder before a block
// is called and is cleared afterwards. Each call becomes a BlockCall, and the fake leaves a
// constant-valued tensor of matching size for the next step to read. Some tests call run_generator
// and compare the log with kSchedule; others go through FaceRestorer with a small encoder graph or
// an unusable photo and check the status and whether blocks ran. The feature transform and the
// shape tables are tested directly, without the fakes.
enum BlockKind
{
    kStyled,
    kToRgb,
};

// Both fakes fill this by position, so a field added or moved here must be matched in their
// initialiser lists.
struct BlockCall
{
    BlockKind kind;
    int record;
    int row;
    int upsample;   // styled convolutions only
    int demodulate; // styled convolutions only
    int in_w;       // width of the features handed in
    int in_c;
    int skip_w;     // to-RGB only: width of the previous image, 0 when empty
    // Decided by comparing data pointers, so a copy of the constant with equal values counts as
    // false. The to-RGB fake stores false without looking.
    bool reads_constant;
    float first_value; // features at channel 0, and at the last channel
    float last_value;
};

// What the fake blocks see and do. One recorder is active per test.
struct Recorder
{
    // These pointers are borrowed. They must lead to the same containers the pipeline is given,
    // since records and latent rows are identified by address, not by content.
    const std::vector<StyleConvWeights>* style_convs = nullptr;
    const std::vector<ToRgbWeights>* to_rgbs = nullptr;
    const ncnn::Mat* latent = nullptr;
    const ncnn::Mat* const_input = nullptr;
    std::vector<BlockCall> calls;
    int fail_at = -1;        // this call leaves an empty tensor, as after a failed allocation
    float features = 1.5f;   // value of every feature a styled convolution makes
};

// The block signatures carry no context argument, so the fakes reach their recorder through this
// global.
Recorder* g_recorder = nullptr;

// -1 when the test does not know the latent (it lives inside the restorer)
int latent_row_of(const ncnn::Mat& latent_row)
{
    if (!g_recorder->latent)
        return -1;
    const ncnn::Mat& latent = *g_recorder->latent;
    // The row number is recovered from the address, so the row must be a view into the latent and
    // not a copy. With 512 values per row, an offset of 1536 floats is row 3 with no remainder.
    const ptrdiff_t offset = (const float*)latent_row.data - (const float*)latent.data;
    EXPECT_EQ(latent_row.w, latent.w);
    EXPECT_EQ(latent_row.h, 1);
    EXPECT_EQ(offset % latent.w, 0);
    return (int)(offset / latent.w);
}

// Finds a record by the address of its weight vector, because the fake records hold the same
// single zero and could not be told apart by content. A copied vector gives -1, which matches no
// entry of kSchedule.
template<typename Record>
int record_of(const std::vector<Record>& records, const std::vector<float>& weight)
{
    for (size_t r = 0; r < records.size(); r++)
        if (&records[r].weight == &weight)
            return (int)r;
    return -1;
}

// Logs the call, then fills out with rec.features in out_channels planes, doubling the width when
// upsample is 1. Only x.w is used for the size, so the features are taken to be square.
int fake_styled_conv(ncnn::Mat& x, const ncnn::Mat& latent_row, int upsample, int demodulate, ncnn::Mat& out,
                     int /*style_dim*/, int in_channels, int out_channels, const std::vector<float>& weight,
                     const std::vector<float>&, const std::vector<float>&, const std::vector<float>&,
                     const std::vector<float>&)
{
    Recorder& rec = *g_recorder;
    BlockCall call = {kStyled, record_of(*rec.style_convs, weight), latent_row_of(latent_row), upsample, demodulate,
                      x.w, x.c, 0, x.data == rec.const_input->data, 0.f, 0.f};
    // An empty tensor has no channel to sample; its two values stay 0.
    if (!x.empty())
    {
        // Channel 0 lies in the half that the stage transform keeps and the last channel in the
        // half it changes, so these two samples show whether the transform ran before this call.
        call.first_value = x.channel(0)[0];
        call.last_value = x.channel(x.c - 1)[0];
    }
    EXPECT_EQ(x.c, in_channels);
    rec.calls.push_back(call);

    // The call is already logged here, so size - 1 is its index counted from 0. The default
    // fail_at of -1 therefore never matches.
    if ((int)rec.calls.size() - 1 == rec.fail_at)
    {
        // The return value stays 0 on purpose of the test: the pipeline has to notice the empty
        // tensor itself.
        out = ncnn::Mat();
        return 0;
    }
    const int size = upsample == 1 ? x.w * 2 : x.w;
    ncnn::Mat result(size, size, out_channels);
    result.fill(rec.features);
    out = result;
    return 0;
}

// Per plane -3, 0.25 and 3, so that the clip shows on two of them.
const float kRgbValues[3] = {-3.f, 0.25f, 3.f};

// skip is input and output at once, so the width of the previous image is logged before the new
// image replaces it. The fake does not add the two images, which leaves exactly kRgbValues in the
// final one.
int fake_to_rgb(const ncnn::Mat& x, const ncnn::Mat& latent_row, ncnn::Mat& skip, int, int in_channels,
                int out_channels, const std::vector<float>& weight, const std::vector<float>&,
                const std::vector<float>&, const std::vector<float>&)
{
    Recorder& rec = *g_recorder;
    BlockCall call = {kToRgb, record_of(*rec.to_rgbs, weight), latent_row_of(latent_row), 0, 0, x.w, x.c,
                      skip.empty() ? 0 : skip.w, false, 0.f, 0.f};
    EXPECT_EQ(x.c, in_channels);
    rec.calls.push_back(call);

    if ((int)rec.calls.size() - 1 == rec.fail_at)
    {
        // An empty skip is also what the first to-RGB call normally receives. A pipeline that
        // overlooked this failure would carry on as if there were no previous image yet.
        skip = ncnn::Mat();
        return 0;
    }
    ncnn::Mat rgb(x.w, x.h, out_channels);
    for (int q = 0; q < out_channels; q++)
        rgb.channel(q).fill(kRgbValues[q % 3]);
    skip = rgb;
    return 0;
}

const GeneratorBlocks kFakeBlocks = {fake_styled_conv, fake_to_rgb};

// Records with the real dimensions and one-value arrays: the fakes only
// look at which record they are given.
void fake_records(std::vector<StyleConvWeights>& style_convs, std::vector<ToRgbWeights>& to_rgbs,
                  ncnn::Mat& const_input)
{
    for (int r = 0; r < kStyleConvCount; r++)
    {
        StyleConvWeights w;
        // The fakes check x.c against in_channels and size their results by out_channels, so the
        // dimensions have to be real even though the arrays are not.
        w.style_dim = kStyleConvDims[r][0];
        w.in_channels = kStyleConvDims[r][1];
        w.out_channels = kStyleConvDims[r][2];
        w.weight.assign(1, 0.f);
        w.modulation_weight.assign(1, 0.f);
        w.modulation_bias.assign(1, 0.f);
        w.noise_weight.assign(1, 0.f);
        w.bias.assign(1, 0.f);
        style_convs.push_back(w);
    }
    for (int r = 0; r < kToRgbCount; r++)
    {
        ToRgbWeights w;
        w.style_dim = kToRgbDims[r][0];
        w.in_channels = kToRgbDims[r][1];
        w.out_channels = kToRgbDims[r][2];
        w.weight.assign(1, 0.f);
        w.modulation_weight.assign(1, 0.f);
        w.modulation_bias.assign(1, 0.f);
        w.bias.assign(1, 0.f);
        to_rgbs.push_back(w);
    }
    // Element i of channel q holds 16 q + i, for example 35 at channel 2, element 3. The values
    // all differ, so a changed or moved element shows in a byte comparison.
    const_input.create(4, 4, 512);
    for (int q = 0; q < 512; q++)
        for (int i = 0; i < 16; i++)
            const_input.channel(q)[i] = q * 16.f + i;
}

// Scale map of stage j holds 2 + j everywhere, its shift map 0.25 j.
float scale_of_stage(int j)
{
    // Scales and shifts are small multiples of 0.25, which a float holds exactly, so the results
    // can be compared with EXPECT_EQ. Stage 3 gets scale 5 and shift 0.75, and no two stages share
    // a value, so a map used in the wrong stage shows.
    return 2.f + j;
}
float shift_of_stage(int j)
{
    return 0.25f * j;
}

// One valid set of arguments for the generator. It owns the tensors and vectors the recorder
// points into, so they must not be reallocated while a recorder is in use.
struct GeneratorInputs
{
    ncnn::Mat latent;
    std::vector<ncnn::Mat> maps;
    std::vector<StyleConvWeights> style_convs;
    std::vector<ToRgbWeights> to_rgbs;
    ncnn::Mat const_input;

    GeneratorInputs()
    {
        latent.create(512, 16);
        // A two-dimensional Mat has no gap between its rows, so flat indexing reaches every
        // element; row r starts with the value 512 r.
        for (int i = 0; i < 512 * 16; i++)
            latent[i] = (float)i;
        for (int k = 0; k < kConditionMapCount; k++)
        {
            // Encoder output 0 is the latent, so map k is output 1 + k. Even maps are scales and
            // odd ones shifts: map 5 is the shift of stage 2 and holds 0.5.
            const BlobShape& s = kEncoderOutputs[1 + k].shape;
            ncnn::Mat m(s.w, s.h, s.c);
            m.fill(k % 2 == 0 ? scale_of_stage(k / 2) : shift_of_stage(k / 2));
            maps.push_back(m);
        }
        fake_records(style_convs, to_rgbs, const_input);
    }
};

class PipelineSchedule : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so the call log starts empty. The pointers
    // lead into the fixture's own inputs, which live as long as the recorder.
    void SetUp() override
    {
        rec.style_convs = &in.style_convs;
        rec.to_rgbs = &in.to_rgbs;
        rec.latent = &in.latent;
        rec.const_input = &in.const_input;
        g_recorder = &rec;
    }
    void TearDown() override { g_recorder = nullptr; }

    int run(ncnn::Mat& out, RestoreFailure* failure = nullptr)
    {
        return run_generator(in.latent, in.maps, in.style_convs, in.to_rgbs, in.const_input, kFakeBlocks, out,
                             failure);
    }

    GeneratorInputs in;
    Recorder rec;
};

// Demodulation is not listed because the test expects 1 for each styled convolution. The skip_w of
// a styled entry and the upsample of a to-RGB entry are placeholders that are not compared.
struct ExpectedCall
{
    BlockKind kind;
    int record;
    int row;
    int upsample;
    int in_w;
    int in_c;
    int skip_w;
};

// The generator's schedule as a list of calls: the 4 x 4 step on the
// constant, then per stage two styled convolutions and a to-RGB step.
const ExpectedCall kSchedule[] = {
    {kStyled, 14, 0, 0, 4, 512, 0},  {kToRgb, 7, 1, 0, 4, 512, 0},        // 4 x 4
    {kStyled, 0, 1, 1, 4, 512, 0},   {kStyled, 1, 2, 0, 8, 512, 0},   {kToRgb, 0, 3, 0, 8, 512, 4},
    {kStyled, 2, 3, 1, 8, 512, 0},   {kStyled, 3, 4, 0, 16, 512, 0},  {kToRgb, 1, 5, 0, 16, 512, 8},
    {kStyled, 4, 5, 1, 16, 512, 0},  {kStyled, 5, 6, 0, 32, 512, 0},  {kToRgb, 2, 7, 0, 32, 512, 16},
    {kStyled, 6, 7, 1, 32, 512, 0},  {kStyled, 7, 8, 0, 64, 512, 0},  {kToRgb, 3, 9, 0, 64, 512, 32},
    {kStyled, 8, 9, 1, 64, 512, 0},  {kStyled, 9, 10, 0, 128, 256, 0}, {kToRgb, 4, 11, 0, 128, 256, 64},
    {kStyled, 10, 11, 1, 128, 256, 0}, {kStyled, 11, 12, 0, 256, 128, 0}, {kToRgb, 5, 13, 0, 256, 128, 128},
    {kStyled, 12, 13, 1, 256, 128, 0}, {kStyled, 13, 14, 0, 512, 64, 0},  {kToRgb, 6, 15, 0, 512, 64, 256},
};
// The length is 2 + 7 * 3 = 23, with stage j at entries 2 + 3j to 4 + 3j. The latent row read by a
// to-RGB step is read again by the next stage's first convolution, which is how 23 calls get by
// with 16 rows.
const int kScheduleLength = sizeof(kSchedule) / sizeof(kSchedule[0]);


TEST_F(PipelineSchedule, EachCallGetsItsRecordAndLatentRow)
{
    ncnn::Mat out;
    ASSERT_EQ(run(out), kRestoreOk);
    // Fatal, because the loop below indexes the log by schedule position and would run past the
    // end of a shorter one.
    ASSERT_EQ((int)rec.calls.size(), kScheduleLength);
    for (int i = 0; i < kScheduleLength; i++)
    {
        const ExpectedCall& e = kSchedule[i];
        const BlockCall& c = rec.calls[i];
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(c.kind, e.kind);
        EXPECT_EQ(c.record, e.record);
        EXPECT_EQ(c.row, e.row);
        EXPECT_EQ(c.in_w, e.in_w);
        EXPECT_EQ(c.in_c, e.in_c);
        if (e.kind == kStyled)
        {
            EXPECT_EQ(c.upsample, e.upsample);
            EXPECT_EQ(c.demodulate, 1);
        }
        else
            EXPECT_EQ(c.skip_w, e.skip_w);
        // only the first call starts from the constant
        EXPECT_EQ(c.reads_constant, i == 0);
    }
}

// The last to-RGB call leaves planes of -3, 0.25 and 3, and clipping to the range -1 to 1 turns
// them into -1, 0.25 and 1. The middle plane shows that values inside the range are not rescaled.
TEST_F(PipelineSchedule, ResultIsTheLastColourImageClipped)
{
    ncnn::Mat out(7, 7, 1); // replaced
    ASSERT_EQ(run(out), kRestoreOk);
    ASSERT_EQ(out.dims, 3);
    ASSERT_EQ(out.w, kGeneratedSize);
    ASSERT_EQ(out.h, kGeneratedSize);
    ASSERT_EQ(out.c, 3);
    const float clipped[3] = {-1.f, 0.25f, 1.f};
    for (int q = 0; q < 3; q++)
    {
        const float* p = out.channel(q);
        for (int i = 0; i < kGeneratedSize * kGeneratedSize; i++)
            ASSERT_EQ(p[i], clipped[q]) << "plane " << q << " element " << i;
    }
}

TEST_F(PipelineSchedule, ConstantAndLatentAreNotChanged)
{
    // clone is needed here: a plain Mat copy shares its storage and would change together with the
    // original, so the comparison could not fail.
    const ncnn::Mat constant_before = in.const_input.clone();
    const ncnn::Mat latent_before = in.latent.clone();
    ncnn::Mat out;
    ASSERT_EQ(run(out), kRestoreOk);
    EXPECT_EQ(memcmp(in.const_input.data, constant_before.data, in.const_input.total() * 4), 0);
    EXPECT_EQ(memcmp(in.latent.data, latent_before.data, in.latent.total() * 4), 0);
}

// The second convolution of stage j sees the first one's features with the
// upper half scaled by map 2j and shifted by map 2j + 1.
TEST_F(PipelineSchedule, SecondConvolutionSeesTheStageTransform)
{
    ncnn::Mat out;
    ASSERT_EQ(run(out), kRestoreOk);
    ASSERT_EQ((int)rec.calls.size(), kScheduleLength);
    for (int j = 0; j < 7; j++)
    {
        // Entry 2 + 3j is the stage's first convolution, so the second is one further: entry 6 for
        // stage 1.
        const BlockCall& second = rec.calls[3 + 3 * j];
        SCOPED_TRACE("stage " + std::to_string(j));
        EXPECT_EQ(second.first_value, rec.features);
        // With features of 1.5, stage 0 expects 1.5 * 2 + 0 = 3 and stage 6 expects 1.5 * 8 + 1.5
        // = 13.5.
        EXPECT_EQ(second.last_value, rec.features * scale_of_stage(j) + shift_of_stage(j));
    }
}

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PipelineStopsOnMissingTensor : public PipelineSchedule, public ::testing::WithParamInterface<int>
{
};

// A block that could not create its result: nothing after it runs, and the
// caller's result is left alone.
TEST_P(PipelineStopsOnMissingTensor, NoFurtherCallAndOutUntouched)
{
    rec.fail_at = GetParam();
    // Shape and content differ from a real result, so a replaced, resized or overwritten tensor
    // can be told from the original.
    ncnn::Mat out(5, 5, 3);
    out.fill(0.5f);
    const void* before = out.data;
    RestoreFailure failure = {kRestoreOk, -1};
    EXPECT_EQ(run(out, &failure), kRestoreOutOfMemory);
    EXPECT_EQ(failure.status, kRestoreOutOfMemory);
    // The failing call is logged too, hence the + 1: a failure at call 3 leaves four entries.
    EXPECT_EQ((int)rec.calls.size(), GetParam() + 1);
    EXPECT_EQ(out.data, before);
    EXPECT_EQ(out.w, 5);
    EXPECT_EQ(out.channel(2)[24], 0.5f);
}

// the 4 x 4 convolution, the first to-RGB step, a stage's second
// convolution (after the transform), and the very last call
INSTANTIATE_TEST_SUITE_P(FailingCall, PipelineStopsOnMissingTensor, ::testing::Values(0, 1, 2, 3, kScheduleLength - 1));

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. When constant is false, scale and shift are ignored.
struct TransformCase
{
    const char* name;
    bool constant; // maps of one value each, or values that differ per position and channel
    float scale;
    float shift;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name; without it
// a failure would show the raw bytes of the struct.
void PrintTo(const TransformCase& c, std::ostream* os)
{
    *os << c.name;
}

class FeatureTransform : public ::testing::TestWithParam<TransformCase>
{
};

TEST_P(FeatureTransform, LowerHalfKeptUpperHalfScaledAndShifted)
{
    const TransformCase& p = GetParam();
    const int w = 16, h = 16, c = 8;
    ncnn::Mat features(w, h, c);
    for (int q = 0; q < c; q++)
        for (int i = 0; i < w * h; i++)
            features.channel(q)[i] = 0.37f * i - 1.9f * q + 0.125f;
    // transform_features works in place, so the expected values have to come from a deep copy
    // taken beforehand.
    const ncnn::Mat original = features.clone();
    ncnn::Mat scale(w, h, c / 2);
    ncnn::Mat shift(w, h, c / 2);
    for (int q = 0; q < c / 2; q++)
        for (int i = 0; i < w * h; i++)
        {
            // The varying maps change with both position and channel, so reading a neighbouring
            // element or the wrong map channel gives a different number.
            scale.channel(q)[i] = p.constant ? p.scale : 0.01f * i - 0.3f * q;
            shift.channel(q)[i] = p.constant ? p.shift : -0.02f * i + q;
        }

    ASSERT_EQ(transform_features(features, scale, shift), kRestoreOk);
    ASSERT_EQ(features.c, c);
    ASSERT_EQ(features.w, w);
    ASSERT_EQ(features.h, h);
    for (int q = 0; q < c; q++)
        for (int i = 0; i < w * h; i++)
        {
            const float v = original.channel(q)[i];
            float expected = v;
            if (q >= c / 2)
            {
                // Feature channel q uses map channel q - c / 2. For q = 5 and i = 10 the feature
                // is about -5.675, the scale -0.2 and the shift 0.8, which gives about 1.935. The
                // comparison below is exact, so a different order of operations in the transform
                // could fail it by a rounding step.
                const float product = v * scale.channel(q - c / 2)[i];
                expected = product + shift.channel(q - c / 2)[i];
            }
            ASSERT_EQ(features.channel(q)[i], expected) << "channel " << q << " element " << i;
        }
}

INSTANTIATE_TEST_SUITE_P(Maps, FeatureTransform,
                         ::testing::Values(TransformCase{"ones_and_zeros_keep_everything", true, 1.f, 0.f},
                                           TransformCase{"varying_maps", false, 0.f, 0.f}),
                         [](const ::testing::TestParamInfo<TransformCase>& info) { return info.param.name; });

// The shapes the encoder must deliver are those the generator's steps and
// weight records work with: a drift between the tables would feed a map of
// the wrong size into a stage.
TEST(EncoderContract, MapShapesFitTheStepsAndRecords)
{
    // Output 0 is the latent, whose 16 rows are the rows 0 to 15 named in kSchedule.
    EXPECT_STREQ(kEncoderOutputs[0].name, "420");
    EXPECT_EQ(kEncoderOutputs[0].shape.w, 512);
    EXPECT_EQ(kEncoderOutputs[0].shape.h, 16);
    int channels = kConstInputC;
    for (int s = 0; s < kGeneratorStepCount; s++)
    {
        const GeneratorStep& step = kGeneratorSteps[s];
        SCOPED_TRACE("step " + std::to_string(s));
        // channels still holds what the previous step's first convolution put out. That is also
        // the step's final count as long as the second convolution keeps it, as record 9 does with
        // 256 in and 256 out.
        EXPECT_EQ(kStyleConvDims[step.first_conv][1], channels);
        channels = kStyleConvDims[step.first_conv][2];
        // A negative map index marks a step without a feature transform. Its channel count has
        // been taken over by now, so the next step is still checked against it.
        if (step.scale_map < 0)
            continue;
        for (int map : {step.scale_map, step.shift_map})
        {
            const BlobShape& shape = kEncoderOutputs[1 + map].shape;
            EXPECT_EQ(shape.dims, 3);
            EXPECT_EQ(shape.w, step.size);
            EXPECT_EQ(shape.h, step.size);
            // The maps cover only the upper half of the channels: record 12 puts out 64, so its
            // two maps need 32 each.
            EXPECT_EQ(shape.c, channels / 2);
        }
        EXPECT_EQ(kStyleConvDims[step.second_conv][1], channels);
        EXPECT_EQ(kToRgbDims[step.to_rgb][1], kStyleConvDims[step.second_conv][2]);
    }
    EXPECT_EQ(kGeneratorSteps[kGeneratorStepCount - 1].size, kGeneratedSize);
}

// Through the restorer with a small encoder graph written by the test.
struct EncoderCase
{
    const char* name;
    const char* blob;      // the blob that is changed, or "" for none
    bool drop;             // leave it out of the graph
    int dims, w, h, c;     // otherwise its new shape
    bool with_input;
    int expected_status;
    // 0 is the latent and 1 + k is map k; -1 stands for a case with no output to blame.
    int expected_output;   // index into the encoder outputs
    const char* expected_message;
};

void PrintTo(const EncoderCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestoreWithEncoder : public ::testing::TestWithParam<EncoderCase>
{
};

TEST_P(RestoreWithEncoder, StopsBeforeTheGeneratorReadsABadBlob)
{
    const EncoderCase& p = GetParam();
    keld_test::ScopedTempDir dir;
    std::vector<keld_test::TinyBlob> blobs = keld_test::expected_encoder_blobs();
    for (size_t i = 0; i < blobs.size(); i++)
    {
        if (blobs[i].name != p.blob)
            continue;
        if (p.drop)
            blobs.erase(blobs.begin() + i);
        else
            blobs[i] = keld_test::TinyBlob{p.blob, p.dims, p.w, p.h, p.c, 0.f};
        // Only one blob is changed per case, and after an erase the later elements have moved
        // down, so the search ends here.
        break;
    }
    keld_test::write_tiny_encoder(dir.path(), blobs, p.with_input);

    // Set before the restorer is constructed, and kept until the test ends, so construction and
    // the restore run under the same setting.
    keld_test::ScopedEnv cpu("ORVEN_NCNN_CPU", "1");
    testing::internal::CaptureStderr();
    FaceRestorer restorer;
    testing::internal::GetCapturedStderr();
    // ncnn needs the graph from the param file before it can load the weights. Both checks are
    // fatal and come before g_recorder is set, so leaving the test here cannot leave that pointer
    // on a dead local.
    ASSERT_EQ(restorer.net.load_param((dir / "encoder.param").c_str()), 0);
    ASSERT_EQ(restorer.net.load_model((dir / "encoder.bin").c_str()), 0);
    fake_records(restorer.style_convs, restorer.to_rgbs, restorer.const_input);

    Recorder rec;
    rec.style_convs = &restorer.style_convs;
    rec.to_rgbs = &restorer.to_rgbs;
    rec.const_input = &restorer.const_input;
    g_recorder = &rec;

    cv::Mat photo(40, 30, CV_8UC3, cv::Scalar(10, 120, 250));
    ncnn::Mat out(3, 3, 3);
    out.fill(7.f);
    const void* before = out.data;
    RestoreFailure failure = {kRestoreOk, -1};
    testing::internal::CaptureStderr();
    const int status = restorer.restore(photo, out, &failure, kFakeBlocks);
    testing::internal::GetCapturedStderr();
    // rec is a local, so the global is cleared right after the last possible block call and before
    // the early return below.
    g_recorder = nullptr;

    EXPECT_EQ(status, p.expected_status);
    EXPECT_EQ(failure.status, p.expected_status);
    if (p.expected_status == kRestoreOk)
    {
        EXPECT_EQ((int)rec.calls.size(), kScheduleLength);
        EXPECT_EQ(out.w, kGeneratedSize);
        return;
    }
    EXPECT_EQ(failure.encoder_output, p.expected_output);
    EXPECT_TRUE(rec.calls.empty()) << "the generator ran";
    EXPECT_EQ(out.data, before);
    EXPECT_EQ(out.w, 3);
    EXPECT_EQ(out[0], 7.f);
    EXPECT_EQ(restore_failure_message(failure), p.expected_message);
}

// Blob 463 is encoder output 3, which is map 2, the scale map of the 16 x 16 stage. That stage
// works on 512 channels, and half of them gives the 256.
const char kMap463[] = "keld: encoder blob 463 is missing or not 16 x 16 x 256 (width x height x channels)\n";
// The number of dimensions counts as well as the sizes: a blob of 512 x 16 x 1 holds as many
// values as the latent but is refused.
const char kLatent[] = "keld: encoder blob 420 is missing or not 512 x 16 (width x height)\n";

INSTANTIATE_TEST_SUITE_P(
    Graphs, RestoreWithEncoder,
    ::testing::Values(
        EncoderCase{"every_blob_right", "", false, 0, 0, 0, 0, true, kRestoreOk, -1, ""},
        EncoderCase{"map_missing", "463", true, 0, 0, 0, 0, true, kRestoreEncoderBlob, 3, kMap463},
        EncoderCase{"map_with_other_channels", "463", false, 3, 16, 16, 128, true, kRestoreEncoderBlob, 3, kMap463},
        EncoderCase{"last_map_smaller", "581", false, 3, 256, 256, 32, true, kRestoreEncoderBlob, 14,
                    "keld: encoder blob 581 is missing or not 512 x 512 x 32 (width x height x channels)\n"},
        EncoderCase{"latent_missing", "420", true, 0, 0, 0, 0, true, kRestoreEncoderBlob, 0, kLatent},
        EncoderCase{"latent_short_a_row", "420", false, 2, 512, 15, 1, true, kRestoreEncoderBlob, 0, kLatent},
        EncoderCase{"latent_three_dimensional", "420", false, 3, 512, 16, 1, true, kRestoreEncoderBlob, 0, kLatent},
        EncoderCase{"no_input_blob", "", false, 0, 0, 0, 0, false, kRestoreEncoderInput, -1,
                    "keld: the encoder has no input blob input.1\n"}),
    [](const ::testing::TestParamInfo<EncoderCase>& info) { return info.param.name; });

// Rows come before columns, as in the cv::Mat constructor, so one_pixel_wide is 50 rows by 1
// column.
struct PhotoCase
{
    const char* name;
    int rows, cols, type;
};

void PrintTo(const PhotoCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestoreRefusesPhoto : public ::testing::TestWithParam<PhotoCase>
{
};

// The resize to the encoder's input needs two columns and two rows of 8-bit
// colour; nothing runs on anything less.
TEST_P(RestoreRefusesPhoto, BeforeTheEncoder)
{
    const PhotoCase& p = GetParam();
    keld_test::ScopedEnv cpu("ORVEN_NCNN_CPU", "1");
    testing::internal::CaptureStderr();
    FaceRestorer restorer;
    testing::internal::GetCapturedStderr();
    // The test loads no encoder graph and leaves the recorder's pointers null, since restore is
    // expected to return before it needs either.
    fake_records(restorer.style_convs, restorer.to_rgbs, restorer.const_input);
    Recorder rec;
    g_recorder = &rec;
    cv::Mat photo(p.rows, p.cols, p.type, cv::Scalar::all(100));
    ncnn::Mat out;
    RestoreFailure failure = {kRestoreOk, -1};
    EXPECT_EQ(restorer.restore(photo, out, &failure, kFakeBlocks), kRestoreBadImage);
    g_recorder = nullptr;
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(failure.status, kRestoreBadImage);
}

// The grey photo is large enough and fails on its type alone, while the two thin ones have the
// right type and fail on a single dimension.
INSTANTIATE_TEST_SUITE_P(Photos, RestoreRefusesPhoto,
                         ::testing::Values(PhotoCase{"one_pixel_wide", 50, 1, CV_8UC3},
                                           PhotoCase{"one_pixel_high", 1, 50, CV_8UC3},
                                           PhotoCase{"grey", 50, 50, CV_8UC1},
                                           PhotoCase{"empty", 0, 0, CV_8UC3}),
                         [](const ::testing::TestParamInfo<PhotoCase>& info) { return info.param.name; });

} // namespace
