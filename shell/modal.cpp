/*
 * While a box shows, keeps the thread's other top-level windows disabled. The constructor records
 * the active window, collects each visible enabled window except the owner, and disables them; the
 * destructor enables those that still exist and reactivates the recorded window, so the scope must
 * span exactly the box's call.
 */
#include "shell/modal.h"

#include "vcl/errors.h"

namespace shell {

ModalScope::ModalScope(HWND owner) : owner_(owner), previousActive_(GetActiveWindow()) {
  EnumThreadWindows(GetCurrentThreadId(), Collect, reinterpret_cast<LPARAM>(this));
  for (HWND hwnd : disabled_) EnableWindow(hwnd, FALSE);
}

BOOL CALLBACK ModalScope::Collect(HWND hwnd, LPARAM param) {
  return vcl::Barrier(FALSE, [&] {
    auto* self = reinterpret_cast<ModalScope*>(param);
    // Windows already disabled are not collected, so they stay disabled afterwards.
    if (hwnd != self->owner_ && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd))
      self->disabled_.push_back(hwnd);
    return TRUE;
  });
}

ModalScope::~ModalScope() {
  for (HWND hwnd : disabled_) {
    if (IsWindow(hwnd)) EnableWindow(hwnd, TRUE);
  }
  // Hand activation back to where the user was, not to the (invisible) owner.
  if (previousActive_ && IsWindow(previousActive_) && IsWindowEnabled(previousActive_) &&
      IsWindowVisible(previousActive_)) {
    SetActiveWindow(previousActive_);
  }
}

}  // namespace shell
