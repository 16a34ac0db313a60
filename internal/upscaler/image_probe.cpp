/*
 * Finds the width and height of a picture by reading just the start of its stream. ProbeImageSize
 * collects up to 15 bytes, picks a format by its signature and hands over to the matching probe
 * function. Those bytes are already gone from the stream, so Input replays them first and each
 * probe can parse from offset 0. Every probe pulls its data through Input, where a stream that
 * ends early becomes an "unexpected EOF" error.
 */
#include "upscaler/image_probe.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orven::upscaler {

namespace {

const Error& unexpectedEof() {
  static const Error err("unexpected EOF");
  return err;
}

// Sequential reads over the stream, after the bytes already looked at.
class Input {
 public:
  Input(io::Reader& r, std::string head) : r_(r), head_(std::move(head)) {}

  // Exactly n bytes, or an error ("unexpected EOF" when the stream ends first).
  Error ReadFull(uint8_t* out, size_t n) {
    // One request may span both sources: the rest of head_ is used up first, then the stream is
    // read until n bytes are there, however short the single reads are.
    while (n > 0) {
      if (pos_ < head_.size()) {
        size_t k = std::min(n, head_.size() - pos_);
        std::memcpy(out, head_.data() + pos_, k);
        pos_ += k;
        out += k;
        n -= k;
        continue;
      }
      Error err;
      size_t got = r_.Read(out, n, err);
      if (err) return err;
      if (got == 0) return unexpectedEof();
      out += got;
      n -= got;
    }
    return Error();
  }

  // A Reader cannot seek, so skipped bytes are read and thrown away in blocks: 10000 bytes go as
  // 4096, 4096 and 1808.
  Error Skip(size_t n) {
    uint8_t scratch[4096];
    while (n > 0) {
      size_t k = std::min(n, sizeof scratch);
      if (Error err = ReadFull(scratch, k)) return err;
      n -= k;
    }
    return Error();
  }

