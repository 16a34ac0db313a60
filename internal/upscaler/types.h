#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace orven::upscaler {

// Settings of the service, filled by the entry point.
struct Config {
  std::string UpscalerPath;      // default tool, used when the kind's own path is empty
  std::string OnnxUpscalerPath;  // tool for ONNX models
  std::string NcnnUpscalerPath;  // tool for all other models
  std::string ModelsDir;         // where the models are looked up; passed to the tool
  std::string Threads;           // the tool's load:proc:save thread counts, passed unchanged
  bool UseGPU = false;
  int64_t GPUID = 0;
};

// One upscaling job.
struct Request {
  std::string InputPath;
  std::string OutputPath;
  int64_t Scale = 0;
  std::string ModelName;
  int64_t TileSize = 0;  // carried, but the tool always gets 512
  std::string Format;    // empty: the tool is not told a format
};

struct ImageSize {
  int64_t Width = 0;
  int64_t Height = 0;
};

struct Result {
  std::string OutputPath;
  std::chrono::nanoseconds Duration{0};
  ImageSize InputSize;
  ImageSize OutputSize;
  int64_t FileSizeBytes = 0;
};

// Receives whole percentages while the tool runs; called on the reader thread.
using ProgressFn = std::function<void(int64_t)>;

}  // namespace orven::upscaler
