// File operations built on the platform's File.
#include "osutil/files.h"

namespace orven::osutil {

Expected<std::string> ReadFile(const std::string& path) {
  Expected<File> f = File::Open(path);
  if (!f.ok()) return f.error();
  std::string data;
  char buf[1 << 16];
  for (;;) {
    Error err;
    size_t n = f.value().Read(buf, sizeof buf, err);
    if (err) return err;
    if (n == 0) break;
    data.append(buf, n);
  }
  return data;
}

}  // namespace orven::osutil
