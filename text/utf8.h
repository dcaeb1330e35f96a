#pragma once
// The one codec between UTF-16 and UTF-8, for every part of the program. Plain C++ with no
// Windows header (the .reg reader and writer build on any host).
//
// One rule for a surrogate without its partner: it becomes U+FFFD on the way to UTF-8. A
// caller that must not lose one (a .reg file in UTF-8) looks for it first with FindUnpaired.
// The way back is strict (no overlong forms, no surrogates, nothing past U+10FFFF): it
// refuses such input, or, for text that is only shown, puts U+FFFD for each bad byte.
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/utf16.h"

namespace text {

namespace detail {

template <class C>
void AppendUtf8(std::string& out, std::basic_string_view<C> s) {
  out.reserve(out.size() + s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = char32_t(s[i]);
    if (PairAt(s, i)) c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(s[++i]) - 0xDC00);
    else if (IsSurrogate(c)) c = 0xFFFD;
    if (c < 0x80) {
      out += char(c);
      continue;
    }
    if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
    } else {
      if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
      } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
      }
      out += char(0x80 | ((c >> 6) & 0x3F));
    }
    out += char(0x80 | (c & 0x3F));
  }
}

// The character at s[i] and its length in bytes; 0 bytes when it is not UTF-8.
inline std::size_t DecodeAt(std::string_view s, std::size_t i, char32_t& cp) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  std::size_t n;
  if (b < 0x80) { cp = b; n = 1; }
  else if (b >= 0xC2 && b <= 0xDF) { cp = b & 0x1F; n = 2; }
  else if (b >= 0xE0 && b <= 0xEF) { cp = b & 0x0F; n = 3; }
  else if (b >= 0xF0 && b <= 0xF4) { cp = b & 0x07; n = 4; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || IsSurrogate(cp)) return 0;
  return n;
}

template <class C>
std::optional<std::basic_string<C>> FromUtf8(std::string_view s, bool replace) {
  std::basic_string<C> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    std::size_t n = DecodeAt(s, i, cp);
    if (n == 0) {
      if (!replace) return std::nullopt;
      cp = 0xFFFD;
      n = 1;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += C(0xD800 + (cp >> 10));
      out += C(0xDC00 + (cp & 0x3FF));
    } else {
      out += C(cp);
    }
    i += n;
  }
  return out;
}

}  // namespace detail

inline void AppendUtf8(std::string& out, std::u16string_view s) { detail::AppendUtf8(out, s); }
inline std::string ToUtf8(std::u16string_view s) {
  std::string out;
  detail::AppendUtf8(out, s);
  return out;
}
// nullopt when s is not UTF-8.
inline std::optional<std::u16string> Utf16FromUtf8(std::string_view s) {
  return detail::FromUtf8<char16_t>(s, false);
}

#if WCHAR_MAX == 0xFFFF  // Windows: wchar_t is a UTF-16 unit
inline void AppendUtf8(std::string& out, std::wstring_view s) { detail::AppendUtf8(out, s); }
inline std::string ToUtf8(std::wstring_view s) {
  std::string out;
  detail::AppendUtf8(out, s);
  return out;
}
inline std::optional<std::wstring> WideFromUtf8(std::string_view s) { return detail::FromUtf8<wchar_t>(s, false); }
// For text that is only shown: a byte that is not UTF-8 becomes U+FFFD.
inline std::wstring WideFromUtf8Shown(std::string_view s) { return *detail::FromUtf8<wchar_t>(s, true); }
#endif

}  // namespace text
