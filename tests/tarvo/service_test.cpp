// The upscaling service with this test binary standing in for the outside tool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support.h"
#include "upscaler/service.h"

namespace tarvo_test {
namespace {

using orven::Expected;
using orven::upscaler::Config;
using orven::upscaler::Request;
using orven::upscaler::Result;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// SetUp() fills cfg and req with values that make a run succeed, and each test changes only what
// it is about before the run. upscale() then describes the fake tool through FakeToolEnv, lets the
// service start this test binary as that tool, and collects the echoed output and the percentages.
class ServiceRun : public testing::Test {
 protected:
  TempDir dir;
  Config cfg;
  Request req;
  std::vector<int64_t> progress;

  void SetUp() override {
    ASSERT_EQ(mkdir((dir / "models").c_str(), 0755), 0);
    // With m.param and no m.onnx in the folder, m counts as an ncnn model; the tool choice tests
    // add the second file.
    WriteFileBytes(dir / "models/m.param", "graph");
    cfg.UpscalerPath = SelfExe();
    cfg.ModelsDir = dir / "models";
    cfg.Threads = "1:2:2";
    cfg.UseGPU = true;
    req.InputPath = PhotoPath();
    req.OutputPath = dir / "out.png";
    req.Scale = 4;
    req.ModelName = "m";
  }

  Expected<Result> upscale(const FakeTool& tool, std::string* out = nullptr,
                           const orven::osutil::Context& ctx = orven::osutil::Context::Background()) {
    // Must exist before the service starts the tool and stay until the run is over, because it
    // carries the fake's instructions.
    FakeToolEnv env(tool, dir);
    // Built on each call, so changes a test made to cfg take effect.
    orven::upscaler::Service service = orven::upscaler::NewService(cfg);
    // Captured even when the caller wants no output, which keeps the echo out of the test log.
    CaptureStdout();
    Expected<Result> r = service.Upscale(ctx, req, [this](int64_t p) { progress.push_back(p); });
    std::string captured = GetCapturedStdout();
    if (out) *out = captured;
    return r;
  }

