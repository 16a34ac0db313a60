/*
 * Cuts lines out of one buffer, which is compacted and refilled when it holds no full line.
 */
#include "upscaler/line_scanner.h"

namespace orven::upscaler {

void LineScanner::takeLine(size_t end, size_t next) {
  line_.assign(buf_, start_, end - start_);
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  start_ = next;
  searched_ = 0;
}

bool LineScanner::Scan() {
  if (stop_ != Stop::kNone) return false;
  for (;;) {
    size_t nl = buf_.find('\n', start_ + searched_);
    if (nl != std::string::npos) {
      takeLine(nl, nl + 1);
      return true;
    }
    size_t pending = buf_.size() - start_;
    searched_ = pending;
    // Also guarantees that the read below has room for at least one byte.
    if (pending >= kMaxBuffer) {
      stop_ = Stop::kTooLong;
      return false;
    }
    if (atEnd_) {
      if (pending > 0) {
        takeLine(buf_.size(), buf_.size());
        return true;
      }
      stop_ = readFailed_ ? Stop::kReadError : Stop::kEnd;
      return false;
    }
    buf_.erase(0, start_);
    start_ = 0;
    size_t old = buf_.size();
    buf_.resize(kMaxBuffer);
    Error err;
    size_t got = r_.Read(&buf_[old], kMaxBuffer - old, err);
    buf_.resize(old + got);
    // Bytes already buffered are still handed out first: "a\nb" followed by a failure yields "a",
    // then "b", then kReadError.
    readFailed_ = static_cast<bool>(err);
    atEnd_ = readFailed_ || got == 0;
  }
}

}  // namespace orven::upscaler
