/*
 * Converts between the UTF-8 strings of the program and the UTF-16 strings of the Windows API, and
 * words Windows error codes as UTF-8 text.
 */
#pragma once

// Text conversions for the Windows files of this folder.
#ifdef _WIN32

#include <windows.h>

#include <string>

namespace orven::osutil::win32 {

inline std::wstring Widen(const std::string& s) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text never reaches it.
  if (s.empty()) return std::wstring();
  // The first call only measures, the second fills the buffer. The length is explicit, so no
  // terminator is counted in n.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

inline std::string Narrow(const std::wstring& w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// The system's text for an error code, without the trailing line end.
inline std::string SystemMessage(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring w = n && buf ? std::wstring(buf, n) : std::wstring();
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which the caller must
  // release with LocalFree.
  if (buf) LocalFree(buf);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ')) w.pop_back();
  // Reached when the system has no text for the code.
  if (w.empty()) return "Windows error " + std::to_string(code);
  return Narrow(w);
}

}  // namespace orven::osutil::win32

#endif
