#pragma once
// Popup (context) menus: items with a caption and a click handler, shown where the user
// asked for them.
#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "vcl/classes.h"

namespace vcl {

class TMenuItem : public TObject {
public:
  TMenuItem(std::string caption, TNotifyEvent onClick)
      : caption_(std::move(caption)), onClick_(std::move(onClick)) {}
  // In the ANSI code page; "&" marks the access key.
  const std::string& Caption() const { return caption_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  // Runs the item's handler; its errors go on to the caller.
  void Click() {
    if (onClick_) onClick_(this);
  }

private:
  std::string caption_;
  TNotifyEvent onClick_;
  bool enabled_ = true;
};

class TPopupMenu : public TComponent {
public:
  const char* ClassName() const override { return "TPopupMenu"; }
  TMenuItem& Add(std::string caption, TNotifyEvent onClick);
  std::size_t Count() const { return items_.size(); }
  TMenuItem& Item(std::size_t index) { return *items_.at(index); }
  // Runs just before the menu shows, so that its items can follow the state of the moment.
  void SetOnPopup(TNotifyEvent handler) { onPopup_ = std::move(handler); }

  // Shows the menu with its top-left corner at the screen point, owned by owner, and runs the
  // chosen item's handler once the menu has closed (none when it was dismissed).
  void Popup(HWND owner, POINT screen);

private:
  std::vector<std::unique_ptr<TMenuItem>> items_;
  TNotifyEvent onPopup_;
};

}  // namespace vcl
