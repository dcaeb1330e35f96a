#pragma once
// Unsigned numbers in decimal digits, for messages in both programs.
//
// Digits by hand rather than std::to_wstring, which GCC 12's libstdc++ builds on the wide
// printf. Measured (MinSizeRel, stripped): std::to_wstring for telmora-cli's seven numbers
// made telmora-cli.exe 23 KB larger on x86_64 (384,000 bytes against 360,448) and 28 KB on
// i686 (444,928 against 416,256).
#include <string>
#include <type_traits>

namespace text {

// Any unsigned type, at its own width: a 64-bit division would cost the i686 window 512 bytes.
template <class Unsigned>
void AppendDecimal(std::wstring& out, Unsigned n) {
  static_assert(std::is_unsigned_v<Unsigned>);
  wchar_t digits[20], *p = digits + 20;
  do *--p = wchar_t(L'0' + n % 10); while (n /= 10);
  out.append(p, digits + 20);
}

template <class Unsigned>
std::wstring Decimal(Unsigned n) {
  std::wstring s;
  AppendDecimal(s, n);
  return s;
}

}  // namespace text
