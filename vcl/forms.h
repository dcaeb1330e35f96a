#pragma once
// A form: a top-level window built, with its components, from a stored description.
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/controls.h"

namespace vcl {

struct TObjectDesc;

// Files dropped onto a form, in the order dropped.
using TDropFilesEvent = std::function<void(TObject* sender, const std::vector<std::wstring>& files)>;

class TForm : public TWinControl {
public:
  // Builds the window (hidden) and its components from the module's RCDATA resource
  // resourceName, binds events by handler name, then runs OnCreate before returning.
  TForm(HWND owner, const char* resourceName);
  ~TForm() override;

  const char* ClassName() const override { return "TForm"; }
  HWND Handle() const { return hwnd_; }
  void Show();
  // A main form ends the message loop (exit code 0) when its window is destroyed.
  void SetMainForm(bool main) { main_ = main; }
  // With a handler the window accepts files dropped from the shell (as DragAcceptFiles).
  void SetOnDropFiles(TDropFilesEvent handler);

  const std::string& Caption() const { return caption_; }
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }
  TComponent* FindComponent(std::string_view name) const;
  // All components in creation order.
  std::vector<TComponent*> Components() const;

  bool AcceptsControls() const override { return true; }
  TFontCache* Fonts() const override { return &fonts_; }
  bool SetProperty(std::string_view name, const TValue& value) override;
  bool SetEvent(std::string_view name, TNotifyEvent handler) override;
  void ScaleBy(int m, int d) override;

protected:
  // Creates nothing: a derived form calls Load once its own members exist.
  explicit TForm(HWND owner);
  // The resource holds the description in binary form (vcl/form_binary.h), made at build time.
  void Load(const char* resourceName);
  void LoadFromBinary(std::string_view bytes);
  // The same from the description's text, as written by hand.
  void LoadFromText(std::string_view description);

  // The handler of that name, or an empty function when the form has none.
  virtual TNotifyEvent FindMethod(std::string_view name);
  // Points the derived form's fields at its components, before OnCreate runs.
  virtual void BindComponents() {}
  template <class T>
  void Bind(T*& field, const char* name) {
    field = dynamic_cast<T*>(FindComponent(name));
    if (!field) MissingComponent(name);
  }

  void CreateParams(TCreateParams& p) override;
  void HandleCreated() override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  // Bind's error, out of line: one copy, not one per component class bound.
  [[noreturn]] static void MissingComponent(const char* name);
  // Builds the window and its components from the description that read makes of stored.
  void Build(TObjectDesc (*read)(std::string_view), std::string_view stored);
  void ApplyProperties(TComponent& c, const TObjectDesc& desc);
  void ReadChildren(TComponent& parent, const TObjectDesc& desc);
  void FocusFirstControl();
  // The window's size for the client area the description gives it.
  SIZE DesignedSize() const;

  mutable TFontCache fonts_;  // outlives every window that uses its fonts
  std::vector<std::unique_ptr<TComponent>> components_;
  HWND owner_;
  HWND lastFocus_ = nullptr;
  bool main_ = false;
  bool closing_ = false;
  std::string caption_;
  int clientWidth_ = 0, clientHeight_ = 0;
  int pixelsPerInch_ = 96;
  enum class Border { Dialog, Single, Sizeable, None } border_ = Border::Sizeable;
  bool biSystemMenu_ = true, biMinimize_ = true, biMaximize_ = true;
  TNotifyEvent onCreate_;
  TDropFilesEvent onDropFiles_;
};

}  // namespace vcl
