#include "upscaler/percent.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace orven::upscaler {

namespace {

// ASCII and Unicode white space, UTF-8 encoded.
const char* const kSpaces[] = {
    " ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

std::string trimSpace(std::string s) {
  bool changed = true;
  while (changed && !s.empty()) {
    changed = false;
    for (const char* sp : kSpaces) {
      std::string w(sp);
      if (s.size() >= w.size() && s.compare(0, w.size(), w) == 0) {
        s.erase(0, w.size());
        changed = true;
      }
      if (s.size() >= w.size() && s.compare(s.size() - w.size(), w.size(), w) == 0) {
        s.erase(s.size() - w.size());
        changed = true;
      }
    }
  }
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The longest leading run that looks like a decimal number; empty when it is not a complete one.
std::string numberPrefix(const std::string& s) {
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  bool complete = mantissa > 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) complete = false;
  }
  return complete ? s.substr(0, i) : std::string();
}

}  // namespace

std::optional<int64_t> ParsePercent(const std::string& line) {
  if (line.find('%') == std::string::npos) return std::nullopt;
  std::string s = trimSpace(line);
  if (!s.empty() && s.back() == '%') s.pop_back();
  std::string number = numberPrefix(s);
  if (number.empty()) return std::nullopt;
  errno = 0;
  double v = std::strtod(number.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(v)) return std::nullopt;
  double whole = std::trunc(v);
  if (whole >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (whole <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(whole);
}

}  // namespace orven::upscaler
