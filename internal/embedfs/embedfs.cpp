/*
 * Answers folder listings and file reads from two indexes, one of files and one of folders, which
 * the constructor fills and the const methods only read. A listing scans both for direct children,
 * while a read is a single lookup. On a miss, each checks the other index to tell the wrong kind
 * of path from a missing one.
 */
#include "embedfs/embedfs.h"

namespace orven::embedfs {

namespace {

std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Error notExist(const std::string& op, const std::string& path) {
  return Error(op + " " + path + ": file does not exist");
}

}  // namespace

FS::FS(const std::vector<File>& files) {
  dirs_.insert(".");
  for (const File& f : files) {
    files_[f.path] = f.data;
    // Climbs towards the root: "a/b/c.txt" adds "a/b", then "a".
    for (std::string dir = parentOf(f.path); dir != "."; dir = parentOf(dir)) dirs_.insert(dir);
  }
}

Expected<std::vector<DirEntry>> FS::ReadDir(const std::string& dir) const {
  if (dirs_.count(dir) == 0) {
    if (files_.count(dir) != 0) return Error("readdir " + dir + ": not a directory");
    return notExist("open", dir);
  }
  // Sorts and merges names; folders go in second, so a name that is both is listed as a folder.
  std::map<std::string, bool> entries;
  for (const auto& [path, data] : files_) {
    if (parentOf(path) == dir) entries[baseOf(path)] = false;
  }
  for (const std::string& sub : dirs_) {
    if (sub != "." && parentOf(sub) == dir) entries[baseOf(sub)] = true;
  }
  std::vector<DirEntry> out;
  for (const auto& [name, isDir] : entries) out.push_back(DirEntry{name, isDir});
  return out;
}

Expected<std::string_view> FS::ReadFile(const std::string& path) const {
  auto it = files_.find(path);
  if (it == files_.end()) {
    if (dirs_.count(path) != 0) return Error("read " + path + ": is a directory");
    return notExist("open", path);
  }
  return it->second;
}

}  // namespace orven::embedfs
