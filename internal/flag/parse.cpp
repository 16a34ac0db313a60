/*
 * Turns flag text into integers and booleans, writing the result only on success so that a failed
 * parse leaves the caller's value alone.
 */
#include <cstdint>
#include <string>

#include "flag/flagset.h"

namespace orven::flag {

namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

IntError ParseInt64(const std::string& input, int64_t* out) {
  std::string s = input;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  if (s.empty()) return IntError::kSyntax;

  unsigned base = 10;
  if (s[0] == '0') {
    // A prefix needs at least one character after it. A bare "0x" therefore falls to the octal
    // branch, where 'x' is a bad digit, while "0" becomes an empty digit string and yields 0.
    char p = s.size() >= 3 ? s[1] : '\0';
    if (p == 'x' || p == 'X') {
      base = 16;
      s.erase(0, 2);
    } else if (p == 'o' || p == 'O') {
      base = 8;
      s.erase(0, 2);
    } else if (p == 'b' || p == 'B') {
      base = 2;
      s.erase(0, 2);
    } else {
      base = 8;
      s.erase(0, 1);
    }
  }

  // A bad digit anywhere is a syntax error, even after a value that would overflow.
  for (char c : s) {
    if (digitValue(c) >= static_cast<int>(base)) return IntError::kSyntax;
  }
  // The negative side reaches one further, to 2^63, so the minimum int64 value is accepted.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t n = 0;
  for (char c : s) {
    int d = digitValue(c);
    // Tests before multiplying, so n never overflows. With the positive limit 9223372036854775807
    // and n = 922337203685477580, a next digit 7 passes, but 8 lowers the quotient to ...579 and
    // is out of range.
    if (n > (limit - static_cast<uint64_t>(d)) / base) return IntError::kRange;
    n = n * base + static_cast<uint64_t>(d);
  }
  *out = negative ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
  return IntError::kNone;
}

bool ParseBool(const std::string& s, bool* out) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") {
    *out = true;
    return true;
  }
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    *out = false;
    return true;
  }
  return false;
}

}  // namespace orven::flag
