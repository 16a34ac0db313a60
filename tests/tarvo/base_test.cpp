// Plain-data helpers: integer and boolean syntax, quoting, paths, the Windows
// command line, exit status texts and error wrapping.
#include <gtest/gtest.h>

#include "errors/error.h"
#include "flag/flagset.h"
#include "osutil/paths.h"
#include "osutil/process.h"

namespace tarvo_test {
namespace {

using orven::flag::IntError;

// One row of the ParseInt table. The loop compares value only when error is kNone, so the 0 in the
// failing rows is filler and says nothing about what the parser leaves in its output.
struct IntCase {
  std::string text;
  IntError error;
  int64_t value;
};

TEST(ParseInt, AcceptsTheIntegerSyntaxOnly) {
  // The prefix picks the base, and a bare leading 0 means octal: "017" is 1*8 + 7 = 15, while "08"
  // is malformed. The limits are lopsided, as 9223372036854775808 fits only with a minus sign. In
  // the last row the digits already overflow, yet the trailing x makes it a syntax error, so bad
  // syntax outranks bad range.
  const IntCase cases[] = {
      {"4", IntError::kNone, 4},
      {"+4", IntError::kNone, 4},
      {"-1", IntError::kNone, -1},
      {"0", IntError::kNone, 0},
      {"0x1F", IntError::kNone, 31},
      {"0X1f", IntError::kNone, 31},
      {"0o17", IntError::kNone, 15},
      {"017", IntError::kNone, 15},
      {"0b101", IntError::kNone, 5},
      {"-0x10", IntError::kNone, -16},
      {"9223372036854775807", IntError::kNone, INT64_MAX},
      {"-9223372036854775808", IntError::kNone, INT64_MIN},
      {"9223372036854775808", IntError::kRange, 0},
      {"-9223372036854775809", IntError::kRange, 0},
      {"0x8000000000000000", IntError::kRange, 0},
      {"", IntError::kSyntax, 0},
      {"-", IntError::kSyntax, 0},
      {"0x", IntError::kSyntax, 0},
      {"08", IntError::kSyntax, 0},
      {"0b2", IntError::kSyntax, 0},
      {"1_000", IntError::kSyntax, 0},
      {" 4", IntError::kSyntax, 0},
      {"4.0", IntError::kSyntax, 0},
      {"99999999999999999999x", IntError::kSyntax, 0},
  };
  for (const IntCase& c : cases) {
    int64_t v = 0;
    EXPECT_EQ(orven::flag::ParseInt64(c.text, &v), c.error) << c.text;
    if (c.error == IntError::kNone) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(ParseBool, KnowsExactlyTheTwelveWords) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    // Starts at the opposite of the expected answer, so a parser that reports success without
    // storing anything fails here. The loop for the false words does the same.
    bool v = false;
    EXPECT_TRUE(orven::flag::ParseBool(yes, &v) && v) << yes;
  }
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) {
    bool v = true;
    EXPECT_TRUE(orven::flag::ParseBool(no, &v) && !v) << no;
  }
  // "tRUE" shows that the match is against fixed spellings, not a comparison that ignores case.
  for (const char* bad : {"", "yes", "tRUE", "2", "maybe"}) {
    bool v = false;
    EXPECT_FALSE(orven::flag::ParseBool(bad, &v)) << bad;
  }
}

TEST(Quote, EscapesLikeAQuotedString) {
  // Each pair holds the raw bytes and the full result with its outer quotes. A control byte
  // without a short escape becomes \x and two hex digits. U+00A0 is valid UTF-8, so it is escaped
  // as a code point, while a stray 0xFF is escaped as a byte.
  const std::pair<std::string, std::string> cases[] = {
      {"upscaled.png", "\"upscaled.png\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\n\r\a\b\f\v", "\"\\t\\n\\r\\a\\b\\f\\v\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},       // printable UTF-8 stays
      {"\xC2\xA0", "\"\\u00a0\""},              // no-break space is escaped
      {"\xFF", "\"\\xff\""},                    // not UTF-8
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(orven::flag::Quote(in), want) << in;
}

TEST(Paths, JoinAndCleanLexically) {
  using orven::osutil::JoinPath;
  EXPECT_EQ(JoinPath({"/home/u", ".orventarvo"}), "/home/u/.orventarvo");
  // Slashes at the seams collapse into one, and a leading slash on a later part does not restart
  // the path at the root.
  EXPECT_EQ(JoinPath({"/home/u/", "/.orventarvo/", "bin"}), "/home/u/.orventarvo/bin");
  // Empty parts are skipped. Joining them with a slash would turn this relative path into
  // "/.orventarvo".
  EXPECT_EQ(JoinPath({"", ".orventarvo"}), ".orventarvo");
  EXPECT_EQ(JoinPath({"models", "../x.onnx"}), "x.onnx");
  EXPECT_EQ(JoinPath({"models", ""}), "models");
  // With nothing to join the result stays empty, unlike CleanPath, which turns an empty path into
  // ".".
  EXPECT_EQ(JoinPath({"", ""}), "");

  using orven::osutil::CleanPath;
  EXPECT_EQ(CleanPath(""), ".");
  EXPECT_EQ(CleanPath("a//b/./c/.."), "a/b");
  // Nothing lies above the root, so the ".." is dropped. In a relative path a leading ".." has to
  // stay, as the next check shows.
  EXPECT_EQ(CleanPath("/../a"), "/a");
  EXPECT_EQ(CleanPath("../../a/"), "../../a");
  EXPECT_EQ(CleanPath("a/.."), ".");
  EXPECT_EQ(CleanPath("//"), "/");

  using orven::osutil::BaseOf;
  using orven::osutil::DirOf;
  EXPECT_EQ(DirOf("/h/.orventarvo/bin/tool"), "/h/.orventarvo/bin");
  EXPECT_EQ(DirOf("tool"), ".");
  EXPECT_EQ(DirOf("/tool"), "/");
  EXPECT_EQ(BaseOf("/h/bin/tool"), "tool");
  EXPECT_EQ(BaseOf("/h/bin/"), "bin");
  EXPECT_EQ(BaseOf("/"), "/");
  EXPECT_EQ(BaseOf(""), ".");
}

TEST(WindowsCommandLine, EveryArgumentSurvivesTheRunTimeSplit) {
  using orven::osutil::WindowsCommandLine;
  EXPECT_EQ(WindowsCommandLine({"C:\\Users\\me\\tool.exe", "-i", "in.png"}), "C:\\Users\\me\\tool.exe -i in.png");
  EXPECT_EQ(WindowsCommandLine({"C:\\Program Files\\t.exe", "my photo.png"}),
            "\"C:\\Program Files\\t.exe\" \"my photo.png\"");
  // An empty argument needs its quotes, or it would vanish when the line is split again.
  EXPECT_EQ(WindowsCommandLine({"t", ""}), "t \"\"");
  EXPECT_EQ(WindowsCommandLine({"t", "a\"b"}), "t \"a\\\"b\"");
  // Backslashes count only before a quote, the closing one included.
  EXPECT_EQ(WindowsCommandLine({"t", "C:\\dir\\"}), "t C:\\dir\\");
  // Quoted because of the space, so the last backslash now stands before the closing quote. It is
  // doubled, or it would escape that quote.
  EXPECT_EQ(WindowsCommandLine({"t", "C:\\my dir\\"}), "t \"C:\\my dir\\\\\"");
  // Two backslashes before a quote become 2*2 = 4, and one more escapes the quote itself, which
  // makes five.
  EXPECT_EQ(WindowsCommandLine({"t", "a\\\\\"b"}), "t \"a\\\\\\\\\\\"b\"");
  EXPECT_EQ(WindowsCommandLine({"t", "tab\there"}), "t \"tab\there\"");
}

TEST(ExitStatusText, DecimalOrCrashCodeInHex) {
  EXPECT_EQ(orven::osutil::ExitStatusText(1), "exit status 1");
  EXPECT_EQ(orven::osutil::ExitStatusText(255), "exit status 255");
  // The last decimal value: 65535 is 0xffff, and from 0x10000 on the status is written in hex.
  EXPECT_EQ(orven::osutil::ExitStatusText(65535), "exit status 65535");
  EXPECT_EQ(orven::osutil::ExitStatusText(65536), "exit status 0x10000");
  EXPECT_EQ(orven::osutil::ExitStatusText(0xC0000005u), "exit status 0xc0000005");
}

TEST(PrepareCommand, HidesTheWindowAndReplacesTheFlags) {
  orven::osutil::Cmd cmd(orven::osutil::Context::Background(), "tool", {});
  // Both fields start with values that must change. Merging the flags instead of replacing them
  // would give 0x08000010 and fail the last check.
  cmd.sysProcAttr = orven::osutil::SysProcAttr{false, 0x10};
  orven::osutil::PrepareCommand(cmd);
  // Stops the test here if the attributes are gone, since the next lines dereference them.
  ASSERT_TRUE(cmd.sysProcAttr);
  EXPECT_TRUE(cmd.sysProcAttr->hideWindow);
  EXPECT_EQ(cmd.sysProcAttr->creationFlags, 0x08000000u);
}

TEST(ErrorWrap, KeepsTheCauseReachable) {
  orven::Error cause = orven::Error::System("open x: no such file or directory", 2);
  orven::Error mid = orven::Error::Wrap("failed to open image: ", cause);
  // The third argument is a suffix, so the text of top is prefix, text of mid, suffix.
  orven::Error top = orven::Error::Wrap("upscale failed: ", mid, "\nengine output:\n");
  EXPECT_EQ(top.Text(), "upscale failed: failed to open image: open x: no such file or directory\nengine output:\n");
  EXPECT_TRUE(top.Is(cause));
  EXPECT_TRUE(top.Is(mid));
  EXPECT_FALSE(mid.Is(top));
  // Is compares identity along the chain, not wording. It also looks only inwards: mid does not
  // contain top.
  EXPECT_FALSE(top.Is(orven::Error("open x: no such file or directory"))) << "same text is not the same error";
  EXPECT_EQ(top.Unwrap().Text(), mid.Text());
  // The code was given to the innermost error only and is found through both wrappers.
  EXPECT_EQ(top.SystemCode(), 2);
  EXPECT_FALSE(orven::Error());
}

}  // namespace
}  // namespace tarvo_test
