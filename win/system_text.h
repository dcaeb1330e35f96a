#pragma once
// The system's words for a Win32 status, as every program's messages give them.
#include <windows.h>

#include <string>

#include "text/decimal.h"

namespace win {

// FormatMessageW's text without its line end; "system error N" where the system has none.
inline std::wstring SystemText(unsigned long status) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                     FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                 nullptr, status, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason;
  if (n && text) reason.assign(text, n);
  if (text) LocalFree(text);
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
    reason.pop_back();
  if (reason.empty()) {
    reason = L"system error ";
    text::AppendDecimal(reason, status);
  }
  return reason;
}

}  // namespace win
