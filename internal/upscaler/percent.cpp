/*
 * Turns a line of tool output into a whole percentage. ParsePercent trims the line, numberPrefix
 * cuts out the leading decimal number, and strtod converts just that piece.
 */
#include "upscaler/percent.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace orven::upscaler {

namespace {

// ASCII and Unicode white space, UTF-8 encoded.
constexpr std::string_view kSpaces[] = {
    " ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Length of the white-space character that `s` begins (atEnd: ends) with, or 0.
size_t spaceAt(std::string_view s, bool atEnd) {
  for (std::string_view sp : kSpaces) {
    if (s.size() < sp.size()) continue;
    if (s.substr(atEnd ? s.size() - sp.size() : 0, sp.size()) == sp) return sp.size();
  }
  return 0;
}

std::string_view trimSpace(std::string_view s) {
  while (size_t n = spaceAt(s, false)) s.remove_prefix(n);
  while (size_t n = spaceAt(s, true)) s.remove_suffix(n);
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The longest leading run that looks like a decimal number; empty when it is not a complete one.
std::string numberPrefix(std::string_view s) {
  // Checking the form here keeps strtod from accepting "inf", "nan" or hexadecimal input.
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
  // Digits on either side of the point will do: "5." and ".5" pass, "." does not.
  bool complete = mantissa > 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // An exponent without digits spoils the whole number, so "5e%" gives no value instead of 5.
    if (digits() == 0) complete = false;
  }
  return complete ? std::string(s.substr(0, i)) : std::string();
}

}  // namespace

std::optional<int64_t> ParsePercent(const std::string& line) {
  if (line.find('%') == std::string::npos) return std::nullopt;
  std::string_view s = trimSpace(line);
  if (!s.empty() && s.back() == '%') s.remove_suffix(1);
  std::string number = numberPrefix(s);
  if (number.empty()) return std::nullopt;
  errno = 0;
  double v = std::strtod(number.c_str(), nullptr);
  // ERANGE is also set for results too small to represent, so only infinity is refused: "1e999%"
  // gives nothing, "1e-999%" gives 0.
  if (errno == ERANGE && std::isinf(v)) return std::nullopt;
  double whole = std::trunc(v);
  // As a double this constant rounds up to 2^63, one past the largest int64_t. Casting such a
  // value would be undefined, so it is clamped first.
  if (whole >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (whole <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(whole);
}

}  // namespace orven::upscaler
