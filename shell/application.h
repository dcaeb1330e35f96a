#pragma once
// The application object: title, icon, its own zero-size window (the owner of the main
// form), the message loop and the error box.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "vcl/forms.h"

class TApplication {
public:
  TApplication();  // sets Application; title from the module file name, MAINICON, own window
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void Initialize();

  // form = new T(Handle()); the first form created becomes the main form. The application
  // owns every form it creates.
  template <class T>
  void CreateForm(T*& form) {
    forms_.reserve(forms_.size() + 1);  // so that recording the form cannot throw
    std::unique_ptr<vcl::TForm> owned = std::make_unique<T>(Handle());
    form = static_cast<T*>(owned.get());
    if (!main_) {
      form->SetMainForm(true);
      main_ = form;
      mainForm_ = form->Handle();
    }
    forms_.push_back(std::move(owned));
  }

  // Shows the main form and processes messages until WM_QUIT.
  void Run();

  const std::string& Title() const { return title_; }
  HICON Icon() const { return icon_; }
  HWND Handle() const { return handle_; }
  HWND MainFormHandle() const { return mainForm_; }

  // The error box: the message with the full-stop rule, owned by the application's window
  // and modal over all its windows. Returns when the user has closed it.
  void ShowException(const std::string& message);

private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  std::string title_;
  HICON icon_ = nullptr;
  HWND handle_ = nullptr;
  vcl::TForm* main_ = nullptr;
  HWND mainForm_ = nullptr;  // its window, which may be gone before the object
  std::vector<std::unique_ptr<vcl::TForm>> forms_;  // destroyed last first
};

extern TApplication* Application;

namespace shell {
// The title from this program's file name, as the application object takes it (the caption
// of every box it shows).
std::string ModuleTitle();
}  // namespace shell
