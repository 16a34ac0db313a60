#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "errors/error.h"

namespace orven::io {

// A source of bytes read front to back.
class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to n bytes into buf. Returns how many were read; 0 with no error
  // means the end of the data. On failure returns 0 and sets err.
  virtual size_t Read(void* buf, size_t n, Error& err) = 0;
};

// Reads from bytes held elsewhere, which must outlive the reader.
class MemoryReader : public Reader {
 public:
  explicit MemoryReader(std::string_view data) : data_(data) {}
  size_t Read(void* buf, size_t n, Error&) override {
    size_t k = n < data_.size() ? n : data_.size();
    if (k > 0) std::memcpy(buf, data_.data(), k);
    data_.remove_prefix(k);
    return k;
  }

 private:
  std::string_view data_;
};

}  // namespace orven::io
