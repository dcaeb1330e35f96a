#pragma once
// The open-file dialog component: remembers the file and the filter last used. The dialog
// itself works in UTF-16, so the file picked is known exactly even where the ANSI code page
// cannot spell its path; the caller decides what to do with such a path.
#include <windows.h>

#include <string>
#include <string_view>

#include "vcl/classes.h"

namespace vcl {

class TOpenDialog : public TComponent {
public:
  const char* ClassName() const override { return "TOpenDialog"; }
  const std::string& Filter() const { return filter_; }
  void SetFilter(std::string filter) { filter_ = std::move(filter); }
  int FilterIndex() const { return filterIndex_; }
  // The file as picked.
  const std::wstring& FileNameW() const { return fileName_; }
  // The same in the ANSI code page; a character it lacks becomes its default character.
  std::string FileName() const;
  DWORD Flags() const;

  // Shows the dialog over owner; true with FileName set when the user picks a file.
  bool Execute(HWND owner);

  // "a|b|c|d" as the dialog wants it: "a\0b\0c\0d\0\0".
  static std::string FilterForDialog(const std::string& filter);

  bool SetProperty(std::string_view name, const TValue& value) override;

private:
  std::string filter_;
  std::string title_;
  int filterIndex_ = 1;
  std::wstring fileName_;
};

}  // namespace vcl
