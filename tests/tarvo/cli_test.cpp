// The command line of tarvo: flags, usage, exit statuses and the run's report,
// driven in-process with a small embedded tree whose "tool" is this test binary.
#include <gtest/gtest.h>

#include <regex>

#include "app.h"
#include "support.h"

namespace tarvo_test {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Compared byte for byte, tabs included. Flags stand in alphabetical order, string defaults are
// quoted and integer defaults are not. -g lists no default, although a run without it hands the
// tool 0. Changing a flag's help text or default means changing this listing too.
const std::string kUsage =
    "Usage of tarvo:\n"
    "  -g int\n"
    "    \tGPU ID (-1 for CPU)\n"
    "  -h\tShow help\n"
    "  -i string\n"
    "    \tInput image path\n"
    "  -list\n"
    "    \tList embedded models\n"
    "  -n string\n"
    "    \tModel name (default \"realesrgan-x4plus\")\n"
    "  -o string\n"
    "    \tOutput image path (default \"upscaled.png\")\n"
    "  -s int\n"
    "    \tUpscale factor (2, 3, 4) (default 4)\n"
    "  -t int\n"
    "    \tTile size (default 512)\n";

// Reads the running test executable once and keeps its bytes until the program ends. Each fixture
// object builds its tree from them, so reading the file anew for every test would be wasted work.
const std::string& selfBytes() {
  static const std::string bytes = ReadFileBytes(SelfExe());
  return bytes;
}

// The search goes on after the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty: it would match at every position and the loop
// would not end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

// Gives each test its own home folder and its own embedded tree, and runs the command line
// in-process against them. Each test gets a new object, so files extracted by one run are not
// found by the next test.
class TarvoCli : public testing::Test {
 protected:
  // Must be declared before homeVar, which is built from its path. Members are destroyed in
  // reverse order, so the guard ends while the folder object still exists.
  TempDir home;
  EnvGuard homeVar{"HOME", home.path()};
  orven::embedfs::FS tree = SmallTree(selfBytes());

  // Adds the program name as the first argument, as a real argument list has it. The vector is
  // taken by value, so the caller's list stays unchanged.
  RunOutput run(std::vector<std::string> args) {
    args.insert(args.begin(), "tarvo");
    CaptureStdout();
    CaptureStderr();
    int status = orven::tarvo::Run(args, tree);
    // Fetching the text also ends each capture. Both must end here, because googletest allows one
    // capture per stream at a time and a test may call run again.
    return RunOutput{status, GetCapturedStdout(), GetCapturedStderr()};
  }
  std::string userDir() const { return home / ".orventarvo"; }
};

// One command line with its exact status and streams. An empty out also marks a row in which no
// run starts, and the test then checks that the home folder stayed empty.
struct CliCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;  // "{USER}" stands for the per-user folder
  std::string err;  // "{USAGE}" stands for the usage listing
};

// Shown by name in test listings.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

// Standard output of a run whose flags were accepted. The factor is the parsed number in decimal,
// so "-s 0x3" is expected as "3x". {USER} stays a placeholder because the home folder is not known
// when the table is built.
std::string missingInputRun(const std::string& factor, const std::string& input = "missing.png") {
  return "Preparing environment in {USER}...\nUpscaling " + input + " (" + factor +
         "x) using realesrgan-x4plus...\n";
}
const std::string kMissingInputError = "\nError: validation failed: input file not found: missing.png\n";

// Takes the parameter interface separately because TarvoCli is a plain fixture that the tests
// without parameters use as well.
class TarvoCliTable : public TarvoCli, public testing::WithParamInterface<CliCase> {};

TEST_P(TarvoCliTable, WritesExactlyTheExpectedStreams) {
  const CliCase& c = GetParam();
  RunOutput got = run(c.args);
  EXPECT_EQ(got.status, c.status);
  EXPECT_EQ(got.out, replaceAll(c.out, "{USER}", userDir()));
  EXPECT_EQ(got.err, replaceAll(c.err, "{USAGE}", kUsage));
  if (c.out.empty()) {
    EXPECT_TRUE(ListDir(home.path()).empty()) << "nothing may be created when no run starts";
  }
}

