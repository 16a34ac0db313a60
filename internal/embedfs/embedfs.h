#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace orven::embedfs {

// One file of the tree: a slash-separated path without a leading slash, and its bytes.
struct File {
  std::string path;
  std::string_view data;
};

struct DirEntry {
  std::string name;
  bool isDir;
};

// A read-only tree of files built into the program. Folders are implied by the
// file paths. The file contents are not copied: they must outlive the tree.
class FS {
 public:
  explicit FS(const std::vector<File>& files);

  // Entries of a folder ("." is the root), ordered by name byte for byte.
  Expected<std::vector<DirEntry>> ReadDir(const std::string& dir) const;

  // The whole content of a file.
  Expected<std::string_view> ReadFile(const std::string& path) const;

 private:
  std::map<std::string, std::string_view> files_;
  std::set<std::string> dirs_;
};

}  // namespace orven::embedfs
