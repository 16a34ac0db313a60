// The tool's argument list.
#include <gtest/gtest.h>

#include "upscaler/service.h"

namespace tarvo_test {
namespace {

using Args = std::vector<std::string>;

// One combination of settings and the arguments it must add at the end of the list. tileSize goes
// into the request but never into the expected list, which holds "512" in every row.
struct ArgsCase {
  const char* name;
  bool useGpu;
  int64_t gpuId;
  int64_t tileSize;
  std::string format;
  Args tail;  // what follows "-t", "512"
};

// Shown by name in test listings.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class BuildArgs : public testing::TestWithParam<ArgsCase> {};

TEST_P(BuildArgs, FollowsTheFixedOrder) {
  const ArgsCase& c = GetParam();
  orven::upscaler::Config cfg;
  cfg.UpscalerPath = "tool";
  cfg.ModelsDir = "/home/u/.orventarvo/models";
  cfg.Threads = "1:2:2";
  cfg.UseGPU = c.useGpu;
  cfg.GPUID = c.gpuId;
  orven::upscaler::Request req;
  req.InputPath = "My Photos/cat 1.png";
  req.OutputPath = "out dir/cat.png";
  req.Scale = 3;
  req.ModelName = "realesrgan-x4plus";
  req.TileSize = c.tileSize;
  req.Format = c.format;
  auto service = orven::upscaler::NewService(cfg);

  // Paths with spaces stay single, unquoted elements, since this is a list of arguments and not a
  // command line. Scale 3 turns into the text "3".
  Args want = {"-i", "My Photos/cat 1.png", "-o", "out dir/cat.png", "-s", "3",
               "-m", "/home/u/.orventarvo/models", "-n", "realesrgan-x4plus", "-j", "1:2:2",
               "-t", "512"};
  want.insert(want.end(), c.tail.begin(), c.tail.end());
  EXPECT_EQ(service.buildArgs(false, req), want);
  EXPECT_EQ(service.buildArgs(true, req), want) << "both model kinds get the same list";
}

// With the GPU off, the id is ignored and "-g -1" is passed: id 3 still gives -1. With the GPU on,
// a negative id drops -g altogether, so the two cases must not be merged. The rows with tile sizes
// 256 and 0 still expect "-t 512". A format, when set, comes after -g, or directly after the tile
// size when -g is left out.
INSTANTIATE_TEST_SUITE_P(
    Settings, BuildArgs,
    testing::Values(ArgsCase{"GpuZero", true, 0, 512, "", {"-g", "0"}},
                    ArgsCase{"TileSizeIsIgnored", true, 1, 256, "", {"-g", "1"}},
                    ArgsCase{"CpuWhateverTheId", false, 3, 0, "", {"-g", "-1"}},
                    ArgsCase{"NegativeIdLeavesGpuOut", true, -2, 512, "", {}},
                    ArgsCase{"FormatComesLast", false, 0, 512, "webp", {"-g", "-1", "-f", "webp"}},
                    ArgsCase{"FormatWithoutGpu", true, -1, 512, "jpg", {"-f", "jpg"}}),
    [](const testing::TestParamInfo<ArgsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo_test
