#include "vcl/dialogs.h"

#include <commdlg.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "text/codepage.h"
#include "win/system_library.h"

namespace vcl {

std::string TOpenDialog::FileName() const { return codepage::Narrow(fileName_, CP_ACP, WC_NO_BEST_FIT_CHARS); }


bool TOpenDialog::SetProperty(std::string_view name, const TValue& v) {
  if (name == "Filter") filter_ = v.AsString(name);
  else if (name == "FilterIndex") filterIndex_ = v.AsInt(name);
  else if (name == "Title") title_ = v.AsString(name);
  else return false;
  return true;
}

DWORD TOpenDialog::Flags() const { return OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING; }

std::string TOpenDialog::FilterForDialog(const std::string& filter) {
  if (filter.empty()) return std::string();
  std::string s = filter;
  for (char& c : s)
    if (c == '|') c = '\0';
  s.push_back('\0');
  s.push_back('\0');
  return s;
}

bool TOpenDialog::Execute(HWND owner) {
  // Room for long paths; the dialog reports a name that does not fit rather than cutting it.
  std::vector<wchar_t> file(32768, L'\0');
  fileName_.copy(file.data(), file.size() - 1);
  // Converted whole, NULs and all: a NUL is never half of a double-byte character.
  const std::wstring filter = codepage::Widen(FilterForDialog(filter_), CP_ACP), title = codepage::Widen(title_, CP_ACP);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = DWORD(filterIndex_);
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = DWORD(file.size());
  ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
  ofn.Flags = Flags();
  // comdlg32 brings the print spooler, and the printer system behind it, into the process:
  // it is loaded when a dialog first opens, not at start-up.
  auto* getOpenFileName = win::SystemFunction<decltype(GetOpenFileNameW)>("comdlg32.dll", "GetOpenFileNameW");
  auto* extendedError = win::SystemFunction<decltype(CommDlgExtendedError)>("comdlg32.dll", "CommDlgExtendedError");
  if (!getOpenFileName || !extendedError)
    throw std::runtime_error("The open-file dialog is not available.");
  if (!getOpenFileName(&ofn)) {
    DWORD error = extendedError();
    if (error == 0) return false;  // cancelled
    char text[80];
    std::snprintf(text, sizeof text, "The open-file dialog failed (error 0x%lX).",
                  static_cast<unsigned long>(error));
    throw std::runtime_error(text);
  }
  fileName_ = file.data();
  filterIndex_ = int(ofn.nFilterIndex);
  return true;
}

}  // namespace vcl
