/*
 * Builds a Win32 popup menu afresh on each Popup from the owned items, numbering commands from 1
 * so that 0 can mean dismissed. The chosen item's handler runs only after the menu is destroyed.
 * Items are held by unique_ptr, so a reference from Add stays valid as the vector grows.
 */
#include "vcl/menus.h"

#include <stdexcept>

#include "win/unique.h"

namespace vcl {

TMenuItem& TPopupMenu::Add(std::string caption, TNotifyEvent onClick) {
  items_.push_back(std::make_unique<TMenuItem>(std::move(caption), std::move(onClick)));
  return *items_.back();
}

void TPopupMenu::Popup(HWND owner, POINT screen) {
  if (onPopup_) onPopup_(this);
  UINT chosen = 0;
  {
    const win::UniqueMenu menu(CreatePopupMenu());
    if (!menu) throw std::runtime_error("Cannot create the menu.");
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const UINT flags = MF_STRING | (items_[i]->Enabled() ? MF_ENABLED : MF_GRAYED);
      if (!AppendMenuA(menu.get(), flags, UINT_PTR(i + 1), items_[i]->Caption().c_str()))
        throw std::runtime_error("Cannot create the menu.");
    }
    // The command comes back here rather than as a WM_COMMAND, which the form ignores.
    chosen = UINT(TrackPopupMenu(
        menu.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
        screen.x, screen.y, 0, owner, nullptr));
  }
  // A return of 0 (dismissed) or an id outside the items runs nothing; id i + 1 maps back to item
  // i, which must still be enabled.
  if (chosen >= 1 && chosen <= items_.size() && items_[chosen - 1]->Enabled())
    items_[chosen - 1]->Click();
}

}  // namespace vcl
