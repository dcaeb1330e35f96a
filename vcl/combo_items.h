#pragma once
// The drop-down list's items when it draws them itself: every item ItemHeight high, so the
// fixed owner-drawn style serves (it also stays fast under Wine), the picked one highlighted.
#include <windows.h>

#include "vcl/strings.h"

namespace vcl {

class TComboItemPainter {
public:
  bool OwnerDrawn() const { return ownerDrawn_; }
  void SetOwnerDrawn(bool ownerDrawn) { ownerDrawn_ = ownerDrawn; }
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int height) { itemHeight_ = height; }
  void ScaleBy(int m, int d) { itemHeight_ = MulDiv(itemHeight_, m, d); }
  // The combo box styles it needs.
  DWORD Style() const { return ownerDrawn_ ? CBS_OWNERDRAWFIXED | CBS_HASSTRINGS : 0; }

  // WM_MEASUREITEM; fieldHeight for the selection field. False when the list is not owner-drawn.
  bool Measure(MEASUREITEMSTRUCT& item, int fieldHeight) const;
  // WM_DRAWITEM of one of items (or of the empty field) in font.
  bool Draw(const DRAWITEMSTRUCT& item, const TStrings& items, HFONT font) const;

private:
  bool ownerDrawn_ = false;
  int itemHeight_ = 16;
};

}  // namespace vcl