// Status 0 goes with the usage text, 2 with a flag that cannot be parsed, 1 with a run that
// started and failed. Parsing stops at the first argument that is not a flag, so in "photo.png -i
// x.png" the input is never seen and usage follows. A flag that needs a value takes the next
// argument whatever it looks like: "-i -o" looks for a file named "-o". "010" is octal 8 and
// "-0x2" is -2; both are bad factors, yet the missing file is reported, so the input is checked
// before the factor.
INSTANTIATE_TEST_SUITE_P(
    Flags, TarvoCliTable,
    testing::Values(
        CliCase{"NoArguments", {}, 0, "", "{USAGE}"},
        CliCase{"HelpFlagWithOthers", {"-h", "-list", "-i", "x.png"}, 0, "", "{USAGE}"},
        CliCase{"EmptyInput", {"-i", ""}, 0, "", "{USAGE}"},
        CliCase{"HelpFalseWithoutInput", {"-h=false"}, 0, "", "{USAGE}"},
        CliCase{"ParserHelpOneDash", {"-help"}, 0, "", "{USAGE}"},
        CliCase{"ParserHelpTwoDashes", {"--help"}, 0, "", "{USAGE}"},
        CliCase{"ParserHelpWithValue", {"-help=yes", "-i", "x.png"}, 0, "", "{USAGE}"},
        CliCase{"ParserHelpTwoDashesWithValue", {"-i", "x.png", "--help=false"}, 0, "", "{USAGE}"},
        CliCase{"UndefinedFlag", {"-x"}, 2, "", "flag provided but not defined: -x\n{USAGE}"},
        CliCase{"UndefinedFlagTwoDashesWithValue", {"--verbose=1"}, 2, "",
                "flag provided but not defined: -verbose\n{USAGE}"},
        CliCase{"BadInteger", {"-s", "abc"}, 2, "",
                "invalid value \"abc\" for flag -s: parse error\n{USAGE}"},
        CliCase{"BadIntegerQuoted", {"-t=1\t\"2\"\\"}, 2, "",
                "invalid value \"1\\t\\\"2\\\"\\\\\" for flag -t: parse error\n{USAGE}"},
        CliCase{"IntegerOutOfRange", {"-g", "9223372036854775808"}, 2, "",
                "invalid value \"9223372036854775808\" for flag -g: value out of range\n{USAGE}"},
        CliCase{"MissingArgument", {"-i"}, 2, "", "flag needs an argument: -i\n{USAGE}"},
        CliCase{"BadBoolean", {"-list=maybe"}, 2, "",
                "invalid boolean value \"maybe\" for -list: parse error\n{USAGE}"},
        CliCase{"ThreeDashes", {"---x"}, 2, "", "bad flag syntax: ---x\n{USAGE}"},
        CliCase{"NameStartsWithEquals", {"-=x"}, 2, "", "bad flag syntax: -=x\n{USAGE}"},
        CliCase{"NonFlagFirst", {"photo.png", "-i", "x.png"}, 0, "", "{USAGE}"},
        CliCase{"DoubleDashEndsFlags", {"--", "-i", "x.png"}, 0, "", "{USAGE}"},
        CliCase{"LoneDashEndsFlags", {"-", "-i", "x.png"}, 0, "", "{USAGE}"},
        CliCase{"ValueMayBeginWithDash", {"-i", "-o"}, 1, missingInputRun("4", "-o"),
                "\nError: validation failed: input file not found: -o\n"},
        CliCase{"RepeatedFlagKeepsLast", {"-s", "2", "-s=3", "-i", "missing.png"}, 1,
                missingInputRun("3"), kMissingInputError},
        CliCase{"HexFactor", {"-s", "0x3", "-i", "missing.png"}, 1, missingInputRun("3"),
                kMissingInputError},
        CliCase{"BinaryFactor", {"-s", "0b10", "-i", "missing.png"}, 1, missingInputRun("2"),
                kMissingInputError},
        CliCase{"OctalFactor", {"--s", "0o4", "-i", "missing.png"}, 1, missingInputRun("4"),
                kMissingInputError},
        CliCase{"LeadingZeroIsOctal", {"-s", "010", "-i", "missing.png"}, 1, missingInputRun("8"),
                kMissingInputError},
        CliCase{"BadOctalDigit", {"-s", "09"}, 2, "",
                "invalid value \"09\" for flag -s: parse error\n{USAGE}"},
        CliCase{"NegativeHex", {"-s=-0x2", "-i", "missing.png"}, 1, missingInputRun("-2"),
                kMissingInputError}),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

TEST_F(TarvoCli, ListShowsTheModelsAndWritesNothing) {
  // The second command line also names a real photo: -list wins over -i, and no run starts.
  for (const auto& args : {std::vector<std::string>{"-list"}, {"-list", "-i", PhotoPath()}}) {
    RunOutput got = run(args);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "Embedded models:\n  - realesrgan-x4plus\n");
    EXPECT_EQ(got.err, "");
    EXPECT_TRUE(ListDir(home.path()).empty());
  }
}

