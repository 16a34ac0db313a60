#include "upscaler/service.h"

namespace orven::upscaler {

namespace {
// The tool always gets this tile size, whatever the request says.
constexpr const char* kToolTileSize = "512";
}  // namespace

std::vector<std::string> Service::buildArgs(bool /*isOnnx: both kinds get the same list*/,
                                            const Request& req) const {
  std::vector<std::string> args = {
      "-i", req.InputPath,  "-o", req.OutputPath,    "-s", std::to_string(req.Scale),
      "-m", cfg_.ModelsDir, "-n", req.ModelName,     "-j", cfg_.Threads,
      "-t", kToolTileSize,
  };
  if (!cfg_.UseGPU) {
    args.insert(args.end(), {"-g", "-1"});
  } else if (cfg_.GPUID >= 0) {
    args.insert(args.end(), {"-g", std::to_string(cfg_.GPUID)});
  }
  if (!req.Format.empty()) args.insert(args.end(), {"-f", req.Format});
  return args;
}

}  // namespace orven::upscaler
