/*
 * Runs one upscaling from request to result. Upscale checks the request and reads the input size,
 * chooses a tool, and starts it with its error stream on a pipe. A second thread relays that
 * stream while the calling thread waits for it to finish. Only then is the process itself waited
 * for, and the output file measured.
 */
#include "upscaler/service.h"

#include <cstdio>
#include <deque>
#include <thread>

#include "osutil/files.h"
#include "osutil/paths.h"
#include "osutil/process.h"
#include "upscaler/finish_signal.h"
#include "upscaler/relay.h"

namespace orven::upscaler {

Service NewService(const Config& cfg) { return Service(cfg); }

namespace {

std::string joinLines(const std::deque<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

Expected<Result> Service::Upscale(const osutil::Context& ctx, Request req,
                                  const ProgressFn& onProgress) const {
  // Taken before the checks, so Duration also covers validation and both size reads.
  const auto start = std::chrono::steady_clock::now();

  if (Error err = validate(req)) return Error::Wrap("validation failed: ", err);

  Expected<ImageSize> inputSize = getImageSize(req.InputPath);
  if (!inputSize.ok()) return Error::Wrap("failed to get input size: ", inputSize.error());

  // A model with an .onnx file (or folder) of its name is an ONNX model.
  const bool isOnnx = osutil::Stat(osutil::JoinPath({cfg_.ModelsDir, req.ModelName + ".onnx"})).ok();
  // The path for the model's kind wins, and UpscalerPath fills in when that one is empty.
  // Validation passes if any of the three is set, so both can still be empty here.
  std::string tool = isOnnx ? cfg_.OnnxUpscalerPath : cfg_.NcnnUpscalerPath;
  if (tool.empty()) tool = cfg_.UpscalerPath;
  if (tool.empty()) {
    return Error(std::string("appropriate upscaler binary not configured for model type (onnx=") +
                 (isOnnx ? "true" : "false") + ")");
  }

  osutil::Cmd cmd(ctx, tool, buildArgs(isOnnx, req));
  osutil::PrepareCommand(cmd);

  // The pipe has to exist before Start, which gives its write end to the child.
  Expected<io::Reader*> stderrPipe = cmd.StderrPipe();
  if (!stderrPipe.ok()) return Error::Wrap("failed to get stderr pipe: ", stderrPipe.error());
  if (Error err = cmd.Start()) return Error::Wrap("failed to start command: ", err);

  // Only the reader writes `kept`; it is read after the finish signal.
  std::deque<std::string> kept;
  FinishSignal finished;
  finished.Add(1);
  io::Reader* stream = stderrPipe.value();
  // The lambda uses locals by reference, so the thread must be joined before this function
  // returns. Progress callbacks run on this thread too.
  std::thread reader([&] {
    // The destructor signals on leaving the lambda, so the wait below does not depend on reaching
    // a last statement.
    struct Done {
      FinishSignal& f;
      ~Done() { f.Done(); }
    } done{finished};
    RelayToolOutput(*stream, kept, onProgress, stdout);
  });
  finished.Wait();
  reader.join();

  // Reading is over before the wait, which closes the pipe.
  if (Error err = cmd.Wait()) {
    return Error::Wrap("upscale failed: ", err, "\nengine output:\n" + joinLines(kept));
  }

  // An exit code of 0 is not enough: the output must also be an image whose header can be read.
  Expected<ImageSize> outputSize = getImageSize(req.OutputPath);
  if (!outputSize.ok()) return Error::Wrap("failed to get output size: ", outputSize.error());

  Expected<osutil::FileInfo> info = osutil::Stat(req.OutputPath);
  if (!info.ok()) return Error::Wrap("failed to stat output: ", info.error());

  Result result;
  result.OutputPath = req.OutputPath;
  result.Duration = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - start);
  result.InputSize = inputSize.value();
  result.OutputSize = outputSize.value();
  result.FileSizeBytes = info.value().size;
  return result;
}

}  // namespace orven::upscaler
