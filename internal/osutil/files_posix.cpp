/*
 * Wraps POSIX file calls so that a failure comes back as an Error carrying the errno code, which
 * IsNotExist later reads to tell a missing path from other failures. A File owns one descriptor in
 * handle_, where -1 means none: Open and CreateTemp hand it out, a move passes it on, and Close or
 * the destructor releases it. Read may return fewer bytes than asked, while Write loops until
 * everything is out.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "osutil/files.h"
#include "osutil/paths.h"

namespace orven::osutil {

namespace {

std::string systemMessage(int code) {
  std::string msg = std::strerror(code);
  if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z') msg[0] = static_cast<char>(msg[0] - 'A' + 'a');
  return msg;
}

Error pathError(const std::string& op, const std::string& path, int code) {
  return Error::System(op + " " + path + ": " + systemMessage(code), code);
}

}  // namespace

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

Expected<FileInfo> Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return pathError("stat", path, errno);
  return FileInfo{static_cast<int64_t>(st.st_size), S_ISDIR(st.st_mode)};
}

bool IsNotExist(const Error& err) {
  std::optional<int> code = err.SystemCode();
  // ENOTDIR arises when a parent in the path is a plain file, so nothing can exist below it.
  return code && (*code == ENOENT || *code == ENOTDIR);
}

Error MkdirAll(const std::string& path, unsigned mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error();
    return pathError("mkdir", path, ENOTDIR);
  }
  std::string parent = DirOf(path);
  // Parents come first: for "a/b/c" with only "a" present, the calls go down to "a", which returns
  // at once, then "a/b" and "a/b/c" are made. The tests for "." and "/" end the recursion.
  if (parent != path && parent != "." && parent != "/") {
    if (Error err = MkdirAll(parent, mode)) return err;
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    int code = errno;
    // The folder may have appeared since the first stat, made by another process or, for "a/b/",
    // by the call for its parent "a/b". The code was saved above because this stat can overwrite
    // errno.
    if (code == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error();
    return pathError("mkdir", path, code);
  }
  return Error();
}

Error Chmod(const std::string& path, unsigned mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return pathError("chmod", path, errno);
  return Error();
}

Error Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return pathError("rename", from + " " + to, errno);
  return Error();
}

Error Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return pathError("remove", path, errno);
  return Error();
}

File::~File() {
  // A close error is lost here; call Close to learn of it.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), name_(std::move(other.name_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

Expected<File> File::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return pathError("open", path, errno);
  return File(fd, path);
}

Expected<File> File::CreateTemp(const std::string& dir, const std::string& pattern) {
  size_t star = pattern.rfind('*');
  // Without a "*" the number goes at the end; "a*b*.txt" gives prefix "a*b" and suffix ".txt".
  std::string prefix = star == std::string::npos ? pattern : pattern.substr(0, star);
  std::string suffix = star == std::string::npos ? "" : pattern.substr(star + 1);
  std::random_device rd;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string name = JoinPath({dir, prefix + std::to_string(static_cast<uint32_t>(rd())) + suffix});
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return File(fd, name);
    // O_EXCL turns a taken name into EEXIST, which only calls for another number; other errors
    // would recur, so they end the loop.
    if (errno != EEXIST) return pathError("open", name, errno);
  }
  return pathError("createtemp", JoinPath({dir, pattern}), EEXIST);
}

size_t File::Read(void* buf, size_t n, Error& err) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle_), buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    err = pathError("read", name_, errno);
    return 0;
  }
}

Error File::Write(const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t put = ::write(static_cast<int>(handle_), p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return pathError("write", name_, errno);
    }
    if (put == 0) return Error("write " + name_ + ": short write");
    p += put;
    n -= static_cast<size_t>(put);
  }
  return Error();
}

Error File::Close() {
  if (handle_ < 0) return Error("close " + name_ + ": file already closed");
  // Cleared before the call, so that even after a failed close the destructor does not close a
  // number that may by then belong to another file.
  int fd = static_cast<int>(std::exchange(handle_, -1));
  if (::close(fd) != 0) return pathError("close", name_, errno);
  return Error();
}

}  // namespace orven::osutil
