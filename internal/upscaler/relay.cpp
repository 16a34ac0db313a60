/*
 * Reads the tool's output line by line, keeping, echoing and parsing each line in turn, and then
 * empties whatever the scanner left in the stream.
 */
#include "upscaler/relay.h"

#include "upscaler/line_scanner.h"
#include "upscaler/percent.h"

namespace orven::upscaler {

namespace {

void drain(io::Reader& stream) {
  char buf[16384];
  for (;;) {
    Error err;
    if (stream.Read(buf, sizeof buf, err) == 0) return;
  }
}

}  // namespace

void RelayToolOutput(io::Reader& stream, std::deque<std::string>& kept, const ProgressFn& onProgress,
                     std::FILE* out) {
  LineScanner scanner(stream);
  try {
    while (scanner.Scan()) {
      const std::string& line = scanner.Text();
      kept.push_back(line);
      if (kept.size() > kKeptLines) kept.pop_front();

      std::string echo = "Upscaler Output: " + line + "\n";
      std::fwrite(echo.data(), 1, echo.size(), out);
      std::fflush(out);

      if (std::optional<int64_t> pct = ParsePercent(line); pct && onProgress) onProgress(*pct);
    }
  } catch (...) {
    // A failing progress callback ends the relay, not the run.
  }
  // Besides an overlong line, this covers a callback that threw: the scanner then still reports
  // kNone, and the rest of the stream is read and dropped.
  if (scanner.stopReason() != LineScanner::Stop::kEnd) drain(stream);
}

}  // namespace orven::upscaler
