#pragma once
// Hex digits, read in either case and written in lower case.
#include <cstdint>
#include <string>

namespace text {

inline constexpr char kHexDigits[] = "0123456789abcdef";

// The digit's value, or -1 when c is no hex digit.
constexpr int HexValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return int(c - U'0');
  if (c >= U'a' && c <= U'f') return int(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return int(c - U'A' + 10);
  return -1;
}

// v in hex, lower case, without leading zeros but at least `width` digits.
inline std::string Hex(std::uint32_t v, std::size_t width = 1) {
  std::string s;
  do {
    s.insert(s.begin(), kHexDigits[v & 15]);
    v >>= 4;
  } while (v || s.size() < width);
  return s;
}

}  // namespace text
