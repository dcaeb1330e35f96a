/*
 * Measures and paints a combo box's owner-drawn items; both methods return false when the list is
 * not owner-drawn, which tells the caller that the message was not handled here.
 */
#include "vcl/combo_items.h"

#include <algorithm>
#include <string>

#include "win/unique.h"

namespace vcl {

bool TComboItemPainter::Measure(MEASUREITEMSTRUCT& item, int fieldHeight) const {
  if (!ownerDrawn_) return false;
  // The field (itemID -1) fills the control's height inside the combo's own frame.
  item.itemHeight = UINT(item.itemID == UINT(-1) ? std::max(1, fieldHeight) : itemHeight_);
  return true;
}

bool TComboItemPainter::Draw(const DRAWITEMSTRUCT& d, const TStrings& items, HFONT font) const {
  if (!ownerDrawn_) return false;
  const bool selected = (d.itemState & ODS_SELECTED) != 0;
  FillRect(d.hDC, &d.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // The empty field (itemID -1) gets only its background and perhaps the focus rectangle.
  if (d.itemID != UINT(-1)) {
    const std::string text = items.Get(d.itemID);
    const win::Selected selectedFont(d.hDC, font);
    SetBkMode(d.hDC, TRANSPARENT);
    SetTextColor(d.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const RECT r = d.rcItem;
    ExtTextOutA(d.hDC, r.left + 2, r.top, ETO_CLIPPED, &r, text.c_str(), UINT(text.size()), nullptr);
  }
  // Windows sets ODS_NOFOCUSRECT while keyboard cues are hidden, so the focus rectangle appears
  // only after keyboard use.
  if ((d.itemState & ODS_FOCUS) && !(d.itemState & ODS_NOFOCUSRECT)) DrawFocusRect(d.hDC, &d.rcItem);
  return true;
}

}  // namespace vcl
