// The keld program as a user runs it: arguments, messages and their order,
// exit statuses, the model files relative to the current folder, and what
// is (not) written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "style_weights.h"
#include "support/keld_child.h"
#include "support/tiny_encoder.h"

#ifdef KELD_BINARY

namespace {

using keld_test::ChildResult;
using keld_test::ScopedTempDir;

// -1 from main, as the shell sees it
const int kFailed = 255;

// Selects what write_models does with style.bin: leave it out, give it the full size, or cut it
// short.
enum StyleFile
{
    kNoStyle,
    kCompleteStyle, // every weight zero
    kShortStyle,
};

// The style_short row spells this number out in its expected message, so the two must change
// together.
const int64_t kShortStyleBytes = 1000;

// models/ for a run: the small test encoder and a weights file of zeros
// (sparse, so it costs no disk), each part optional.
void write_models(const std::string& folder, bool param, bool bin, StyleFile style,
                  const std::vector<keld_test::TinyBlob>& blobs = keld_test::expected_encoder_blobs())
{
    // Both encoder files are written first and the unwanted one is then removed, because
    // write_tiny_encoder makes them as a pair.
    const std::string models = folder + "/models";
    std::filesystem::create_directories(models);
    keld_test::write_tiny_encoder(models, blobs);
    if (!param)
        std::filesystem::remove(models + "/encoder.param");
    if (!bin)
        std::filesystem::remove(models + "/encoder.bin");
    if (style != kNoStyle)
    {
        // truncate needs an existing file, hence the empty one. The bytes it adds read as zero, so
        // every float weight is 0. A failed ASSERT leaves this helper but not the calling test.
        keld_test::write_file(models + "/style.bin", "");
        const int64_t bytes = style == kCompleteStyle ? kStyleFileBytes : kShortStyleBytes;
        ASSERT_EQ(truncate((models + "/style.bin").c_str(), (off_t)bytes), 0);
    }
}

// Takes rows before columns, while the program's messages give width before height. The pixels are
// random; no test here depends on their values.
void write_photo(const std::string& path, int rows, int cols)
{
    cv::Mat photo(rows, cols, CV_8UC3);
    cv::randu(photo, cv::Scalar::all(0), cv::Scalar::all(255));
    ASSERT_TRUE(cv::imwrite(path, photo));
}

// Forces the CPU and removes the GPU variable, so neither the machine's devices nor the tester's
// own environment alters the output. `program` is replaced when a copy of the binary has to run.
ChildResult run_keld(const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& program = KELD_BINARY)
{
    return keld_test::run_child(program, args, cwd,
                                {{"ORVEN_NCNN_CPU", "1"}, {"ORVEN_NCNN_FORCE_GPU", keld_test::kUnset}});
}

// The lines appear in this order (others may come between them).
void expect_in_order(const std::string& text, const std::vector<std::string>& lines)
{
    // The search resumes behind each match, so a line listed twice must also occur twice.
    size_t at = 0;
    for (const std::string& line : lines)
    {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "in:\n" << text;
        at = found + line.size();
    }
}

// Either text shows that the program got as far as choosing a backend or listing devices.
bool mentions_devices_or_backend(const std::string& err)
{
    return err.find("compute backend") != std::string::npos || err.find("queueC=") != std::string::npos;
}

// GoogleTest builds a new fixture for each test, so each one starts in an empty folder that is
// removed afterwards.
class KeldCli : public ::testing::Test
{
protected:
    std::string at(const std::string& name) const { return dir / name; }
    ScopedTempDir dir;
};


TEST_F(KeldCli, NoArgumentPrintsUsageOnly)
{
    // The folder has no models, and the error stream is compared whole: the usage text must come
    // without any loading attempt. run_child passes the program path as argv[0], which is why
    // KELD_BINARY appears in the text.
    const ChildResult r = run_keld({}, dir.path());
    EXPECT_EQ(r.status, kFailed);
    EXPECT_EQ(r.err, std::string("Usage: ") + KELD_BINARY + " [imagepath] [outputpath]\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(KeldCli, UnreadableInputStopsBeforeAnyDevice)
{
    // With complete models in place, the unreadable photo is the one thing that can stop the run.
    write_models(dir.path(), true, true, kCompleteStyle);
    const ChildResult r = run_keld({"no-such-photo.png"}, dir.path());
    EXPECT_EQ(r.status, kFailed);
    EXPECT_NE(r.err.find("cv::imread no-such-photo.png failed\n"), std::string::npos) << r.err;
    EXPECT_FALSE(mentions_devices_or_backend(r.err)) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(keld_test::file_exists(at("restored.png")));
}

// The resize into the encoder needs two columns and two rows.
TEST_F(KeldCli, OnePixelWidePhotoRefusedBeforeAnyDevice)
{
    write_models(dir.path(), true, true, kCompleteStyle);
    // 5 rows and 1 column, reported below as 1 x 5.
    write_photo(at("thin.png"), 5, 1);
    const ChildResult r = run_keld({"thin.png"}, dir.path());
    EXPECT_EQ(r.status, kFailed);
    EXPECT_NE(r.err.find("keld: thin.png is 1 x 5 pixels; a photograph must be at least 2 x 2 pixels\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(mentions_devices_or_backend(r.err)) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(keld_test::file_exists(at("restored.png")));
}

// `param`, `bin` and `style` say which model files exist; `lines` must appear on the error stream
// in this order, with others allowed between them.
struct LoadCase
{
    const char* name;
    bool param;
    bool bin;
    StyleFile style;
    std::vector<std::string> lines;
};

void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

// Uses WithParamInterface because KeldCli already derives from testing::Test; TestWithParam would
// bring in a second copy of that base.
class KeldLoadFailure : public KeldCli, public ::testing::WithParamInterface<LoadCase>
{
};

TEST_P(KeldLoadFailure, NamesTheFileAndEndsWithoutRestoring)
{
    const LoadCase& p = GetParam();
    write_models(dir.path(), p.param, p.bin, p.style);
    write_photo(at("face.png"), 24, 20);
    const ChildResult r = run_keld({"face.png"}, dir.path());
    EXPECT_EQ(r.status, kFailed);
    expect_in_order(r.err, p.lines);
    // "keld.load failed" is the last line
    const std::string last = "keld.load failed\n";
    // Without this check a shorter text would make the subtraction wrap around, and substr would
    // throw.
    ASSERT_GE(r.err.size(), last.size());
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
    // The photo is valid, so this shows that a failed load ends the run before restoring begins.
    EXPECT_EQ(r.out.find("Restoring face..."), std::string::npos);
    EXPECT_FALSE(keld_test::file_exists(at("restored.png")));
}

// Each row spoils one file and keeps the others whole, so the messages can be traced to that file.
// The first row also shows that the backend line comes before the loading errors. The needed size
// in the last row is written out as text and must follow any change of the weights layout.
INSTANTIATE_TEST_SUITE_P(
    EachFile, KeldLoadFailure,
    ::testing::Values(
        LoadCase{"graph_missing",
                 false,
                 true,
                 kCompleteStyle,
                 {"keld: compute backend = cpu (ORVEN_NCNN_CPU=1 forces CPU)\n", "fopen ./models/encoder.param failed\n",
                  "open param file ./models/encoder.param failed\n", "keld.load failed\n"}},
        LoadCase{"weights_missing",
                 true,
                 false,
                 kCompleteStyle,
                 {"fopen ./models/encoder.bin failed\n", "open bin file ./models/encoder.bin failed\n",
                  "keld.load failed\n"}},
        LoadCase{"style_missing",
                 true,
                 true,
                 kNoStyle,
                 {"open style file ./models/style.bin failed!\n", "keld.load failed\n"}},
        LoadCase{"style_short",
                 true,
                 true,
                 kShortStyle,
                 {"style file ./models/style.bin is too short: it has 1000 bytes, the generator needs 112701340\n",
                  "open style file ./models/style.bin failed!\n", "keld.load failed\n"}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// A program whose own folder holds complete models still looks in the
// folder it is started from.
TEST_F(KeldCli, ModelsComeFromTheCurrentFolderNotTheProgramFolder)
{
    // The program's folder gets complete models and the working folder gets none. A lookup beside
    // the binary would therefore load and succeed, while the expected failure shows that the
    // relative path was used.
    const std::string program_folder = at("program");
    const std::string work = at("work");
    std::filesystem::create_directories(program_folder);
    std::filesystem::create_directories(work);
    write_models(program_folder, true, true, kCompleteStyle);
    const std::string program = program_folder + "/keld";
    std::filesystem::copy_file(KELD_BINARY, program);
    write_photo(work + "/face.png", 24, 20);

    const ChildResult r = run_keld({"face.png"}, work, program);
    EXPECT_EQ(r.status, kFailed);
    expect_in_order(r.err, {"open param file ./models/encoder.param failed\n", "keld.load failed\n"});
}

// An encoder without one of the blobs the generator needs: one line names
// it, nothing is written.
TEST_F(KeldCli, EncoderBlobMissingEndsWithoutImage)
{
    // The graph stays loadable without this blob, so the failure appears during restoring. That is
    // why the output below holds the "Restoring face..." line but no "Saved" line.
    std::vector<keld_test::TinyBlob> blobs = keld_test::expected_encoder_blobs();
    for (size_t i = 0; i < blobs.size(); i++)
        if (blobs[i].name == "463")
            blobs.erase(blobs.begin() + i);
    write_models(dir.path(), true, true, kCompleteStyle, blobs);
    write_photo(at("face.png"), 24, 20);
    const ChildResult r = run_keld({"face.png"}, dir.path());
    EXPECT_EQ(r.status, kFailed);
    const std::string line = "keld: encoder blob 463 is missing or not 16 x 16 x 256 (width x height x channels)\n";
    // The second search starts one character after the first match. Had there been no match, npos
    // + 1 wraps to 0 and the search simply covers the whole text again.
    const size_t found = r.err.find(line);
    EXPECT_NE(found, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(line, found + 1), std::string::npos) << "printed more than once";
    EXPECT_EQ(r.out, "Restoring face...\n");
    EXPECT_FALSE(keld_test::file_exists(at("restored.png")));
}

// The photo is 45 x 30, neither square nor 512 wide, so the size checks show that the output size
// does not follow the input.
TEST_F(KeldCli, OneArgumentWritesRestoredPngInTheCurrentFolder)
{
    write_models(dir.path(), true, true, kCompleteStyle);
    write_photo(at("face.png"), 30, 45);
    const ChildResult r = run_keld({"face.png"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Restoring face...\nSaved restored face to restored.png\n");
    // IMREAD_UNCHANGED keeps the stored depth and channel count; the default mode would convert to
    // 8-bit colour and make the type check pass for other formats too.
    const cv::Mat written = cv::imread(at("restored.png"), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.type(), CV_8UC3);
    EXPECT_EQ(written.cols, 512);
    EXPECT_EQ(written.rows, 512);
    // zero weights generate 0 everywhere, which is (0 + 1) / 2 * 255 = 127.5
    cv::Mat not_mid;
    // The halfway value 127.5 is expected to be stored as 128. compare marks each differing
    // channel value with 255.
    cv::compare(written, cv::Scalar::all(128), not_mid, cv::CMP_NE);
    // countNonZero accepts a single channel, so the mask is viewed as one channel three times as
    // wide.
    EXPECT_EQ(cv::countNonZero(not_mid.reshape(1)), 0);
}

TEST_F(KeldCli, ThirdArgumentIsIgnored)
{
    write_models(dir.path(), true, true, kCompleteStyle);
    write_photo(at("face.png"), 30, 45);
    // The second argument replaces the default name, so restored.png must not appear either.
    const ChildResult r = run_keld({"face.png", "out.jpg", "extra.png"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Restoring face...\nSaved restored face to out.jpg\n");
    EXPECT_TRUE(keld_test::file_exists(at("out.jpg")));
    EXPECT_FALSE(keld_test::file_exists(at("extra.png")));
    EXPECT_FALSE(keld_test::file_exists(at("restored.png")));
}

} // namespace

#else

// Takes the place of the whole suite when KELD_BINARY is not defined, so the report shows a
// skipped test rather than nothing.
TEST(KeldCli, NeedsTheProgram)
{
    GTEST_SKIP() << "the keld program is not part of this build";
}

#endif
