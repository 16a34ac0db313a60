#pragma once

#include <string>
#include <vector>

namespace orven::osutil {

// Lexical path handling with the system separator ("/" here, "\" on Windows).

// Joins the non-empty parts with one separator and cleans the result; "" when all are empty.
std::string JoinPath(const std::vector<std::string>& parts);

// Shortest equivalent path: repeated separators, "." elements and inner ".." removed.
std::string CleanPath(const std::string& path);

// Everything but the last element, cleaned ("." when there is no folder part).
std::string DirOf(const std::string& path);

// The last element, trailing separators removed ("." for an empty path).
std::string BaseOf(const std::string& path);

}  // namespace orven::osutil
