#pragma once
// UTF-16 units as the registry and the wide calls hand them over: a surrogate may come
// without its partner, and every reader of such text meets it.
#include <cstddef>
#include <string>
#include <string_view>

namespace text {

constexpr bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// True when s[i] starts a surrogate pair, so that the character is two units long.
template <class C>
constexpr bool PairAt(std::basic_string_view<C> s, std::size_t i) {
  static_assert(sizeof(C) == 2, "UTF-16 units");
  return i + 1 < s.size() && IsHighSurrogate(s[i]) && IsLowSurrogate(s[i + 1]);
}

// The index of the first surrogate without its partner, or npos.
template <class C>
constexpr std::size_t FindUnpaired(std::basic_string_view<C> s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (PairAt(s, i)) ++i;
    else if (IsSurrogate(s[i])) return i;
  }
  return std::basic_string_view<C>::npos;
}

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t");
#endif

// The .reg reader's text for the wide calls and back: on Windows the same units, copied one by one.
inline std::wstring W(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }
inline std::u16string U(std::wstring_view s) { return std::u16string(s.begin(), s.end()); }

}  // namespace text
