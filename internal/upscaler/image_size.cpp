#include <algorithm>
#include <cstring>

#include "osutil/files.h"
#include "upscaler/image_probe.h"
#include "upscaler/service.h"

namespace orven::upscaler {

namespace {

// Reads the file in small chunks, so that probing stops after the header.
class BufferedFileReader : public io::Reader {
 public:
  explicit BufferedFileReader(osutil::File& f) : f_(f) {}
  size_t Read(void* buf, size_t n, Error& err) override {
    if (pos_ == len_) {
      pos_ = 0;
      len_ = f_.Read(chunk_, sizeof chunk_, err);
      if (len_ == 0) return 0;
    }
    size_t k = std::min(n, len_ - pos_);
    std::memcpy(buf, chunk_ + pos_, k);
    pos_ += k;
    return k;
  }

 private:
  osutil::File& f_;
  char chunk_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
};

}  // namespace

Expected<ImageSize> Service::getImageSize(const std::string& path) const {
  Expected<osutil::File> file = osutil::File::Open(path);
  if (!file.ok()) return Error::Wrap("failed to open image: ", file.error());
  BufferedFileReader reader(file.value());
  Expected<ImageSize> size = ProbeImageSize(reader);
  if (!size.ok()) return Error::Wrap("failed to decode image config: ", size.error());
  return size;  // the file closes when it goes out of scope
}

}  // namespace orven::upscaler
