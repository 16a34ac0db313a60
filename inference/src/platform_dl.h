// Loading shared libraries at run time, so that optional system libraries
// (the Vulkan loader) are looked for only when needed and their absence is
// an ordinary error rather than a failure to start.
#ifndef NCNN_PLATFORM_DL_H
#define NCNN_PLATFORM_DL_H

#include <string>
#include <vector>

namespace ncnn {
namespace dl {

// null on failure; *error then holds the system's reason
void* open_library(const char* path, std::string* error);

// null when the library has no such symbol
void* find_symbol(void* library, const char* name);

void close_library(void* library);

// file names of the system's Vulkan loader, in the order to try them
std::vector<std::string> vulkan_loader_names();

} // namespace dl
} // namespace ncnn

#endif // NCNN_PLATFORM_DL_H
