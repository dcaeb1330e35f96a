#pragma once
// Text between UTF-16 and the ANSI code page (or another the caller names), for every part of the
// program: the store and telmora-cli are UTF-16, the window is not.
#include <windows.h>

#include <string>
#include <string_view>

namespace codepage {

inline std::wstring Widen(std::string_view s, UINT codePage) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(codePage, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(std::size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(codePage, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

// A character the code page lacks becomes a best fit (unless flags forbid it) or its
// default character.
inline std::string Narrow(std::wstring_view w, UINT codePage, DWORD flags = 0) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(codePage, flags, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(codePage, flags, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace codepage
