// The generated model sets, read back through the inference library the
// way keld reads them: every blob that keld extracts has the shape that it
// expects, the weights file is complete, and the identity set's last shift
// map carries the photo.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "mat.h"
#include "net.h"
#include "style_weights.h"
#include "support/keld_child.h"

namespace {

struct ExpectedBlob
{
    const char* name;
    int dims, w, h, c;
};

// What keld reads from its encoder, in its order of extraction, written out
// here rather than taken from keld's table, which the tool builds from.
const ExpectedBlob kExpectedBlobs[] = {
    {"420", 2, 512, 16, 1},
    {"440", 3, 8, 8, 256},     {"443", 3, 8, 8, 256},     {"463", 3, 16, 16, 256},   {"466", 3, 16, 16, 256},
    {"486", 3, 32, 32, 256},   {"489", 3, 32, 32, 256},   {"509", 3, 64, 64, 256},   {"512", 3, 64, 64, 256},
    {"532", 3, 128, 128, 128}, {"535", 3, 128, 128, 128}, {"555", 3, 256, 256, 64},  {"558", 3, 256, 256, 64},
    {"578", 3, 512, 512, 32},  {"581", 3, 512, 512, 32},
};

struct ModelSetCase
{
    const char* name;
    bool identity;
};

void PrintTo(const ModelSetCase& c, std::ostream* os)
{
    *os << c.name;
}

// A real photograph, resized and normalised as keld prepares its input.
ncnn::Mat photo_input()
{
    const std::string path = std::string(ORVEN_TEST_DATA_DIR) + "/conformance/models/realesrgan-x4plus_astronaut/crop.png";
    cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
    EXPECT_FALSE(photo.empty()) << path;
    ncnn::Mat in = ncnn::Mat::from_pixels_resize(photo.data, ncnn::Mat::PIXEL_BGR2RGB, photo.cols, photo.rows, 512, 512);
    const float mean[3] = {127.5f, 127.5f, 127.5f};
    const float norm[3] = {1 / 127.5f, 1 / 127.5f, 1 / 127.5f};
    in.substract_mean_normalize(mean, norm);
    return in;
}

bool all_finite(const ncnn::Mat& m)
{
    for (int q = 0; q < m.c; q++)
    {
        const float* p = m.channel(q);
        for (int i = 0; i < m.w * m.h; i++)
            if (!std::isfinite(p[i]))
                return false;
    }
    return true;
}

} // namespace

class ModelSets : public ::testing::TestWithParam<ModelSetCase>
{
protected:
    void SetUp() override
    {
        folder = std::string(ORVEN_KELD_MODELS_DIR) + "/" + GetParam().name;
        if (!keld_test::file_exists(folder + "/encoder.param") || !keld_test::file_exists(folder + "/encoder.bin")
            || !keld_test::file_exists(folder + "/style.bin"))
            GTEST_SKIP() << "no " << GetParam().name << " model set in " << folder
                         << " (build the identity-models or random-models target)";
    }

    std::string folder;
};

TEST_P(ModelSets, EncoderGivesEveryBlobInItsShape)
{
    ncnn::Net net;
    net.opt.num_threads = 4;
    net.opt.use_vulkan_compute = false;
    ASSERT_EQ(net.load_param((folder + "/encoder.param").c_str()), 0);
    ASSERT_EQ(net.load_model((folder + "/encoder.bin").c_str()), 0);

    const ncnn::Mat in = photo_input();
    ncnn::Extractor ex = net.create_extractor();
    ASSERT_EQ(ex.input("input.1", in), 0);

    std::vector<ncnn::Mat> outs;
    for (const ExpectedBlob& want : kExpectedBlobs)
    {
        ncnn::Mat out;
        ASSERT_EQ(ex.extract(want.name, out), 0) << want.name;
        EXPECT_EQ(out.dims, want.dims) << want.name;
        EXPECT_EQ(out.w, want.w) << want.name;
        EXPECT_EQ(out.h, want.h) << want.name;
        EXPECT_EQ(out.c, want.c) << want.name;
        EXPECT_EQ(out.elempack, 1) << want.name;
        EXPECT_TRUE(all_finite(out)) << want.name;
        outs.push_back(out);
    }

    if (!GetParam().identity)
        return;
    // the last stage's shift map: photo + 1 in channels 0..2, zero elsewhere
    const ncnn::Mat& shift = outs.back();
    ASSERT_EQ(shift.c, 32);
    for (int q = 0; q < shift.c; q++)
    {
        const float* got = shift.channel(q);
        const float* photo = in.channel(q < 3 ? q : 0);
        for (int i = 0; i < 512 * 512; i++)
        {
            const float want = q < 3 ? photo[i] + 1.f : 0.f;
            ASSERT_NEAR(got[i], want, 1e-6f) << "channel " << q << " element " << i;
        }
    }
}

TEST_P(ModelSets, StyleFileIsComplete)
{
    std::vector<StyleConvWeights> convs;
    std::vector<ToRgbWeights> rgbs;
    ncnn::Mat constant;
    int64_t bytes = -1;
    EXPECT_EQ(read_style_weights((folder + "/style.bin").c_str(), convs, rgbs, constant, &bytes), kStyleReadOk)
        << "file holds " << bytes << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Generated, ModelSets, ::testing::Values(ModelSetCase{"identity", true}, ModelSetCase{"random", false}),
                         [](const ::testing::TestParamInfo<ModelSetCase>& info) { return std::string(info.param.name); });