  // The exit is text because besides a status such as "3" it can be "kill", for a tool that dies
  // by a signal.
  static FakeTool writing(std::string stderrBytes, std::string exit = "0") {
    FakeTool t;
    t.stderrBytes = std::move(stderrBytes);
    t.exit = std::move(exit);
    // The fake's result is a copy of the input photo, so by default the check of the output file
    // succeeds.
    t.copyToOutput = PhotoPath();
    return t;
  }
};

TEST_F(ServiceRun, EchoesEveryLineAndReportsTheResult) {
  std::string out;
  Expected<Result> r = upscale(writing("first\n\nwindows line\r\n45.67%\r\n  12.5%  \nlast, unterminated"), &out);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(out,
            "Upscaler Output: first\n"
            "Upscaler Output: \n"
            "Upscaler Output: windows line\n"
            "Upscaler Output: 45.67%\n"
            "Upscaler Output:   12.5%  \n"
            "Upscaler Output: last, unterminated\n");
  // Values are passed on in the order they arrive, even when they fall; lines without a percentage
  // cause no call.
  EXPECT_EQ(progress, (std::vector<int64_t>{45, 12}));
  EXPECT_EQ(r.value().OutputPath, req.OutputPath);
  EXPECT_EQ(r.value().InputSize.Width, 32);
  EXPECT_EQ(r.value().InputSize.Height, 32);
  // Still 32 with scale 4: the size is read from the written file, which here is the unscaled
  // copy, and not worked out from the factor.
  EXPECT_EQ(r.value().OutputSize.Width, 32);
  EXPECT_EQ(r.value().FileSizeBytes, static_cast<int64_t>(ReadFileBytes(PhotoPath()).size()));
  EXPECT_GT(r.value().Duration.count(), 0);
}

TEST_F(ServiceRun, RelativeOutputPathComesBackUnchanged) {
  ScopedChdir cwd(dir.path());
  req.OutputPath = "./sub/../out.png";
  // The path runs through sub, and the system resolves "sub/.." only if that folder exists.
  ASSERT_EQ(mkdir("sub", 0755), 0);
  Expected<Result> r = upscale(writing(""));
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r.value().OutputPath, "./sub/../out.png");
}

TEST_F(ServiceRun, WithoutCallbackPercentagesAreOnlyEchoed) {
  // upscale() passes a callback on every call, so this test sets up the run itself to hand over
  // none.
  FakeToolEnv env(writing("50.00%\n"), dir);
  CaptureStdout();
  Expected<Result> r = orven::upscaler::NewService(cfg).Upscale(orven::osutil::Context::Background(), req, nullptr);
  EXPECT_EQ(GetCapturedStdout(), "Upscaler Output: 50.00%\n");
  EXPECT_TRUE(r.ok()) << r.error().Text();
}

TEST_F(ServiceRun, FailureCarriesTheLastTwentyLines) {
  std::string lines;
  for (int i = 1; i <= 25; ++i) lines += "line " + std::to_string(i) + "\n";
  Expected<Result> r = upscale(writing(lines, "1"));
  ASSERT_FALSE(r.ok());
  std::string want = "upscale failed: exit status 1\nengine output:\n";
  // Of 25 lines the last 20 are 6 to 25. They are joined by line feeds with none at the end.
  for (int i = 6; i <= 25; ++i) want += "line " + std::to_string(i) + (i < 25 ? "\n" : "");
  EXPECT_EQ(r.error().Text(), want);
}

TEST_F(ServiceRun, SilentFailureEndsWithTheHeading) {
  Expected<Result> r = upscale(writing("", "1"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "upscale failed: exit status 1\nengine output:\n");
}

TEST_F(ServiceRun, KilledToolIsReportedBySignal) {
  Expected<Result> r = upscale(writing("about to crash\n", "kill"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "upscale failed: signal: killed\nengine output:\nabout to crash");
}

TEST_F(ServiceRun, OverlongLineDoesNotStallTheTool) {
  // Far more than a pipe holds comes after the long line: a relay that stopped
  // reading there would leave the tool blocked and the run hanging.
  std::string bytes = "before\n" + std::string(70000, 'x') + "\n";
  // These lines come to about 229 kB, while a Linux pipe holds 64 KiB by default.
  for (int i = 0; i < 20000; ++i) bytes += "after " + std::to_string(i) + "\n";
  std::string out;
  Expected<Result> r = upscale(writing(bytes, "3"), &out);
  ASSERT_FALSE(r.ok());
  // Status 3 shows that the tool wrote everything and reached its own exit instead of being
  // killed. Only the start is compared, since the text after "before" is not pinned down.
  EXPECT_EQ(r.error().Text().rfind("upscale failed: exit status 3\nengine output:\nbefore", 0), 0u);
  EXPECT_EQ(out.rfind("Upscaler Output: before\n", 0), 0u);
}

TEST_F(ServiceRun, ExitZeroWithoutOutputFailsTheOutputCheck) {
  FakeTool tool = writing("100.00%\n");
  // The tool reports 100% and exits with 0 but leaves no file, so success has to be judged by the
  // output as well.
  tool.copyToOutput.reset();
  Expected<Result> r = upscale(tool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "failed to get output size: failed to open image: open " + req.OutputPath +
                                  ": no such file or directory");
}

TEST_F(ServiceRun, OutputThatIsNoImageFailsTheOutputCheck) {
  WriteFileBytes(dir / "not-an-image", "GIF89a, or anything else");
  FakeTool tool = writing("");
  tool.copyToOutput = dir / "not-an-image";
  Expected<Result> r = upscale(tool);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "failed to get output size: failed to decode image config: image: unknown format");
}

TEST_F(ServiceRun, ValidationErrorIsWrappedWithItsCauseReachable) {
  req.Scale = 7;
  Expected<Result> r = upscale(writing(""));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "validation failed: invalid scale: 7 (must be 2, 3, or 4)");
  // Unwrap() gives the inner error without the prefix of the step.
  EXPECT_EQ(r.error().Unwrap().Text(), "invalid scale: 7 (must be 2, 3, or 4)");
  // The fake would have copied the photo to this path, so a missing file proves that it was not
  // started.
  EXPECT_FALSE(Exists(req.OutputPath)) << "the tool must not have run";
}

TEST_F(ServiceRun, InputThatIsAFolderFailsTheSizeCheck) {
  // A folder passes validation and is stopped only when its header is read, before the tool
  // starts.
  req.InputPath = dir.path();
  Expected<Result> r = upscale(writing(""));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text().rfind("failed to get input size: failed to decode image config: ", 0), 0u)
      << r.error().Text();
}

TEST_F(ServiceRun, MissingToolFailsToStart) {
  cfg.UpscalerPath = dir / "no-such-tool";
  Expected<Result> r = upscale(writing(""));
  ASSERT_FALSE(r.ok());
  // A tool that cannot be started has produced no output, so this error has no "engine output"
  // part, unlike those of a tool that ran and failed.
  EXPECT_EQ(r.error().Text(), "failed to start command: fork/exec " + cfg.UpscalerPath +
                                  ": no such file or directory");
}

TEST_F(ServiceRun, CancellationKillsTheTool) {
  // The tool would sleep a minute after its first line; cancelling as that
  // line's progress arrives must end the run with the kill, not the sleep.
  FakeTool tool = writing("10.00%\n");
  tool.sleepMs = 60000;
  FakeToolEnv env(tool, dir);
  // Declared outside the run because the callback has to reach it; upscale() has a fixed callback
  // that only records.
  orven::osutil::CancelSource cancel;
  CaptureStdout();
  Expected<Result> r = orven::upscaler::NewService(cfg).Upscale(cancel.context(), req, [&](int64_t p) {
    progress.push_back(p);
    cancel.Cancel();
  });
  // The text is not needed, but the capture must be closed or the next one in this process fails.
  GetCapturedStdout();
  ASSERT_FALSE(r.ok());
  // The line read before the kill is still part of the error.
  EXPECT_EQ(r.error().Text(), "upscale failed: signal: killed\nengine output:\n10.00%");
  EXPECT_EQ(progress, std::vector<int64_t>{10});
}

