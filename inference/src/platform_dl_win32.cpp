/*
 * Loads and unloads libraries through the Win32 API, widening UTF-8 paths to UTF-16 first and
 * reporting a failed load as the path followed by the system's own text.
 */
#include "platform_dl.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ncnn {
namespace dl {

static std::wstring widen(const char* utf8)
{
    // The length -1 makes the count include the terminating zero: "abc" gives n = 4, and the final
    // resize cuts the string back to 3.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, 0, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &wide[0], n);
    wide.resize((size_t)n - 1);
    return wide;
}

static std::string last_error_text(const char* path)
{
    // Must come first, because later system calls may replace the thread's last error code.
    DWORD code = GetLastError();
    char* text = 0;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             0, code, 0, (LPSTR)&text, 0, 0);
    std::string message = std::string(path) + ": ";
    if (n && text)
    {
        // the system text ends in a line break
        while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
            n--;
        message.append(text, n);
    }
    else
    {
        message += "error " + std::to_string((unsigned long)code);
    }
    // The system allocated this buffer itself, so it goes back through LocalFree once its text has
    // been copied.
    if (text)
        LocalFree(text);
    return message;
}

void* open_library(const char* path, std::string* error)
{
    HMODULE library = LoadLibraryW(widen(path).c_str());
    if (!library && error)
        *error = last_error_text(path);
    return (void*)library;
}

void* find_symbol(void* library, const char* name)
{
    return library ? (void*)GetProcAddress((HMODULE)library, name) : 0;
}

void close_library(void* library)
{
    if (library)
        FreeLibrary((HMODULE)library);
}

std::vector<std::string> vulkan_loader_names()
{
    return {"vulkan-1.dll"};
}

} // namespace dl
} // namespace ncnn
