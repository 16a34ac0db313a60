// Width and height from image headers, on bytes from a real encoder and on
// hand-made headers, and through files.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support.h"
#include "upscaler/image_probe.h"
#include "upscaler/service.h"

namespace tarvo_test {
namespace {

using orven::upscaler::ImageSize;

// An odd-sized image, so that a swapped width and height shows.
std::string encode(const std::string& ext, const std::vector<int>& params = {}, int channels = 3) {
  // cv::Mat takes rows first, so this is 37 wide and 23 high.
  cv::Mat img(23, 37, channels == 4 ? CV_8UC4 : CV_8UC3);
  // Scalar::all also randomises the fourth channel. The alpha has to be really translucent: the
  // WebP encoder drops an opaque one and would then write a plain VP8 file instead of the extended
  // form.
  cv::randu(img, cv::Scalar::all(0), cv::Scalar::all(255));
  std::vector<uchar> buf;
  // The ASSERT macros return without a value and so cannot be used in a function that returns a
  // string.
  EXPECT_TRUE(cv::imencode(ext, img, buf, params)) << ext;
  return std::string(buf.begin(), buf.end());
}

orven::Expected<ImageSize> probe(const std::string& bytes) {
  orven::io::MemoryReader r(bytes);
  return orven::upscaler::ProbeImageSize(r);
}

std::string le32(uint32_t v) {
  // Lowest byte first, each cast keeping the low 8 bits: 22 becomes 16 00 00 00 in hex. The braces
  // build the string from four characters, so zero bytes are kept.
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

std::string riff(const std::string& chunkType, const std::string& payload) {
  // The payload length must be even, since RIFF pads odd chunks and no padding is added here. The
  // outer size counts "WEBP" and the chunk but not the first 8 bytes: a 10-byte payload makes an
  // 18-byte chunk and an outer size of 22.
  std::string chunk = chunkType + le32(static_cast<uint32_t>(payload.size())) + payload;
  return "RIFF" + le32(static_cast<uint32_t>(4 + chunk.size())) + "WEBP" + chunk;
}

struct ProbeCase {
  const char* name;
  std::string bytes;
  int64_t width, height;
  std::string chunk;  // for WebP: the chunk type the encoder must have used
};

// Shown by name in test listings.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ProbeSize : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeSize, ReadsWidthAndHeight) {
  const ProbeCase& c = GetParam();
  if (!c.chunk.empty()) {
    // The chunk type follows "RIFF", the 4-byte size and "WEBP", hence offset 12. Without this
    // check a case could pass while testing a different WebP form than its name says.
    ASSERT_EQ(c.bytes.substr(12, 4), c.chunk) << "encoder wrote another WebP form";
  }
  auto got = probe(c.bytes);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got.value().Width, c.width);
  EXPECT_EQ(got.value().Height, c.height);
}

// A JPEG whose frame header comes after an APP segment, a comment and fill bytes.
std::string jpegWithSegmentsFirst() {
  // Explicit lengths keep zero bytes in these literals, where a plain conversion would stop at the
  // first one. The segment length is big-endian and counts its own two bytes: 0x1002 is 4098, that
  // is 2 + 4096 bytes of filling.
  std::string app = std::string("\xFF\xE1", 2) + std::string("\x10\x02", 2) + std::string(0x1000, 'e');
  // Length 5 is the two length bytes plus "hi!".
  std::string com = std::string("\xFF\xFE\x00\x05hi!", 7);
  // Two FF fill bytes come before the marker FF C2. Then follow length 17, precision 8, height
  // 0x012C = 300, width 0x0258 = 600 and 3 components of 3 bytes each. Height comes first in JPEG,
  // so the case expects 600 by 300.
  std::string sof = std::string("\xFF\xFF\xFF\xC2\x00\x11\x08\x01\x2C\x02\x58\x03", 12) + std::string(9, '\x11');
  return std::string("\xFF\xD8", 2) + app + com + sof + std::string("\xFF\xDA", 2);
}

// OpenCV takes a WebP quality above 100 as a request for lossless. The extended header stores each
// side minus one in 24 bits, lowest byte first: 3F 42 0F is 999999, giving width 1000000, and 01
// 00 00 gives height 2.
INSTANTIATE_TEST_SUITE_P(
    Formats, ProbeSize,
    testing::Values(
        ProbeCase{"Png", encode(".png"), 37, 23, ""},
        ProbeCase{"JpegBaseline", encode(".jpg"), 37, 23, ""},
        ProbeCase{"JpegProgressive", encode(".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), 37, 23, ""},
        ProbeCase{"JpegAfterOtherSegments", jpegWithSegmentsFirst(), 600, 300, ""},
        ProbeCase{"WebpLossy", encode(".webp", {cv::IMWRITE_WEBP_QUALITY, 80}), 37, 23, "VP8 "},
        ProbeCase{"WebpLossless", encode(".webp", {cv::IMWRITE_WEBP_QUALITY, 101}), 37, 23, "VP8L"},
        ProbeCase{"WebpExtendedFromEncoder", encode(".webp", {cv::IMWRITE_WEBP_QUALITY, 80}, 4), 37, 23, "VP8X"},
        ProbeCase{"WebpExtendedLargeCanvas",
                  riff("VP8X", std::string("\x10\0\0\0", 4) + std::string("\x3F\x42\x0F", 3) +
                                   std::string("\x01\x00\x00", 3)),
                  1000000, 2, "VP8X"}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::string bytes;
  std::string error;  // exact text
};

// Shown by name in test listings.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class ProbeFailure : public testing::TestWithParam<BadCase> {};

TEST_P(ProbeFailure, FailsWithItsOwnText) {
  auto got = probe(GetParam().bytes);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), GetParam().error);
}

std::string cut(const std::string& s, size_t n) { return s.substr(0, n); }

// Once a signature is recognised, missing bytes give "unexpected EOF"; without one the format is
// unknown, even for empty input. The cuts are chosen by layout: 20 bytes of PNG end right after
// the width, 100 bytes of the JPEG end inside its APP segment, and 24 bytes of WebP end 4 bytes
// into the frame.
INSTANTIATE_TEST_SUITE_P(
    Bad, ProbeFailure,
    testing::Values(
        BadCase{"Empty", "", "image: unknown format"},
        BadCase{"Gif", "GIF89a\x25\x00\x17\x00\x80\x00\x00", "image: unknown format"},
        BadCase{"Bmp", encode(".bmp"), "image: unknown format"},
        BadCase{"Tiff", encode(".tiff"), "image: unknown format"},
        BadCase{"RiffButNotWebp", "RIFF\x10\0\0\0WAVEfmt ", "image: unknown format"},
        BadCase{"PngSignatureOnly", cut(encode(".png"), 8), "unexpected EOF"},
        BadCase{"PngCutInHeader", cut(encode(".png"), 20), "unexpected EOF"},
        BadCase{"PngDamagedHeader",
                [] {
                  std::string s = encode(".png");
                  // Bytes 16 to 19 hold the width, highest byte first, so this turns 37 into
                  // 4194341. That is still a valid width, which leaves the checksum as the thing
                  // that must catch it.
                  s[17] ^= 0x40;  // inside the width
                  return s;
                }(),
                "png: invalid format: invalid checksum"},
        BadCase{"JpegSignatureOnly", "\xFF\xD8", "unexpected EOF"},
        BadCase{"JpegCutInSegment", cut(jpegWithSegmentsFirst(), 100), "unexpected EOF"},
        BadCase{"JpegWithoutFrame", std::string("\xFF\xD8\xFF\xD9", 4), "jpeg: invalid format: missing SOF marker"},
        BadCase{"WebpCutInFrame", cut(encode(".webp", {cv::IMWRITE_WEBP_QUALITY, 80}), 24), "unexpected EOF"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// The probe stops at the header: a reader that fails past it is never reached.
class FailingAfter : public orven::io::Reader {
 public:
  FailingAfter(std::string head) : head_(std::move(head)) {}
  size_t Read(void* buf, size_t n, orven::Error& err) override {
    // The error comes only when nothing is left. A larger request first gets the remaining bytes
    // as a short read, so asking for more than the header in one call is allowed.
    if (head_.empty()) {
      err = orven::Error("read past the header");
      return 0;
    }
    size_t k = std::min(n, head_.size());
    std::memcpy(buf, head_.data(), k);
    head_.erase(0, k);
    return k;
  }

 private:
  std::string head_;
};

TEST(ProbeReads, OnlyTheHeader) {
  std::string png = encode(".png");
  // 8 signature bytes, 4 of length, 4 of type, 13 of data and 4 of checksum make 33.
  FailingAfter r(png.substr(0, 33));  // signature and IHDR
  auto got = orven::upscaler::ProbeImageSize(r);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got.value().Width, 37);
}

class ImageFile : public testing::Test {
 protected:
  TempDir dir;
  // An empty configuration is enough, since reading an image size starts no tool.
  orven::upscaler::Service service = orven::upscaler::NewService({});
};

TEST_F(ImageFile, FormatComesFromTheBytesNotTheName) {
  WriteFileBytes(dir / "really-a-png.jpg", encode(".png"));
  auto got = service.getImageSize(dir / "really-a-png.jpg");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got.value().Width, 37);
  EXPECT_EQ(got.value().Height, 23);
}

TEST_F(ImageFile, FailuresAreWrappedByStep) {
  WriteFileBytes(dir / "photo.gif", "GIF89a\x25\x00\x17\x00");
  WriteFileBytes(dir / "empty.png", "");
  // Ten bytes keep the JPEG signature, so the format is recognised and the failure is the early
  // end.
  WriteFileBytes(dir / "cut.jpg", cut(encode(".jpg"), 10));
  EXPECT_EQ(service.getImageSize(dir / "photo.gif").error().Text(),
            "failed to decode image config: image: unknown format");
  EXPECT_EQ(service.getImageSize(dir / "empty.png").error().Text(),
            "failed to decode image config: image: unknown format");
  EXPECT_EQ(service.getImageSize(dir / "cut.jpg").error().Text(), "failed to decode image config: unexpected EOF");
  // The / binds tighter than +, so the path is joined before the text is put together.
  EXPECT_EQ(service.getImageSize(dir / "none.png").error().Text(),
            "failed to open image: open " + dir / "none.png" + ": no such file or directory");
  // Linux lets a folder be opened for reading and fails on the first read, so the error belongs to
  // the decode step and not to the open step.
  EXPECT_EQ(service.getImageSize(dir.path()).error().Text(),
            "failed to decode image config: read " + dir.path() + ": is a directory");
}

}  // namespace
}  // namespace tarvo_test
