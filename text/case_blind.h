#pragma once
// Names and paths compare as the registry and the file system compare them: ordinal, case-blind
// (no locale, so "I" and "i" match in every language and nothing else is folded).
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace text {

// Below zero, zero or above zero, as a sort wants it.
inline int CompareCaseBlind(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) - CSTR_EQUAL;
}

inline bool IsAscii(std::wstring_view s) {
  return std::all_of(s.begin(), s.end(), [](wchar_t c) { return c < 0x80; });
}
inline wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - 32) : c; }

// Plain ASCII folds to upper case the same in every casing table: compared without a call.
inline bool SameCaseBlind(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  if (IsAscii(a) && IsAscii(b))
    return std::equal(a.begin(), a.end(), b.begin(), [](wchar_t p, wchar_t q) { return UpperAscii(p) == UpperAscii(q); });
  return a.empty() || CompareCaseBlind(a, b) == 0;
}
// A name as a .reg file holds it (UTF-16 units), against a wide one.
inline bool SameCaseBlind(std::u16string_view a, std::wstring_view b) {
  return SameCaseBlind(std::wstring_view(reinterpret_cast<const wchar_t*>(a.data()), a.size()), b);
}
inline bool SameCaseBlind(std::u16string_view a, std::u16string_view b) {
  return SameCaseBlind(a, std::wstring_view(reinterpret_cast<const wchar_t*>(b.data()), b.size()));
}

// Upper case as the registry folds names (invariant): a name's key in a map.
inline std::wstring UpperCaseBlind(std::wstring_view s) {
  if (s.empty()) return {};
  std::wstring out(s.size(), L'\0');
  if (IsAscii(s)) {
    std::transform(s.begin(), s.end(), out.begin(), UpperAscii);
    return out;
  }
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, s.data(), int(s.size()), out.data(),
                              int(out.size()), nullptr, nullptr, 0);
  if (n <= 0) return std::wstring(s);
  out.resize(std::size_t(n));
  return out;
}

}  // namespace text
