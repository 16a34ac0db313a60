/*
 * Takes paths apart and rebuilds them as text, without asking the file system, so ".." after a
 * symbolic link is dropped by spelling alone. JoinPath and DirOf finish through CleanPath, while
 * BaseOf trims for itself. All of them rely on volumeLength for the leading part that is not split
 * into elements; it is 0 outside Windows.
 */
#include "osutil/paths.h"

namespace orven::osutil {

namespace {

#ifdef _WIN32
constexpr char kSep = '\\';
bool isSep(char c) { return c == '\\' || c == '/'; }
// "C:" or "\\host\share" at the start of the path.
size_t volumeLength(const std::string& p) {
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
    return 2;
  }
  if (p.size() >= 5 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2])) {
    size_t i = 3;
    while (i < p.size() && !isSep(p[i])) ++i;
    // A share name must follow the host: "\\host\share\x" gives 12, but "\\host\" falls through to
    // 0.
    if (i + 1 < p.size()) {
      ++i;
      while (i < p.size() && !isSep(p[i])) ++i;
      return i;
    }
  }
  return 0;
}
#else
constexpr char kSep = '/';
bool isSep(char c) { return c == '/'; }
size_t volumeLength(const std::string&) { return 0; }
#endif

}  // namespace

std::string CleanPath(const std::string& path) {
  size_t vol = volumeLength(path);
  std::string volume = path.substr(0, vol);
#ifdef _WIN32
  for (char& c : volume) {
    if (c == '/') c = kSep;
  }
#endif
  std::string rest = path.substr(vol);
  // A bare share stays as it is, "C:" becomes "C:." and an empty path ".".
  if (rest.empty()) return vol > 1 && volume[1] != ':' ? volume : volume + ".";
  bool rooted = isSep(rest[0]);

  std::vector<std::string> kept;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSep(rest[i])) ++i;
    size_t start = i;
    while (i < rest.size() && !isSep(rest[i])) ++i;
    std::string elem = rest.substr(start, i - start);
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // "a/../../b" becomes "../b", as a leading ".." must stay in a relative path; "/../b"
      // becomes "/b", as nothing lies above the root.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(elem);
      }
      continue;
    }
    kept.push_back(elem);
  }

  std::string out = volume;
  if (rooted) out += kSep;
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) out += kSep;
    out += kept[k];
  }
  if (out == volume) out += ".";
  return out;
}

std::string JoinPath(const std::vector<std::string>& parts) {
  std::string joined;
  bool any = false;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (any) joined += kSep;
    joined += p;
    any = true;
  }
  return any ? CleanPath(joined) : std::string();
}

std::string DirOf(const std::string& path) {
  size_t vol = volumeLength(path);
  // The separator stays in the cut, so "/a" yields "/" and not "."; "a/b/" yields "a/b".
  size_t i = path.size();
  while (i > vol && !isSep(path[i - 1])) --i;
  std::string dir = CleanPath(path.substr(0, i));
  return dir;
}

std::string BaseOf(const std::string& path) {
  if (path.empty()) return ".";
  std::string p = path;
  while (p.size() > 1 && isSep(p.back())) p.pop_back();
  p = p.substr(volumeLength(p));
  size_t i = p.size();
  while (i > 0 && !isSep(p[i - 1])) --i;
  p = p.substr(i);
  // Nothing is left for a root, so "/" gives the separator itself.
  if (p.empty()) return std::string(1, kSep);
  return p;
}

}  // namespace orven::osutil
