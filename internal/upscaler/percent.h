#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orven::upscaler {

// The whole percentage a tool line reports, such as "45.67%" -> 45: white space
// trimmed, one trailing "%" dropped, then a decimal number read from the start
// (anything after it ignored) and truncated toward zero. Empty when the line
// holds no "%" or does not begin with a number.
std::optional<int64_t> ParsePercent(const std::string& line);

}  // namespace orven::upscaler
