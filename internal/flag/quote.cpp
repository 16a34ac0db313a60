/*
 * Renders a string as quoted, printable text for messages and usage listings. Quote walks the
 * bytes, escaping ASCII itself and passing anything from 0x80 up to decodeRune. The decoded length
 * then decides how far it moves on and whether the bytes are copied or escaped.
 */
#include <cstdint>
#include <cstdio>
#include <string>

#include "flag/flagset.h"

namespace orven::flag {

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when invalid.
size_t decodeRune(const std::string& s, size_t i, uint32_t* rune) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF are continuation
  // bytes, so all are refused here.
  size_t len = c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  // Keeps the payload bits of the lead byte. For C3 A9, len is 2 and the mask 0x1F, leaving 3; the
  // loop then makes (3 << 6) | 0x29 = 0xE9.
  uint32_t r = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    r = (r << 6) | (byte(i + k) & 0x3F);
  }
  // Reject overlong forms, surrogates and values past U+10FFFF.
  if ((len == 3 && r < 0x800) || (len == 4 && (r < 0x10000 || r > 0x10FFFF)) ||
      (r >= 0xD800 && r <= 0xDFFF)) {
    return 0;
  }
  *rune = r;
  return len;
}

// Non-ASCII code points that are not shown as they are: controls, separators
// and invisible format characters.
bool hiddenRune(uint32_t r) {
  // Every value listed fits in 16 bits, which is why Quote can write them with four hex digits.
  return (r >= 0x80 && r <= 0xA0) || r == 0xAD || r == 0x1680 || (r >= 0x2000 && r <= 0x200F) ||
         (r >= 0x2028 && r <= 0x202F) || (r >= 0x205F && r <= 0x2064) || r == 0x3000 ||
         r == 0xFEFF || r == 0xFFFE || r == 0xFFFF;
}

void appendHex(std::string& out, const char* prefix, uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, static_cast<unsigned>(v));
  out += buf;
}

}  // namespace

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            appendHex(out, "\\x", c, 2);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    uint32_t r = 0;
    size_t len = decodeRune(s, i, &r);
    if (len == 0) {
      // Escapes only this byte and moves on by one, so decoding can pick up again at the next: a
      // cut-off E2 82 becomes \xe2\x82.
      appendHex(out, "\\x", c, 2);
      ++i;
    } else if (hiddenRune(r)) {
      appendHex(out, "\\u", r, 4);
      i += len;
    } else {
      out.append(s, i, len);
      i += len;
    }
  }
  out += "\"";
  return out;
}

}  // namespace orven::flag
