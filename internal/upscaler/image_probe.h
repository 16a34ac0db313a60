#pragma once

#include "errors/error.h"
#include "io/reader.h"
#include "upscaler/types.h"

namespace orven::upscaler {

// Reads width and height from the header of a PNG, JPEG (baseline or
// progressive) or WebP (lossy, lossless, extended) stream, chosen by the first
// bytes. Reads only up to the frame header; the picture is never decoded.
// Fails with "image: unknown format" for anything else.
Expected<ImageSize> ProbeImageSize(io::Reader& r);

}  // namespace orven::upscaler
