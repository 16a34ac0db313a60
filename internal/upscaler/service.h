#pragma once

#include <string>
#include <vector>

#include "errors/error.h"
#include "osutil/context.h"
#include "upscaler/types.h"

namespace orven::upscaler {

// Runs upscalings with the outside tool realesrgan-ncnn-vulkan.
class Service {
 public:
  explicit Service(Config cfg) : cfg_(std::move(cfg)) {}

  // Checks the request, starts the tool with a hidden window, relays its error
  // stream (echo, progress, the last 20 lines for the error text), waits for it
  // and checks the image it wrote. Cancelling `ctx` kills the tool.
  Expected<Result> Upscale(const osutil::Context& ctx, Request req,
                           const ProgressFn& onProgress) const;

  // The first failed check, in a fixed order: tool configured, input present,
  // scale 2/3/4, model present.
  Error validate(const Request& req) const;

  // Width and height from the image file's header (PNG, JPEG, WebP).
  Expected<ImageSize> getImageSize(const std::string& path) const;

  // The tool's arguments after the program path.
  std::vector<std::string> buildArgs(bool isOnnx, const Request& req) const;

 private:
  Config cfg_;
};

Service NewService(const Config& cfg);

}  // namespace orven::upscaler