TEST_F(ServiceRun, CancelledBeforeTheStartRunsNoTool) {
  orven::osutil::CancelSource cancel;
  cancel.Cancel();
  Expected<Result> r = upscale(writing(""), nullptr, cancel.context());
  ASSERT_FALSE(r.ok());
  // A context that is already cancelled fails the start step, so the text differs from that of a
  // tool killed while running.
  EXPECT_EQ(r.error().Text(), "failed to start command: context canceled");
  EXPECT_FALSE(Exists(req.OutputPath));
}

TEST_F(ServiceRun, EveryArgumentReachesTheToolAsOneElement) {
  // Blanks, quotes, a leading dash and non-ASCII bytes: no shell, no splitting, no rewriting.
  ScopedChdir cwd(dir.path());
  // The name is relative on purpose: an absolute path would begin with a slash, and the leading
  // dash would not be tested. This is why the test changes into its own folder first.
  const std::string odd = "-my \"photo\" 'caf\xC3\xA9'.png";
  WriteFileBytes(odd, ReadFileBytes(PhotoPath()));
  req.InputPath = odd;
  req.OutputPath = "-out put.png";
  cfg.Threads = "1:2 :2";
  FakeTool tool = writing("");
  tool.argsFile = dir / "args";
  Expected<Result> r = upscale(tool);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  // Each value follows its flag as a separate element, so "-out put.png" is one argument despite
  // the blank and the dash. "4" and "m" come from SetUp().
  EXPECT_EQ(RecordedArgs(dir / "args"), (std::vector<std::string>{"-i", odd, "-o", "-out put.png", "-s", "4", "-m",
                                           dir / "models", "-n", "m", "-j", "1:2 :2", "-t", "512",
                                           "-g", "0"}));
  EXPECT_EQ(r.value().OutputPath, "-out put.png");
}

struct ToolChoice {
  const char* name;
  bool onnxFile;
  // An empty path means that this tool is not configured.
  std::string onnxTool, ncnnTool, defaultTool;  // "self" = the working fake, "bogus" = missing
  std::string error;                            // empty: the run succeeds
};

// Shown by name in test listings.
void PrintTo(const ToolChoice& c, std::ostream* os) { *os << c.name; }

// ServiceRun already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ServiceToolChoice : public ServiceRun, public testing::WithParamInterface<ToolChoice> {};

TEST_P(ServiceToolChoice, PicksThePathForTheModelKind) {
  const ToolChoice& c = GetParam();
  // Written beside the m.param from SetUp(), so both kinds of model file exist under one name.
  if (c.onnxFile) WriteFileBytes(dir / "models/m.onnx", "onnx");
  auto path = [&](const std::string& p) {
    // "bogus" becomes a path with no file behind it. Choosing it fails at the start, so a
    // successful run proves that the path marked "self" was taken.
    return p == "self" ? SelfExe() : p == "bogus" ? dir / "bogus" : p;
  };
  cfg.OnnxUpscalerPath = path(c.onnxTool);
  cfg.NcnnUpscalerPath = path(c.ncnnTool);
  cfg.UpscalerPath = path(c.defaultTool);
  Expected<Result> r = upscale(writing(""));
  if (c.error.empty()) {
    EXPECT_TRUE(r.ok()) << r.error().Text();
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), c.error);
  }
}

// The path for the model's own kind wins, then UpscalerPath, and the path of the other kind is not
// used even if it is the only one set. In OnnxFallsBackToDefault the onnx path is empty and the
// ncnn path is bogus, so the run succeeds only through the default. An onnx file decides the kind
// even with a param file present.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ServiceToolChoice,
    testing::Values(
        ToolChoice{"NcnnUsesItsOwnPath", false, "bogus", "self", "bogus", ""},
        ToolChoice{"NcnnFallsBackToDefault", false, "bogus", "", "self", ""},
        ToolChoice{"NcnnWithOnlyOnnxPath", false, "self", "", "",
                   "appropriate upscaler binary not configured for model type (onnx=false)"},
        ToolChoice{"OnnxWinsOverParam", true, "self", "bogus", "bogus", ""},
        ToolChoice{"OnnxFallsBackToDefault", true, "", "bogus", "self", ""},
        ToolChoice{"OnnxWithOnlyNcnnPath", true, "", "self", "",
                   "appropriate upscaler binary not configured for model type (onnx=true)"}),
    [](const testing::TestParamInfo<ToolChoice>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo_test