// 5 is a valid integer, so flag parsing accepts it and only the later validation rejects it. By
// then the folder is prepared, which the listing of the models at the end proves.
TEST_F(TarvoCli, BadFactorStillPreparesTheFolderFirst) {
  RunOutput got = run({"-i", PhotoPath(), "-s", "5"});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, "Preparing environment in " + userDir() + "...\nUpscaling " + PhotoPath() +
                         " (5x) using realesrgan-x4plus...\n");
  EXPECT_EQ(got.err, "\nError: validation failed: invalid scale: 5 (must be 2, 3, or 4)\n");
  EXPECT_EQ(ListDir(userDir() + "/models"),
            (std::vector<std::string>{"realesrgan-x4plus.bin", "realesrgan-x4plus.param"}));
}

TEST_F(TarvoCli, PreparationFailureEndsWithStatusOne) {
  // A regular file takes the folder's place, so nothing can be created below it. The run stops
  // before the "Upscaling" line is printed.
  WriteFileBytes(userDir(), "a file where the folder should be");
  RunOutput got = run({"-i", PhotoPath()});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, "Preparing environment in " + userDir() + "...\n");
  // rfind with position 0 is a prefix test. The rest of the temporary name is not predictable, so
  // the comparison stops at "tmp-" and the reason at the end is searched for separately.
  EXPECT_EQ(got.err.rfind("Error preparing environment: failed to extract binary: open " + userDir() +
                              "/bin/realesrgan-ncnn-vulkan.tmp-",
                          0),
            0u)
      << got.err;
  EXPECT_NE(got.err.find(": not a directory\n"), std::string::npos) << got.err;
}

TEST_F(TarvoCli, WithoutHomeTheFolderGoesUnderTheCurrentOne) {
  TempDir cwd;
  // nullopt removes HOME for this test, overriding the value set by the fixture. The folder name
  // then has no parent and is relative.
  EnvGuard noHome("HOME", std::nullopt);
  RunOutput got;
  {
    // The scope ends before the checks, so the changed working folder lasts only for the run. The
    // input is missing, yet the tool and the model are already extracted, as preparation comes
    // first.
    ScopedChdir inside(cwd.path());
    got = run({"-i", "missing.png"});
  }
  EXPECT_EQ(got.out, "Preparing environment in .orventarvo...\nUpscaling missing.png (4x) using realesrgan-x4plus...\n");
  EXPECT_TRUE(Exists(cwd / ".orventarvo/bin/realesrgan-ncnn-vulkan"));
  EXPECT_TRUE(Exists(cwd / ".orventarvo/models/realesrgan-x4plus.param"));
}

// One -g setting and what has to arrive at the tool. An empty flag means that -g is left off the
// command line, which tests the default.
struct GpuCase {
  const char* name;
  std::string flag;          // the -g value, empty for none
  std::vector<std::string> gArgs;  // what the tool gets for it
};

// Shown by name in test listings.
void PrintTo(const GpuCase& c, std::ostream* os) { *os << c.name; }

class TarvoCliRun : public TarvoCli, public testing::WithParamInterface<GpuCase> {};

