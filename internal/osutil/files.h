#pragma once

#include <cstdint>
#include <string>

#include "errors/error.h"
#include "io/reader.h"

namespace orven::osutil {

// File-system operations of the platform. Failures read "<op> <path>: <system message>".

// The user's home folder ($HOME; %USERPROFILE% on Windows), or "" when it is not set.
std::string HomeDir();

struct FileInfo {
  int64_t size = 0;
  bool isDir = false;
};

// Follows symbolic links.
Expected<FileInfo> Stat(const std::string& path);

// True when the error says that the path (or a folder on the way to it) does not exist.
bool IsNotExist(const Error& err);

// Creates the folder and any missing parents; an existing folder is no error.
Error MkdirAll(const std::string& path, unsigned mode);

Expected<std::string> ReadFile(const std::string& path);

// Sets permission bits. On Windows only the owner-write bit counts: without it
// the file becomes read-only.
Error Chmod(const std::string& path, unsigned mode);

// Replaces `to` when it exists.
Error Rename(const std::string& from, const std::string& to);

Error Remove(const std::string& path);

// An open file, closed when destroyed.
class File : public io::Reader {
 public:
  File() = default;
  ~File() override;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  static Expected<File> Open(const std::string& path);

  // Creates a new file, exclusively and with permissions 0600, in `dir`, named
  // after `pattern` with a fresh random number in place of its last "*".
  static Expected<File> CreateTemp(const std::string& dir, const std::string& pattern);

  const std::string& Name() const { return name_; }

  size_t Read(void* buf, size_t n, Error& err) override;
  // Writes everything or fails.
  Error Write(const void* buf, size_t n);
  Error Close();

 private:
  File(intptr_t handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  intptr_t handle_ = -1;
  std::string name_;
};

}  // namespace orven::osutil
