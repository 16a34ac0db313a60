// The built tarvo program with its real embedded tree: the model list, and
// end to end with the real outside tool on the software Vulkan driver.
#include <gtest/gtest.h>

#include <regex>

#include "support.h"
#include "upscaler/service.h"

namespace tarvo_test {
namespace {

const std::string kTarvo = TARVO_EXE;

TEST(TarvoProgram, ListNamesTheEmbeddedModelAndWritesNothing) {
  TempDir home;
  for (const auto& args : {std::vector<std::string>{"-list"}, {"-i", PhotoPath(), "-list"}}) {
    RunOutput r = RunProgram(kTarvo, args, {{"HOME", home.path()}}, home.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Embedded models:\n  - realesrgan-x4plus\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ListDir(home.path()).empty());
  }
}

// One home for the whole suite, so that the 45 MB are extracted once.
class TarvoEndToEnd : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { home_ = new TempDir(); }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  static TempDir* home_;
};
TempDir* TarvoEndToEnd::home_ = nullptr;

TEST_P(TarvoEndToEnd, UpscalesARealPhoto) {
  const int factor = GetParam();
  TempDir work;
  // The tool's OpenMP workers otherwise spin while they wait for the software
  // driver, burning several times the CPU of the run itself on a shared machine;
  // tarvo hands its environment to the tool unchanged.
  RunOutput r = RunProgram(kTarvo, {"-i", PhotoPath(), "-o", "out.png", "-s", std::to_string(factor)},
                           {{"HOME", home_->path()}, {"OMP_WAIT_POLICY", "passive"}}, work.path());

  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string head = "Preparing environment in " + home_->path() + "/.orventarvo...\nUpscaling " +
                           PhotoPath() + " (" + std::to_string(factor) + "x) using realesrgan-x4plus...\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_NE(r.out.find("Upscaler Output: 100.00%\n\rProgress: 100%   "), std::string::npos) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\nDone! Saved to out\\.png \\(took [0-9]+\\.[0-9]{2}s\\)\n$")))
      << r.out;
  EXPECT_EQ(r.err, "");

  auto size = orven::upscaler::NewService({}).getImageSize(work / "out.png");
  ASSERT_TRUE(size.ok()) << size.error().Text();
  EXPECT_EQ(size.value().Width, 32 * factor);
  EXPECT_EQ(size.value().Height, 32 * factor);
}

TEST(TarvoProgram, ExtractsThePackageFilesByteForByte) {
  // Reuses no earlier run: a first extraction, checked against the package the build embedded.
  TempDir home;
  RunOutput r = RunProgram(kTarvo, {"-i", "missing.png"}, {{"HOME", home.path()}}, home.path());
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "\nError: validation failed: input file not found: missing.png\n");

  const std::string pkg = TARVO_UPSCAYL_PACKAGE;
  const std::string models = pkg + "/dist/upscaler/sub-classes/model-manager/models/";
  const std::string tool = pkg + "/dist/upscaler/sub-classes/driver/command-upscayl/resources/linux/bin/upscayl-bin";
  const std::string user = home / ".orventarvo";
  const std::pair<std::string, std::string> files[] = {
      {tool, user + "/bin/realesrgan-ncnn-vulkan"},
      {models + "realesrgan-x4plus.bin", user + "/models/realesrgan-x4plus.bin"},
      {models + "realesrgan-x4plus.param", user + "/models/realesrgan-x4plus.param"},
  };
  for (const auto& [from, to] : files) {
    const std::string want = ReadFileBytes(from);
    ASSERT_FALSE(want.empty()) << from;
    EXPECT_TRUE(ReadFileBytes(to) == want) << to << " differs from " << from;
  }
  EXPECT_EQ(ListDir(user + "/bin"), std::vector<std::string>{"realesrgan-ncnn-vulkan"});
  EXPECT_EQ(ListDir(user + "/models"),
            (std::vector<std::string>{"realesrgan-x4plus.bin", "realesrgan-x4plus.param"}));
}

INSTANTIATE_TEST_SUITE_P(Factors, TarvoEndToEnd, testing::Values(4, 2),
                         [](const testing::TestParamInfo<int>& info) { return "Times" + std::to_string(info.param); });

}  // namespace
}  // namespace tarvo_test
