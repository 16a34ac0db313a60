// File-system operations on Windows, through the wide-character API.
#include <windows.h>

#include <cstdlib>
#include <random>
#include <utility>

#include "osutil/files.h"
#include "osutil/paths.h"
#include "osutil/win32_text.h"

namespace orven::osutil {

namespace {

// Keeps the Windows error code unchanged in the Error, since IsNotExist compares it with the
// ERROR_ constants.
Error pathError(const std::string& op, const std::string& path, DWORD code) {
  return Error::System(op + " " + path + ": " + win32::SystemMessage(code), static_cast<int>(code));
}

// INVALID_HANDLE_VALUE is -1 as a pointer, so the -1 in handle_ stands for "no file" here too.
HANDLE toHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

std::string HomeDir() {
  const wchar_t* profile = _wgetenv(L"USERPROFILE");
  return profile ? win32::Narrow(profile) : "";
}

Expected<FileInfo> Stat(const std::string& path) {
  // An empty path counts as missing: IsNotExist is true for this error.
  if (path.empty()) return pathError("stat", path, ERROR_PATH_NOT_FOUND);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &data)) {
    return pathError("stat", path, GetLastError());
  }
  FileInfo info;
  // The size comes in two 32-bit halves. The high one is widened before the shift, or its bits
  // would be lost: high 1 and low 5 give 4294967301.
  info.size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  info.isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return info;
}

bool IsNotExist(const Error& err) {
  std::optional<int> code = err.SystemCode();
  // ERROR_BAD_NETPATH is what a network path gives when its server cannot be found.
  return code && (*code == ERROR_FILE_NOT_FOUND || *code == ERROR_PATH_NOT_FOUND ||
                  *code == ERROR_BAD_NETPATH);
}

Error MkdirAll(const std::string& path, unsigned mode) {
  Expected<FileInfo> st = Stat(path);
  if (st.ok()) return st.value().isDir ? Error() : pathError("mkdir", path, ERROR_DIRECTORY);
  std::string parent = DirOf(path);
  // DirOf returns a drive root such as "C:\" unchanged, so comparing parent with path ends the
  // recursion there.
  if (parent != path && parent != ".") {
    if (Error err = MkdirAll(parent, mode)) return err;
  }
  if (!CreateDirectoryW(win32::Widen(path).c_str(), nullptr)) {
    // Fetched before the second Stat, whose own system calls can replace the last error.
    DWORD code = GetLastError();
    Expected<FileInfo> again = Stat(path);
    if (code == ERROR_ALREADY_EXISTS && again.ok() && again.value().isDir) return Error();
    return pathError("mkdir", path, code);
  }
  return Error();
}

Error Chmod(const std::string& path, unsigned mode) {
  std::wstring w = win32::Widen(path);
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return pathError("chmod", path, GetLastError());
  // The other attributes are kept as read above. Mode 0600 contains 0200 and clears the read-only
  // flag; 0444 does not and sets it.
  if (mode & 0200) {
    attrs &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  } else {
    attrs |= FILE_ATTRIBUTE_READONLY;
  }
  if (!SetFileAttributesW(w.c_str(), attrs)) return pathError("chmod", path, GetLastError());
  return Error();
}

Error Rename(const std::string& from, const std::string& to) {
  // Without the flag an existing target would make the move fail. Copying is not allowed for, so a
  // file cannot be moved to another volume this way.
  if (!MoveFileExW(win32::Widen(from).c_str(), win32::Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return pathError("rename", from + " " + to, GetLastError());
  }
  return Error();
}

Error Remove(const std::string& path) {
  if (!DeleteFileW(win32::Widen(path).c_str())) return pathError("remove", path, GetLastError());
  return Error();
}

File::~File() {
  if (handle_ != -1) CloseHandle(toHandle(handle_));
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), name_(std::move(other.name_)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-assignment would close the very handle it is meant to keep.
  if (this != &other) {
    if (handle_ != -1) CloseHandle(toHandle(handle_));
    handle_ = std::exchange(other.handle_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

Expected<File> File::Open(const std::string& path) {
  // Full sharing lets others write, rename or delete the file while it is being read.
  HANDLE h = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return pathError("open", path, GetLastError());
  return File(reinterpret_cast<intptr_t>(h), path);
}

Expected<File> File::CreateTemp(const std::string& dir, const std::string& pattern) {
  size_t star = pattern.rfind('*');
  std::string prefix = star == std::string::npos ? pattern : pattern.substr(0, star);
  std::string suffix = star == std::string::npos ? "" : pattern.substr(star + 1);
  std::random_device rd;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string name = JoinPath({dir, prefix + std::to_string(static_cast<uint32_t>(rd())) + suffix});
    // CREATE_NEW fails when the name is taken, which makes the creation exclusive. Deletion is not
    // shared, so the file must be closed before Rename or Remove can work on it.
    HANDLE h = CreateFileW(win32::Widen(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return File(reinterpret_cast<intptr_t>(h), name);
    DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return pathError("open", name, code);
  }
  return pathError("createtemp", JoinPath({dir, pattern}), ERROR_FILE_EXISTS);
}

size_t File::Read(void* buf, size_t n, Error& err) {
  // The system call takes a 32-bit count. A plain cast would turn a request for 4 GiB into 0,
  // which callers would take for the end of the data; a capped read is just a short one.
  DWORD want = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(n);
  DWORD got = 0;
  // The "::" selects the system's function; a plain ReadFile would find the one of this namespace,
  // which reads a whole file.
  if (!::ReadFile(toHandle(handle_), buf, want, &got, nullptr)) {
    err = pathError("read", name_, GetLastError());
    return 0;
  }
  return got;
}

Error File::Write(const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    // Large buffers go out in pieces of at most 1 GiB: 0x60000000 bytes take a write of 0x40000000
    // and one of 0x20000000, if each is accepted whole.
    DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD put = 0;
    if (!WriteFile(toHandle(handle_), p, chunk, &put, nullptr)) {
      return pathError("write", name_, GetLastError());
    }
    // Success with no bytes written would otherwise repeat this loop forever.
    if (put == 0) return Error("write " + name_ + ": short write");
    p += put;
    n -= put;
  }
  return Error();
}

Error File::Close() {
  if (handle_ == -1) return Error("close " + name_ + ": file already closed");
  // handle_ is reset before the call, so the destructor does not close the handle a second time,
  // even when this close fails.
  HANDLE h = toHandle(std::exchange(handle_, -1));
  if (!CloseHandle(h)) return pathError("close", name_, GetLastError());
  return Error();
}

}  // namespace orven::osutil
