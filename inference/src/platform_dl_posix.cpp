#include "platform_dl.h"

#include <dlfcn.h>

namespace ncnn {
namespace dl {

void* open_library(const char* path, std::string* error)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library && error)
    {
        const char* reason = dlerror();
        *error = reason ? reason : path;
    }
    return library;
}

void* find_symbol(void* library, const char* name)
{
    return library ? dlsym(library, name) : 0;
}

void close_library(void* library)
{
    if (library)
        dlclose(library);
}

std::vector<std::string> vulkan_loader_names()
{
    // the versioned name is what the runtime package installs; the plain
    // name comes only with the development package
    return {"libvulkan.so.1", "libvulkan.so"};
}

} // namespace dl
} // namespace ncnn
