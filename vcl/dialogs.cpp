#include "vcl/dialogs.h"

#include <commdlg.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace vcl {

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
  std::vector<char> file(32768, '\0');
  fileName_.copy(file.data(), file.size() - 1);
  const std::string filter = FilterForDialog(filter_);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = DWORD(filterIndex_);
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = DWORD(file.size());
  ofn.lpstrTitle = title_.empty() ? nullptr : title_.c_str();
  ofn.Flags = Flags();
  if (!GetOpenFileNameA(&ofn)) {
    DWORD error = CommDlgExtendedError();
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
