// keld run as a program on real photographs with the identity model set,
// whose generator gives back its input: the written image must be the photo
// stretched to 512 x 512, so colour order, orientation, the stage wiring and
// the conversion to bytes are all checked at once. Also the two ways a write
// can fail.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgcodecs.hpp>

#include "mat.h"
#include "support/keld_child.h"

using keld_test::ChildResult;
using keld_test::run_child;
using keld_test::ScopedTempDir;

namespace {

const char* const kModelFiles[] = {"encoder.param", "encoder.bin", "style.bin"};

std::string identity_models()
{
    return std::string(ORVEN_KELD_MODELS_DIR) + "/identity";
}

std::string crop_path(const char* name)
{
    return std::string(ORVEN_TEST_DATA_DIR) + "/conformance/models/" + name + "/crop.png";
}

// What the identity set's output should be: the photo as keld's resize
// sees it, in bytes, blue-green-red like the written file.
cv::Mat expected_output(const cv::Mat& photo)
{
    cv::Mat bgr = photo.isContinuous() ? photo : photo.clone();
    ncnn::Mat rgb = ncnn::Mat::from_pixels_resize(bgr.data, ncnn::Mat::PIXEL_BGR2RGB, bgr.cols, bgr.rows, 512, 512);
    cv::Mat out(512, 512, CV_8UC3);
    rgb.to_pixels(out.data, ncnn::Mat::PIXEL_RGB2BGR);
    return out;
}

// share of the bytes of a that equal those of b
double exact_share(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat diff;
    cv::absdiff(a.reshape(1), b.reshape(1), diff);
    return 1.0 - (double)cv::countNonZero(diff) / (double)diff.total();
}

double psnr(const cv::Mat& a, const cv::Mat& b)
{
    double mse = cv::norm(a, b, cv::NORM_L2SQR) / (double)a.total() / a.channels();
    return mse == 0 ? INFINITY : 10 * log10(255.0 * 255.0 / mse);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool starts_with(const std::string& s, const std::vector<unsigned char>& prefix)
{
    return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(),
                                                   [](unsigned char p, char c) { return p == (unsigned char)c; });
}

const std::vector<unsigned char> kPngMagic = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
const std::vector<unsigned char> kJpegMagic = {0xff, 0xd8, 0xff};

} // namespace

// A run folder whose ./models holds the identity set, and two photographs:
// a real square crop, and a wide one made of two different real crops side
// by side, so that a crop or a pad instead of a stretch cannot match.
class KeldEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifndef KELD_BINARY
        GTEST_SKIP() << "the keld program is not part of this build";
#else
        keld = KELD_BINARY;
        if (!std::filesystem::exists(keld))
            GTEST_SKIP() << "keld is not built at " << keld;
#endif
        for (const char* f : kModelFiles)
            if (!std::filesystem::exists(identity_models() + "/" + f))
                GTEST_SKIP() << "no identity model set in " << identity_models()
                             << " (build the identity-models target)";
        ASSERT_FALSE(run.path().empty());

        std::error_code ec;
        std::filesystem::create_directory(run / "models", ec);
        ASSERT_FALSE(ec) << ec.message();
        for (const char* f : kModelFiles)
        {
            // a link where the file system allows one; the weights file is
            // 112 MB, so copying is the fallback only
            std::filesystem::create_symlink(identity_models() + "/" + f, run / "models" + "/" + f, ec);
            if (ec)
                std::filesystem::copy_file(identity_models() + "/" + f, run / "models" + "/" + f, ec);
            ASSERT_FALSE(ec) << f << ": " << ec.message();
        }

        const cv::Mat square = cv::imread(crop_path("realesrgan-x4plus_astronaut"), cv::IMREAD_COLOR);
        const cv::Mat right = cv::imread(crop_path("realesrgan-x4plus_chelsea"), cv::IMREAD_COLOR);
        ASSERT_FALSE(square.empty());
        ASSERT_FALSE(right.empty());
        cv::Mat wide;
        cv::hconcat(square, right, wide);
        ASSERT_TRUE(cv::imwrite(run / "square.png", square));
        ASSERT_TRUE(cv::imwrite(run / "wide.png", wide));
    }

    ChildResult run_keld(const std::vector<std::string>& args)
    {
        return run_child(keld, args, run.path(), {{"ORVEN_NCNN_CPU", "1"}});
    }

    std::string keld;
    ScopedTempDir run;
};

