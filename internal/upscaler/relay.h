#pragma once

#include <cstdio>
#include <deque>
#include <string>

#include "io/reader.h"
#include "upscaler/types.h"

namespace orven::upscaler {

// How many of the tool's last lines go into a failure message.
constexpr size_t kKeptLines = 20;

// Relays the tool's error stream until it ends: each line is kept (the last
// kKeptLines), echoed on `out` as "Upscaler Output: <line>", and its
// percentage, if any, goes to `onProgress`. After a line too long to scan the
// rest of the stream is drained unread, so the tool never blocks on a full pipe.
void RelayToolOutput(io::Reader& stream, std::deque<std::string>& kept, const ProgressFn& onProgress,
                     std::FILE* out);

}  // namespace orven::upscaler
