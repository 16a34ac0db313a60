#pragma once

#include <string>

#include "errors/error.h"
#include "io/reader.h"

namespace orven::upscaler {

// Splits a stream into lines at "\n", dropping a "\r" right before it; the last
// line may end without one. A line and its "\n" must fit in 64 KiB.
class LineScanner {
 public:
  static constexpr size_t kMaxBuffer = 64 * 1024;

  enum class Stop { kNone, kEnd, kReadError, kTooLong };

  explicit LineScanner(io::Reader& r) : r_(r) {}

  // Moves to the next line; false once the stream is over or cannot go on.
  bool Scan();
  const std::string& Text() const { return line_; }
  Stop stopReason() const { return stop_; }

 private:
  void takeLine(size_t end, size_t next);

  io::Reader& r_;
  std::string buf_;
  size_t start_ = 0;    // first unconsumed byte
  size_t searched_ = 0; // bytes from start_ known to hold no "\n"
  bool atEnd_ = false;
  Stop stop_ = Stop::kNone;
  bool readFailed_ = false;
  std::string line_;
};

}  // namespace orven::upscaler
