#pragma once
// The drop-down list's outer geometry: an optional flat bevel in the non-client area, and the
// heights of its field and its opened list steered to what the description asks for.
#include <windows.h>

namespace vcl {

class TComboFrame {
public:
  bool Flat() const { return flat_; }
  void SetFlat(bool flat) { flat_ = flat; }
  int DropDownCount() const { return dropDownCount_; }
  void SetDropDownCount(int count) { dropDownCount_ = count; }

  // The field's item height that makes an owner-drawn control height pixels high.
  int FieldHeight(int height) const;
  // The opened list: DropDownCount items of itemHeight, and its border.
  int ListHeight(int itemHeight) const;

  // After the control's own WM_NCCALCSIZE or WM_NCPAINT, with a flat bevel: makes room for
  // it, or draws it.
  void AfterNonClient(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) const;
  // Once the window exists: applies the bevel; with steerField (owner-drawn) makes the control
  // height pixels high and its opened list exactly ListHeight.
  void Fit(HWND hwnd, SIZE size, bool steerField, int itemHeight) const;

private:
  int BevelSize() const { return flat_ ? 1 : 0; }

  bool flat_ = false;
  int dropDownCount_ = 8;
};

}  // namespace vcl