 private:
  io::Reader& r_;
  std::string head_;
  size_t pos_ = 0;
};

uint32_t be32(const uint8_t* p) {
  // Each byte is widened before its shift; a plain uint8_t would be promoted to signed int, which
  // a shift by 24 can overflow.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint32_t le24(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16); }
uint32_t le16(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }
uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

// The CRC-32 that PNG uses, one table lookup per byte. The table is built once, on the first call.
uint32_t crc32(const uint8_t* data, size_t n) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

Expected<ImageSize> probePng(Input& in) {
  uint8_t sig[8];
  if (Error err = in.ReadFull(sig, 8)) return err;
  // The first chunk must be IHDR: length, type, 13 bytes of data, CRC.
  uint8_t chunk[8 + 13 + 4];
  if (Error err = in.ReadFull(chunk, 8)) return err;
  if (std::memcmp(chunk + 4, "IHDR", 4) != 0) return Error("png: invalid format: chunk out of order");
  if (be32(chunk) != 13) return Error("png: invalid format: bad IHDR length");
  if (Error err = in.ReadFull(chunk + 8, 13 + 4)) return err;
  // The checksum covers the type and the data, 17 bytes from offset 4, but not the length field.
  // The stored value follows at 8 + 13 = 21.
  if (crc32(chunk + 4, 4 + 13) != be32(chunk + 21)) return Error("png: invalid format: invalid checksum");
  uint32_t w = be32(chunk + 8);
  uint32_t h = be32(chunk + 12);
  // PNG limits both sides to 1 through 2^31 - 1.
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
    return Error("png: invalid format: invalid dimension");
  }
  return ImageSize{w, h};
}

bool isFrameHeader(uint8_t marker) {
  // SOF0..SOF15, less DHT (C4), JPG (C8) and DAC (CC), which share the range.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments from marker to marker until a frame header turns up, since segments of any
// length may come before it.
Expected<ImageSize> probeJpeg(Input& in) {
  uint8_t b[2];
  if (Error err = in.ReadFull(b, 2)) return err;  // SOI
  for (;;) {
    // Find the next marker: skip anything up to an FF, then any FF fill bytes.
    if (Error err = in.ReadFull(b, 1)) return err;
    if (b[0] != 0xFF) continue;
    uint8_t marker = 0xFF;
    while (marker == 0xFF) {
      if (Error err = in.ReadFull(&marker, 1)) return err;
    }
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD8) continue;
    // End of image, or the start of scan data: no frame header came before.
    if (marker == 0xD9 || marker == 0xDA) return Error("jpeg: invalid format: missing SOF marker");
    uint8_t len[2];
    if (Error err = in.ReadFull(len, 2)) return err;
    uint32_t n = be16(len);
    // The length counts its own two bytes, so less than 2 is impossible and would make the
    // subtraction below wrap around.
    if (n < 2) return Error("jpeg: invalid format: short segment length");
    n -= 2;
    if (!isFrameHeader(marker)) {
      if (Error err = in.Skip(n)) return err;
      continue;
    }
    // Frame header: precision, height, width, component count, components.
    if (n < 6) return Error("jpeg: invalid format: short frame header");
    uint8_t sof[6];
    if (Error err = in.ReadFull(sof, 6)) return err;
    // Height comes before width. The bytes 08 04 38 07 80 03 give height 1080, width 1920 and 3
    // components.
    uint32_t h = be16(sof + 1);
    uint32_t w = be16(sof + 3);
    uint32_t comps = sof[5];
    // Three bytes describe each component: a segment length of 17 leaves n = 15, which equals 6 +
    // 3 * 3.
    if (n != 6 + 3 * comps) return Error("jpeg: invalid format: bad frame header length");
    return ImageSize{w, h};
  }
}

Expected<ImageSize> probeWebp(Input& in) {
  uint8_t hdr[20];
  if (Error err = in.ReadFull(hdr, 20)) return err;  // RIFF, size, WEBP, chunk type, chunk size
  uint32_t chunkSize = le32(hdr + 16);
  const char* type = reinterpret_cast<const char*>(hdr + 12);
  if (std::memcmp(type, "VP8 ", 4) == 0) {
    if (chunkSize < 10) return Error("webp: invalid format: short VP8 chunk");
    uint8_t f[10];
    if (Error err = in.ReadFull(f, 10)) return err;
    if (f[0] & 1) return Error("webp: invalid format: VP8 frame is not a key frame");
    if (f[3] != 0x9D || f[4] != 0x01 || f[5] != 0x2A) return Error("webp: invalid format: bad VP8 start code");
    // Only the low 14 bits are the size; the top two hold a scaling hint. A stored 0x4280 gives
    // 0x0280, which is 640.
    return ImageSize{le16(f + 6) & 0x3FFF, le16(f + 8) & 0x3FFF};
  }
  if (std::memcmp(type, "VP8L", 4) == 0) {
    if (chunkSize < 5) return Error("webp: invalid format: short VP8L chunk");
    uint8_t f[5];
    if (Error err = in.ReadFull(f, 5)) return err;
    if (f[0] != 0x2F) return Error("webp: invalid format: bad VP8L signature");
    uint32_t bits = le32(f + 1);
    // The top three bits are the version, which must be 0.
    if (bits >> 29) return Error("webp: invalid format: unknown VP8L version");
    // Both sides are stored less one in 14 bits each, width lowest, so 639 means 640.
    return ImageSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (std::memcmp(type, "VP8X", 4) == 0) {
    if (chunkSize < 10) return Error("webp: invalid format: short VP8X chunk");
    uint8_t f[10];
    if (Error err = in.ReadFull(f, 10)) return err;
    // The canvas size, also stored less one: the bytes FF 04 00 are 1279 and give 1280.
    return ImageSize{le24(f + 4) + 1, le24(f + 7) + 1};
  }
  return Error("webp: invalid format");
}

}  // namespace

Expected<ImageSize> ProbeImageSize(io::Reader& r) {
  // Look at up to 15 bytes, the longest signature; a shorter stream matches what it can.
  std::string head(15, '\0');
  size_t have = 0;
  while (have < head.size()) {
    Error err;
    size_t got = r.Read(&head[have], head.size() - have, err);
    if (err) return err;
    // An early end is no error yet, as two bytes are enough to recognize a JPEG.
    if (got == 0) break;
    have += got;
  }
  head.resize(have);
  Input in(r, head);
  if (head.compare(0, 2, "\xFF\xD8") == 0 && have >= 2) return probeJpeg(in);
  if (have >= 8 && head.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) return probePng(in);
  // Bytes 4 to 7 hold the RIFF size and are not compared. The sixteenth byte, which tells the WebP
  // kinds apart, is left to probeWebp.
  if (have >= 15 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 7, "WEBPVP8") == 0) {
    return probeWebp(in);
  }
  return Error("image: unknown format");
}

}  // namespace orven::upscaler