TEST_P(TarvoCliRun, RunsTheToolAndReportsTheResult) {
  TempDir work;
  FakeTool tool;
  // The tool writes this to its standard error, but tarvo reports it on standard output, so
  // got.err must stay empty.
  tool.stderrBytes = "loading\n10.00%\n50.00%\n100.00%\n";
  tool.copyToOutput = PhotoPath();
  tool.argsFile = work / "args";
  FakeToolEnv env(tool, work);

  // The tile size 64 is given on purpose: the recorded arguments below still have to say 512.
  std::vector<std::string> args = {"-i", PhotoPath(), "-o", work / "out.png", "-s", "2", "-t", "64"};
  if (!GetParam().flag.empty()) args.insert(args.end(), {"-g", GetParam().flag});
  RunOutput got = run(args);

  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.err, "");
  // Each tool line is echoed, and a percentage is followed by a progress text that starts with a
  // carriage return and has no line break. The next echo therefore follows directly after the
  // padding, and "Done!" needs a line break of its own. "10.00%" is shown as "10%".
  const std::string head = "Preparing environment in " + userDir() + "...\nUpscaling " + PhotoPath() +
                           " (2x) using realesrgan-x4plus...\n"
                           "Upscaler Output: loading\n"
                           "Upscaler Output: 10.00%\n\rProgress: 10%   "
                           "Upscaler Output: 50.00%\n\rProgress: 50%   "
                           "Upscaler Output: 100.00%\n\rProgress: 100%   "
                           "\nDone! Saved to " + work / "out.png" + " (took ";
  // Has to be an ASSERT: if the output were shorter than head, the substr calls below would throw.
  ASSERT_EQ(got.out.substr(0, head.size()), head);
  // The time taken differs from run to run, so only its form is checked: seconds with two
  // decimals, such as "0.25s".
  EXPECT_TRUE(std::regex_match(got.out.substr(head.size()), std::regex("[0-9]+\\.[0-9]{2}s\\)\n")))
      << got.out.substr(head.size());

  std::vector<std::string> want = {"-i", PhotoPath(), "-o", work / "out.png", "-s", "2",
                                   "-m", userDir() + "/models", "-n", "realesrgan-x4plus",
                                   "-j", "1:2:2", "-t", "512"};
  want.insert(want.end(), GetParam().gArgs.begin(), GetParam().gArgs.end());
  EXPECT_EQ(RecordedArgs(work / "args"), want);
}

// -7 must reach the tool as "-1". buildArgs leaves -g out for a negative id while the GPU is on,
// so the command line has to turn the GPU off for negative ids and not just hand the number on.
INSTANTIATE_TEST_SUITE_P(
    Gpu, TarvoCliRun,
    testing::Values(GpuCase{"Default", "", {"-g", "0"}}, GpuCase{"Cpu", "-1", {"-g", "-1"}},
                    GpuCase{"AnyNegativeIsCpu", "-7", {"-g", "-1"}}, GpuCase{"Second", "1", {"-g", "1"}}),
    [](const testing::TestParamInfo<GpuCase>& info) { return std::string(info.param.name); });

TEST_F(TarvoCli, WithoutOutputFlagTheDefaultNameIsReported) {
  TempDir work;
  FakeTool tool;
  tool.copyToOutput = PhotoPath();
  FakeToolEnv env(tool, work);
  RunOutput got;
  {
    // The default output name is relative, so the run takes place in a temporary folder and leaves
    // no file elsewhere.
    ScopedChdir inside(work.path());
    got = run({"-i", PhotoPath()});
  }
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_TRUE(std::regex_search(got.out, std::regex("\nDone! Saved to upscaled\\.png \\(took [0-9]+\\.[0-9]{2}s\\)\n$")))
      << got.out;
  // The tool was told to copy the photo to its output path, so equal bytes prove that it was given
  // the same default name that the report shows.
  EXPECT_EQ(ReadFileBytes(work / "upscaled.png"), ReadFileBytes(PhotoPath()));
}

TEST_F(TarvoCli, ToolFailureEndsWithItsLinesAndStatusOne) {
  TempDir work;
  FakeTool tool;
  tool.stderrBytes = "[0 llvmpipe]\nerror: out of memory\n";
  // The tool's own status appears only in the message; tarvo itself still ends with 1.
  tool.exit = "3";
  FakeToolEnv env(tool, work);
  RunOutput got = run({"-i", PhotoPath(), "-o", work / "out.png"});
  EXPECT_EQ(got.status, 1);
  // The wrapped error in full: prefix, exit status, then the tool's lines in the order they were
  // written, including the one that is no error message.
  EXPECT_EQ(got.err, "\nError: upscale failed: exit status 3\nengine output:\n[0 llvmpipe]\nerror: out of memory\n");
}

}  // namespace
}  // namespace tarvo_test
