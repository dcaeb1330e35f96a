#pragma once
// Makes a dialog modal over all of the application's windows, not only over its owner:
// disables the thread's other enabled top-level windows and gives them back afterwards.
#include <windows.h>

#include <vector>

namespace shell {

class ModalScope {
public:
  // owner is left alone: the dialog manager disables and re-enables it itself.
  explicit ModalScope(HWND owner);
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

private:
  static BOOL CALLBACK Collect(HWND hwnd, LPARAM self);

  HWND owner_;
  HWND previousActive_;
  std::vector<HWND> disabled_;
};

}  // namespace shell