struct RestoreCase
{
    const char* name;
    const char* photo; // in the run folder
    const char* output;
    const std::vector<unsigned char>* magic;
    double min_psnr;  // against the stretched photo
    double min_exact; // share of bytes equal to it (0: lossy format, not checked)
};

void PrintTo(const RestoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeldRestores : public KeldEndToEnd, public ::testing::WithParamInterface<RestoreCase>
{
};

TEST_P(KeldRestores, WritesThePhotoStretchedTo512)
{
    const RestoreCase& p = GetParam();
    ChildResult r = run_keld({p.photo, p.output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Restoring face...\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("Saved restored face to ") + p.output + "\n"), std::string::npos) << r.out;

    const std::string bytes = read_file(run / p.output);
    EXPECT_TRUE(starts_with(bytes, *p.magic)) << p.output << " is not in the format of its extension";

    cv::Mat got = cv::imread(run / p.output, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(got.empty());
    ASSERT_EQ(got.cols, 512);
    ASSERT_EQ(got.rows, 512);
    ASSERT_EQ(got.type(), CV_8UC3);

    const cv::Mat photo = cv::imread(run / p.photo, cv::IMREAD_COLOR);
    const cv::Mat want = expected_output(photo);
    EXPECT_GE(psnr(got, want), p.min_psnr) << "PSNR against the stretched photo";
    // The identity generator gives each value back within a few ulp, so a
    // lossless file holds the photo's own bytes once they are rounded to
    // nearest; a truncating or offset conversion misses about half of them.
    if (p.min_exact > 0)
    {
        EXPECT_GE(exact_share(got, want), p.min_exact);
    }

    // Guard that the photo tells a stretch from the other plausible
    // readings: its centre square resized, or the photo with its colours
    // reversed (red and blue swapped).
    if (photo.cols != photo.rows)
    {
        const int side = std::min(photo.cols, photo.rows);
        cv::Mat centre = photo(cv::Rect((photo.cols - side) / 2, (photo.rows - side) / 2, side, side)).clone();
        EXPECT_LT(psnr(got, expected_output(centre)), p.min_psnr) << "the output matches a centre crop";
    }
    cv::Mat swapped;
    cv::cvtColor(want, swapped, cv::COLOR_BGR2RGB);
    EXPECT_LT(psnr(got, swapped), p.min_psnr) << "the output matches the photo with red and blue swapped";
}

INSTANTIATE_TEST_SUITE_P(
    IdentityModels, KeldRestores,
    ::testing::Values(RestoreCase{"square_png", "square.png", "restored-square.png", &kPngMagic, 30.0, 0.99},
                      RestoreCase{"wide_png_is_stretched", "wide.png", "restored-wide.png", &kPngMagic, 30.0, 0.99},
                      RestoreCase{"square_jpg", "square.png", "restored-square.jpg", &kJpegMagic, 30.0, 0.0}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

struct WriteFailureCase
{
    const char* name;
    const char* output; // relative to the run folder
};

void PrintTo(const WriteFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeldWriteFails : public KeldEndToEnd, public ::testing::WithParamInterface<WriteFailureCase>
{
};

TEST_P(KeldWriteFails, SaysWhereAndEndsWithMinusOne)
{
    const WriteFailureCase& p = GetParam();
    ChildResult r = run_keld({"square.png", p.output});
    EXPECT_EQ(r.status, 255) << "main returns -1\n" << r.err;
    EXPECT_NE(r.err.find(p.output), std::string::npos) << "the message names the output path:\n" << r.err;
    EXPECT_EQ(r.out.find("Saved restored face to"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(run / p.output));
}

INSTANTIATE_TEST_SUITE_P(IdentityModels, KeldWriteFails,
                         ::testing::Values(WriteFailureCase{"missing_folder", "no-such-folder/restored.png"},
                                           WriteFailureCase{"extension_without_writer", "restored.xyz"}),
                         [](const ::testing::TestParamInfo<WriteFailureCase>& info) {
                             return std::string(info.param.name);
                         });
