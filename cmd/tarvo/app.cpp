/*
 * Runs one upscale from the command line: parses the flags into Options, unpacks the embedded tool
 * and models under the user's folder, then hands the request to the upscaler service. Help and the
 * model list return before anything is unpacked. Extraction has to come before the upscale, since
 * the config points at the unpacked files. The exit status is 1 when extraction or upscaling fails
 * and 2 when the flags do not parse.
 */
#include "app.h"

#include <cinttypes>
#include <cstdio>

#include "extract.h"
#include "flag/flagset.h"
#include "folders.h"
#include "osutil/context.h"
#include "osutil/files.h"
#include "upscaler/service.h"

namespace orven::tarvo {

namespace {

struct Options {
  std::string input;
  std::string output;
  int64_t scale = 0;
  std::string model;
  int64_t tile = 0;
  int64_t gpu = 0;
  bool list = false;
  bool help = false;
};

// The flags get pointers into o, so o must stay in place until Parse has run.
void defineFlags(flag::FlagSet& flags, Options& o) {
  flags.String(&o.input, "i", "", "Input image path");
  flags.String(&o.output, "o", "upscaled.png", "Output image path");
  flags.Int(&o.scale, "s", 4, "Upscale factor (2, 3, 4)");
  flags.String(&o.model, "n", "realesrgan-x4plus", "Model name");
  flags.Int(&o.tile, "t", 512, "Tile size");
  flags.Int(&o.gpu, "g", 0, "GPU ID (-1 for CPU)");
  flags.Bool(&o.list, "list", false, "List embedded models");
  flags.Bool(&o.help, "h", false, "Show help");
}

void listModels(const embedfs::FS& assets) {
  std::printf("Embedded models:\n");
  Expected<std::vector<embedfs::DirEntry>> entries = assets.ReadDir("assets/models");
  // An unreadable folder leaves just the heading, and Run still returns 0.
  if (!entries.ok()) return;
  const std::string ext = ".param";
  for (const embedfs::DirEntry& e : entries.value()) {
    // Matching on .param names a model once even if it has other files beside it.
    if (e.name.size() >= ext.size() && e.name.compare(e.name.size() - ext.size(), ext.size(), ext) == 0) {
      std::printf("  - %s\n", e.name.substr(0, e.name.size() - ext.size()).c_str());
    }
  }
}

// The carriage return redraws one line, and the trailing blanks cover what a longer text left.
// Without a newline the flush is needed to show it.
void printProgress(int64_t percent) {
  std::printf("\rProgress: %" PRId64 "%%   ", percent);
  std::fflush(stdout);
}

double seconds(std::chrono::nanoseconds d) {
  // Whole seconds and the remainder are converted apart: 2500000000 ns gives 2 + 0.5.
  const int64_t ns = d.count();
  return static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
}

}  // namespace

int Run(const std::vector<std::string>& argv, const embedfs::FS& assets) {
  Options o;
  flag::FlagSet flags(argv.empty() ? "tarvo" : argv[0], stderr);
  defineFlags(flags, o);
  // Skips the program name; an empty argv has none, and stepping past its end would be undefined.
  switch (flags.Parse(std::vector<std::string>(argv.begin() + (argv.empty() ? 0 : 1), argv.end()))) {
    case flag::FlagSet::Outcome::kHelp: return 0;
    case flag::FlagSet::Outcome::kError: return 2;
    case flag::FlagSet::Outcome::kOk: break;
  }

  // A missing input shows the usage with status 0, unless -list was given, which needs no input.
  if (o.help || (o.input.empty() && !o.list)) {
    flags.PrintUsage();
    return 0;
  }

  const Folders folders = FoldersFor(osutil::HomeDir());

  if (o.list) {
    listModels(assets);
    return 0;
  }

  std::printf("Preparing environment in %s...\n", folders.user.c_str());
  std::fflush(stdout);
  if (Error err = extractAssets(assets, folders.bin, folders.models)) {
    std::fprintf(stderr, "Error preparing environment: %s\n", err.Text().c_str());
    return 1;
  }

  upscaler::Config cfg;
  cfg.UpscalerPath = folders.tool;
  cfg.ModelsDir = folders.models;
  cfg.Threads = "1:2:2";
  // Any negative ID selects the CPU.
  cfg.UseGPU = o.gpu >= 0;
  cfg.GPUID = o.gpu;
  const upscaler::Service service = upscaler::NewService(cfg);

  upscaler::Request req;
  req.InputPath = o.input;
  req.OutputPath = o.output;
  req.Scale = o.scale;
  req.ModelName = o.model;
  req.TileSize = o.tile;

  std::printf("Upscaling %s (%" PRId64 "x) using %s...\n", o.input.c_str(), o.scale, o.model.c_str());
  std::fflush(stdout);

  Expected<upscaler::Result> result = service.Upscale(osutil::Context::Background(), req, printProgress);
  if (!result.ok()) {
    std::fflush(stdout);
    std::fprintf(stderr, "\nError: %s\n", result.error().Text().c_str());
    return 1;
  }
  std::printf("\nDone! Saved to %s (took %.2fs)\n", result.value().OutputPath.c_str(),
              seconds(result.value().Duration));
  std::fflush(stdout);
  return 0;
}

}  // namespace orven::tarvo
