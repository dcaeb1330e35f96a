#pragma once
// The application object: title, icon, its own zero-size window (the owner of the main
// form), the message loop and the error box.
#include <windows.h>

#include <string>
#include <vector>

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
    form = new T(Handle());
    forms_.push_back({form, [](void* p) { delete static_cast<T*>(p); }});
    if (!mainForm_) {
      form->SetMainForm(true);
      mainForm_ = form->Handle();
      mainShow_ = [](void* p) { static_cast<T*>(p)->Show(); };
      mainObject_ = form;
    }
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
  struct OwnedForm {
    void* object;
    void (*destroy)(void*);
  };
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  std::string title_;
  HICON icon_ = nullptr;
  HWND handle_ = nullptr;
  HWND mainForm_ = nullptr;
  void* mainObject_ = nullptr;
  void (*mainShow_)(void*) = nullptr;
  std::vector<OwnedForm> forms_;
};

extern TApplication* Application;
