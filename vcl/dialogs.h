#pragma once
// The open-file dialog component: remembers the file and the filter last used.
#include <windows.h>

#include <string>

#include "vcl/classes.h"

namespace vcl {

class TOpenDialog : public TComponent {
public:
  const char* ClassName() const override { return "TOpenDialog"; }
  const std::string& Filter() const { return filter_; }
  void SetFilter(std::string filter) { filter_ = std::move(filter); }
  int FilterIndex() const { return filterIndex_; }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string name) { fileName_ = std::move(name); }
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
  std::string fileName_;
};

}  // namespace vcl
