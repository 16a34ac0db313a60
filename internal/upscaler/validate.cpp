#include "osutil/files.h"
#include "osutil/paths.h"
#include "upscaler/service.h"

namespace orven::upscaler {

Error Service::validate(const Request& req) const {
  if (cfg_.UpscalerPath.empty() && cfg_.OnnxUpscalerPath.empty() && cfg_.NcnnUpscalerPath.empty()) {
    return Error("no upscaler binary configured");
  }

  // Only a path that plainly does not exist fails here; other trouble with the
  // input shows up when its size is read.
  Expected<osutil::FileInfo> input = osutil::Stat(req.InputPath);
  if (!input.ok() && osutil::IsNotExist(input.error())) {
    return Error("input file not found: " + req.InputPath);
  }

  if (req.Scale < 2 || req.Scale > 4) {
    return Error("invalid scale: " + std::to_string(req.Scale) + " (must be 2, 3, or 4)");
  }

  const std::string base = osutil::JoinPath({cfg_.ModelsDir, req.ModelName});
  const bool present = osutil::Stat(base + ".onnx").ok() || osutil::Stat(base).ok() ||
                       osutil::Stat(base + ".param").ok();
  if (!present) return Error("model not found: " + req.ModelName);
  return Error();
}

}  // namespace orven::upscaler
