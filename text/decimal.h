#pragma once
// Unsigned numbers in decimal digits, for messages in both programs.
//
// Digits by hand rather than std::to_wstring, which GCC 12's libstdc++ builds on the wide
// printf: measured on x86_64 (MinSizeRel), telmora-cli.exe is 360,448 bytes with these and
// 384,000 with std::to_wstring for its seven numbers (23 KB, 6.5 % more).
#include <string>

namespace text {

inline void AppendDecimal(std::wstring& out, unsigned long long n) {
  wchar_t digits[20], *p = digits + 20;
  do *--p = wchar_t(L'0' + n % 10); while (n /= 10);
  out.append(p, digits + 20);
}

inline std::wstring Decimal(unsigned long long n) {
  std::wstring s;
  AppendDecimal(s, n);
  return s;
}

}  // namespace text
