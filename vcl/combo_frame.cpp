#include "vcl/combo_frame.h"

#include "vcl/startup_phases.h"
#include "win/unique.h"

namespace vcl {

namespace {

// The combo box's own frame around its selection field: the field's item height is the
// control's height less this (and less the bevel).
constexpr int kFieldFrame = 6;

// The opened list's border, top and bottom together.
constexpr int kListBorder = 2;

// Setting the field's height moves the control's by an amount of its own; a few corrections
// reach the height asked for.
constexpr int kSteeringSteps = 4;

}  // namespace

int TComboFrame::FieldHeight(int height) const { return height - kFieldFrame - 2 * BevelSize(); }

int TComboFrame::ListHeight(int itemHeight) const { return dropDownCount_ * itemHeight + kListBorder; }

void TComboFrame::AfterNonClient(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) const {
  if (!flat_) return;
  if (msg == WM_NCCALCSIZE) {
    RECT* rc = wp ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : reinterpret_cast<RECT*>(lp);
    InflateRect(rc, -BevelSize(), -BevelSize());
  } else if (msg == WM_NCPAINT) {
    const win::WindowDC dc(hwnd, win::WindowDC::Whole);
    RECT w;
    GetWindowRect(hwnd, &w);
    OffsetRect(&w, -w.left, -w.top);
    if (dc) FrameRect(dc.get(), &w, GetSysColorBrush(COLOR_BTNSHADOW));
  }
}

void TComboFrame::Fit(HWND hwnd, SIZE size, bool steerField, int itemHeight) const {
  [[maybe_unused]] const long long start = TELMORA_PHASE_NOW();
  // The bevel's frame takes effect now that the subclass is in place.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  TELMORA_PHASE_ADD("combo box frame", start);
  if (!steerField) return TELMORA_PHASE_ADD("combo box fitting", start);
  // The combo sizes itself from its field; make the field fill exactly the height.
  // (What CB_GETITEMHEIGHT reports differs from what was set, so steer by the result.)
  int field = FieldHeight(size.cy);
  for (int step = 0; step < kSteeringSteps; ++step) {
    RECT r;
    GetWindowRect(hwnd, &r);
    const int off = size.cy - (r.bottom - r.top);
    if (off == 0 || field + off <= 0) break;
    field += off;
    SendMessageA(hwnd, CB_SETITEMHEIGHT, WPARAM(-1), field);
  }
  // The opened list shows DropDownCount items (and its border) exactly.
  RECT dropped, box;
  SendMessageA(hwnd, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  GetWindowRect(hwnd, &box);
  const int listHeight = dropped.bottom - dropped.top - (box.bottom - box.top);
  const int wanted = ListHeight(itemHeight);
  if (listHeight > 0 && listHeight != wanted)
    SetWindowPos(hwnd, nullptr, 0, 0, size.cx, dropped.bottom - dropped.top + wanted - listHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  TELMORA_PHASE_ADD("combo box fitting", start);
}

}  // namespace vcl
