// Request checks, in their fixed order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support.h"
#include "upscaler/service.h"

namespace tarvo_test {
namespace {

// One row of the table: the state to set up and the exact error text expected. A row may break
// several rules at once, and its text then shows which check ran first.
struct ValidateCase {
  const char* name;
  bool noTools;
  std::string input;  // "photo", "missing", "folder", "empty", "under-file"
  int64_t scale;
  std::vector<std::string> modelFiles;  // created in the models folder; "m/" makes a folder
  std::string modelName;
  std::string error;  // "{INPUT}" stands for the input path; empty: passes
};

// Shown by name in test listings.
void PrintTo(const ValidateCase& c, std::ostream* os) { *os << c.name; }

class Validate : public testing::TestWithParam<ValidateCase> {};

TEST_P(Validate, ReportsTheFirstFailedCheck) {
  const ValidateCase& c = GetParam();
  TempDir dir;
  // The models folder exists even when a row lists no files, so those rows test a missing model
  // and not a missing folder.
  ASSERT_EQ(mkdir((dir / "models").c_str(), 0755), 0);
  for (const std::string& f : c.modelFiles) {
    if (f.back() == '/') {
      ASSERT_EQ(mkdir((dir / "models/" + f).c_str(), 0755), 0);
    } else {
      WriteFileBytes(dir / "models/" + f, "x");
    }
  }
  // "under-file" puts a name below a regular file, so the lookup fails because a parent is not a
  // folder, a different system error from a plain missing name. Any word not listed here, such as
  // "empty", gives an empty path.
  std::string input = c.input == "photo"        ? PhotoPath()
                      : c.input == "missing"    ? dir / "missing.png"
                      : c.input == "folder"     ? dir.path()
                      : c.input == "under-file" ? PhotoPath() + "/x.png"
                                                : "";
  orven::upscaler::Config cfg;
  if (!c.noTools) cfg.NcnnUpscalerPath = "/no/such/tool";  // only "set" matters here
  cfg.ModelsDir = dir / "models";
  orven::upscaler::Request req;
  req.InputPath = input;
  req.Scale = c.scale;
  req.ModelName = c.modelName;
  orven::Error err = orven::upscaler::NewService(cfg).validate(req);
  std::string want = c.error;
  // The 7 is the length of "{INPUT}". A text without the placeholder is compared as it stands.
  if (size_t p = want.find("{INPUT}"); p != std::string::npos) want.replace(p, 7, input);
  // The whole text is compared, so a passing request must give an error whose text is empty.
  EXPECT_EQ(err.Text(), want);
}

// The rows pin the order tool, input, scale, model. NoToolComesFirst also has a missing input,
// scale 5 and no model, yet expects the tool error; BadScaleBeforeModel has a good photo but scale
// 8 and no model, and expects the scale error. For the model, m.param, m.onnx or a folder m is
// enough, while m.bin alone is not. The row names become test names, so they must stay unique and
// free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Checks, Validate,
    testing::Values(
        ValidateCase{"NoToolComesFirst", true, "missing", 5, {}, "m", "no upscaler binary configured"},
        ValidateCase{"MissingInputBeforeScale", false, "missing", 5, {}, "m", "input file not found: {INPUT}"},
        ValidateCase{"EmptyInputIsMissing", false, "empty", 4, {"m.param"}, "m", "input file not found: "},
        ValidateCase{"InputBelowAFileIsMissing", false, "under-file", 4, {"m.param"}, "m",
                     "input file not found: {INPUT}"},
        ValidateCase{"FolderInputPasses", false, "folder", 4, {"m.param"}, "m", ""},
        ValidateCase{"ScaleOne", false, "photo", 1, {"m.param"}, "m", "invalid scale: 1 (must be 2, 3, or 4)"},
        ValidateCase{"ScaleFive", false, "photo", 5, {"m.param"}, "m", "invalid scale: 5 (must be 2, 3, or 4)"},
        ValidateCase{"ScaleZero", false, "photo", 0, {"m.param"}, "m", "invalid scale: 0 (must be 2, 3, or 4)"},
        ValidateCase{"ScaleNegative", false, "photo", -2, {"m.param"}, "m",
                     "invalid scale: -2 (must be 2, 3, or 4)"},
        ValidateCase{"ScaleTwo", false, "photo", 2, {"m.param"}, "m", ""},
        ValidateCase{"ScaleThree", false, "photo", 3, {"m.param"}, "m", ""},
        ValidateCase{"BadScaleBeforeModel", false, "photo", 8, {}, "m", "invalid scale: 8 (must be 2, 3, or 4)"},
        ValidateCase{"OnlyWeightsIsMissing", false, "photo", 4, {"m.bin"}, "m", "model not found: m"},
        ValidateCase{"OnlyOnnxPasses", false, "photo", 4, {"m.onnx"}, "m", ""},
        ValidateCase{"FolderOfTheNamePasses", false, "photo", 4, {"m/"}, "m", ""},
        ValidateCase{"EmptyNameIsTheModelsFolder", false, "photo", 4, {}, "", ""},
        ValidateCase{"OtherModelIsMissing", false, "photo", 4, {"m.param"}, "other", "model not found: other"}),
    [](const testing::TestParamInfo<ValidateCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo_test
