#pragma once
// Text between code pages, for the tests' own messages and command lines (written apart
// from the product's codec, which some of the tests check).
#include <windows.h>

#include <string>
#include <string_view>

namespace testing_support {

// 8-bit text in a code page (the ANSI one unless told) as UTF-16.
inline std::wstring Widen(std::string_view s, UINT codePage = CP_ACP) {
  std::wstring w(s.size(), L'\0');
  w.resize(std::size_t(MultiByteToWideChar(codePage, 0, s.data(), int(s.size()), w.data(), int(w.size()))));
  return w;
}

// UTF-16 as 8-bit text in a code page (UTF-8 unless told).
inline std::string Narrow(std::wstring_view w, UINT codePage = CP_UTF8) {
  const int n = WideCharToMultiByte(codePage, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n), '\0');
  WideCharToMultiByte(codePage, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace testing_support
