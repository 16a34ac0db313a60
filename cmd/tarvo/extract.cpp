#include "extract.h"

#include <cstdio>

#include "osutil/files.h"
#include "osutil/paths.h"
#include "osutil/process.h"

namespace orven::tarvo {

namespace {

bool hasSuffix(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string ToolFileName() { return std::string("realesrgan-ncnn-vulkan") + osutil::kExecutableSuffix; }

Error extractAssets(const embedfs::FS& assets, const std::string& binDir, const std::string& modelsDir) {
  // A folder that cannot be made shows up as the failure of the first copy into it.
  osutil::MkdirAll(binDir, 0755);
  osutil::MkdirAll(modelsDir, 0755);

  const std::string tool = ToolFileName();
  if (Error err = copyEmbed(assets, "assets/bin/" + tool, osutil::JoinPath({binDir, tool}), 0755)) {
    return Error::Wrap("failed to extract binary: ", err);
  }
  // Run-time libraries carried beside the tool (the Windows build's OpenMP
  // library), which it loads from its own folder.
  Expected<std::vector<embedfs::DirEntry>> bin = assets.ReadDir("assets/bin");
  if (!bin.ok()) return bin.error();
  for (const embedfs::DirEntry& entry : bin.value()) {
    if (entry.isDir || !hasSuffix(entry.name, osutil::kSharedLibrarySuffix)) continue;
    if (Error err = copyEmbed(assets, "assets/bin/" + entry.name,
                              osutil::JoinPath({binDir, entry.name}), 0644)) {
      return Error::Wrap("failed to extract library " + entry.name + ": ", err);
    }
  }

  Expected<std::vector<embedfs::DirEntry>> models = assets.ReadDir("assets/models");
  if (!models.ok()) return models.error();
  for (const embedfs::DirEntry& entry : models.value()) {
    if (Error err = copyEmbed(assets, "assets/models/" + entry.name,
                              osutil::JoinPath({modelsDir, entry.name}), 0644)) {
      return Error::Wrap("failed to extract model " + entry.name + ": ", err);
    }
  }
  return Error();
}

namespace {

// Removes the temporary file on every way out; after the rename the name is gone already.
struct TempRemover {
  std::string path;
  ~TempRemover() { osutil::Remove(path); }
};

}  // namespace

Error copyEmbed(const embedfs::FS& assets, const std::string& src, const std::string& dest,
                unsigned mode) {
  Expected<std::string_view> data = assets.ReadFile(src);
  if (!data.ok()) return data.error();

  // Same bytes already there: leave the file, its times and permissions alone.
  Expected<std::string> current = osutil::ReadFile(dest);
  if (current.ok() && current.value() == data.value()) return Error();

  Expected<osutil::File> tmp =
      osutil::File::CreateTemp(osutil::DirOf(dest), osutil::BaseOf(dest) + ".tmp-*");
  if (!tmp.ok()) return tmp.error();
  TempRemover remover{tmp.value().Name()};

  if (Error err = tmp.value().Write(data.value().data(), data.value().size())) {
    tmp.value().Close();
    return err;
  }
  if (Error err = tmp.value().Close()) return err;
  if (Error err = osutil::Chmod(remover.path, mode)) return err;

  Error renameErr = osutil::Rename(remover.path, dest);
  if (!renameErr) return Error();
  // A destination that is there but cannot be replaced (a running tool, a folder) is kept.
  if (!osutil::Stat(dest).ok()) return renameErr;
  std::fprintf(stderr, "note: keeping %s (in use): %s\n", dest.c_str(), renameErr.Text().c_str());
  return Error();
}

}  // namespace orven::tarvo
