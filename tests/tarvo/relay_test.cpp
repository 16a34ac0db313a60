// Reading the tool's error stream: lines, percentages, kept lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>

#include "upscaler/line_scanner.h"
#include "upscaler/percent.h"
#include "upscaler/relay.h"

namespace tarvo_test {
namespace {

using orven::upscaler::LineScanner;
using orven::upscaler::ParsePercent;

struct PercentCase {
  const char* name;
  std::string line;
  // No value means that the line is not a progress report.
  std::optional<int64_t> want;
};

// Shown by name in test listings.
void PrintTo(const PercentCase& c, std::ostream* os) { *os << c.name; }

class Percent : public testing::TestWithParam<PercentCase> {};

TEST_P(Percent, ReadsTheWholePercentage) { EXPECT_EQ(ParsePercent(GetParam().line), GetParam().want); }

// The number must come first, after optional blanks, and what follows the first percent sign is
// ignored. Fractions are cut off, so 99.99% gives 99 and not an early 100. A value too large for a
// double, such as 1e400, gives no result. In UnicodeSpaces the literal is split because the hex
// escape \x80 would otherwise swallow the digits 33.
INSTANTIATE_TEST_SUITE_P(
    Lines, Percent,
    testing::Values(PercentCase{"ToolLine", "45.67%", 45}, PercentCase{"BlanksAround", "  45.67%  ", 45},
                    PercentCase{"WordAfter", "45% done", 45}, PercentCase{"TwoPercentSigns", "100%%", 100},
                    PercentCase{"NegativeTruncatesTowardZero", "-0.5%", 0},
                    PercentCase{"AlmostHundred", "99.99%", 99}, PercentCase{"Exponent", "1e2%", 100},
                    PercentCase{"PlusSign", "+7.5%", 7}, PercentCase{"TrailingPoint", "5.%", 5},
                    PercentCase{"LeadingPoint", ".5%", 0},
                    PercentCase{"UnicodeSpaces", "\xC2\xA0\xE3\x80\x80" "33.3%\xE2\x80\xA8", 33},
                    PercentCase{"WordBefore", "Progress: 45%", std::nullopt},
                    PercentCase{"OnlyPercent", "%", std::nullopt},
                    PercentCase{"NoPercentSign", "12", std::nullopt},
                    PercentCase{"LoneMinus", "-%", std::nullopt}, PercentCase{"LonePoint", ".%", std::nullopt},
                    PercentCase{"IncompleteExponent", "12e%", std::nullopt},
                    PercentCase{"Overflowing", "1e400%", std::nullopt}),
    [](const testing::TestParamInfo<PercentCase>& info) { return std::string(info.param.name); });

std::vector<std::string> scanAll(const std::string& data, LineScanner::Stop* stop = nullptr) {
  orven::io::MemoryReader r(data);
  LineScanner s(r);
  std::vector<std::string> lines;
  while (s.Scan()) lines.push_back(s.Text());
  // The reason is read only after Scan() has returned false.
  if (stop) *stop = s.stopReason();
  return lines;
}

TEST(Scanner, SplitsLinesLikeTheToolWritesThem) {
  // A line feed ends a line and one carriage return before it is dropped, while one inside a line
  // stays. The rest after the last line feed counts as a line, but a final line feed adds no empty
  // one.
  EXPECT_EQ(scanAll("a\r\n\nb\rc\n\r\nlast"), (std::vector<std::string>{"a", "", "b\rc", "", "last"}));
  EXPECT_EQ(scanAll("only\r"), std::vector<std::string>{"only"});
  EXPECT_TRUE(scanAll("").empty());
}

// Reads one byte at a time, so that lines arrive in pieces.
class Trickle : public orven::io::Reader {
 public:
  explicit Trickle(std::string data) : data_(std::move(data)) {}
  size_t Read(void* buf, size_t n, orven::Error&) override {
    // Returning 0 with the error untouched means the end of the data.
    if (pos_ == data_.size() || n == 0) return 0;
    static_cast<char*>(buf)[0] = data_[pos_++];
    return 1;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

TEST(Scanner, LinesInPiecesComeOutWhole) {
  // The carriage return and the line feed arrive in separate reads here, so the scanner must join
  // the pieces before it trims.
  Trickle r("12.5%\r\nsecond\n");
  LineScanner s(r);
  ASSERT_TRUE(s.Scan());
  EXPECT_EQ(s.Text(), "12.5%");
  ASSERT_TRUE(s.Scan());
  EXPECT_EQ(s.Text(), "second");
  EXPECT_FALSE(s.Scan());
}

TEST(Scanner, LineLimitIsSixtyFourKiBWithItsLineFeed) {
  LineScanner::Stop stop;
  const std::string longest(65535, 'a');
  // 65535 characters and the line feed make exactly 65536 bytes, the longest line that fits.
  EXPECT_EQ(scanAll(longest + "\nnext\n", &stop), (std::vector<std::string>{longest, "next"}));
  EXPECT_EQ(stop, LineScanner::Stop::kEnd);
  EXPECT_EQ(scanAll(longest, &stop), std::vector<std::string>{longest});

  // One character more ends the scan: the line is not returned in part, and "next" is not reached.
  EXPECT_EQ(scanAll("first\n" + std::string(65536, 'a') + "\nnext\n", &stop), std::vector<std::string>{"first"});
  EXPECT_EQ(stop, LineScanner::Stop::kTooLong);
  EXPECT_TRUE(scanAll(std::string(65536, 'a'), &stop).empty());
  EXPECT_EQ(stop, LineScanner::Stop::kTooLong);
}

class RecordingReader : public orven::io::MemoryReader {
 public:
  using MemoryReader::MemoryReader;
  size_t Read(void* buf, size_t n, orven::Error& err) override {
    size_t got = MemoryReader::Read(buf, n, err);
    // Set only by a read that finds nothing left; having taken the last byte is not enough.
    if (got == 0) reachedEnd = true;
    return got;
  }
  bool reachedEnd = false;
};

TEST(Relay, KeepsTheLastTwentyLinesAndDrainsAfterAnOverlongOne) {
  std::string data;
  for (int i = 1; i <= 30; ++i) data += std::to_string(i) + "%\n";
  // The long line stops the line reading, so the 50% after it is neither kept nor reported, though
  // the bytes are still consumed.
  data += std::string(70000, 'x') + "\n50%\n";
  RecordingReader r(data);
  std::deque<std::string> kept;
  std::vector<int64_t> progress;
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  orven::upscaler::RelayToolOutput(r, kept, [&](int64_t p) { progress.push_back(p); }, sink);
  // Nothing else writes to this file, so the position equals the number of bytes echoed.
  long echoed = std::ftell(sink);
  std::fclose(sink);

  ASSERT_EQ(kept.size(), 20u);
  EXPECT_EQ(kept.front(), "11%");
  EXPECT_EQ(kept.back(), "30%");
  EXPECT_EQ(progress.size(), 30u);
  EXPECT_EQ(progress.back(), 30);
  EXPECT_TRUE(r.reachedEnd) << "the stream must be read to its end";
  EXPECT_EQ(echoed, static_cast<long>(30 * std::string("Upscaler Output: ").size() + (9 * 3 + 21 * 4)));
}

}  // namespace
}  // namespace tarvo_test
