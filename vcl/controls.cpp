#include "vcl/controls.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "vcl/errors.h"
#include "vcl/menus.h"
#include "vcl/startup_phases.h"

namespace vcl {

namespace {

// Never 1 or 2: IsDialogMessage sends IDOK and IDCANCEL for Enter and Escape. WM_COMMAND
// carries 16 bits of the id.
constexpr UINT kFirstId = 0x100, kLastId = 0xFFFF;

// The objects by control id, id kFirstId first; a destroyed control's id is taken again.
// At namespace scope: constant-initialized, so no guarded first-use construction (and no
// guard code linked). Every control lives inside WinMain, before this map is destroyed.
std::vector<TWinControl*> idMap;

std::vector<TWinControl*>& IdMap() { return idMap; }

UINT TakeId(TWinControl* control) {
  std::vector<TWinControl*>& map = IdMap();
  const auto free = std::find(map.begin(), map.end(), nullptr);
  if (free != map.end()) {
    *free = control;
    return kFirstId + UINT(free - map.begin());
  }
  if (map.size() > kLastId - kFirstId) throw std::runtime_error("Too many controls.");
  map.push_back(control);
  return kFirstId + UINT(map.size() - 1);
}

}  // namespace

// --- TControl ---------------------------------------------------------------

TControl::~TControl() {
  if (parent_) {
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

void TControl::SetParent(TWinControl* parent) {
  if (parent_) {
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  parent_ = parent;
  if (parent_) parent_->controls_.push_back(this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  InvalidateInParent();
  left_ = left, top_ = top, width_ = width, height_ = height;
  InvalidateInParent();
}

const TFont& TControl::Font() const {
  return parentFont_ && parent_ ? parent_->Font() : font_;
}

TFontCache* TControl::Fonts() const { return parent_ ? parent_->Fonts() : nullptr; }

HFONT TControl::FontHandle() const {
  TFontCache* fonts = Fonts();
  return fonts ? fonts->Get(Font()) : HFONT(GetStockObject(DEFAULT_GUI_FONT));
}

void TControl::ScaleBy(int m, int d) {
  left_ = MulDiv(left_, m, d);
  top_ = MulDiv(top_, m, d);
  width_ = MulDiv(width_, m, d);
  height_ = MulDiv(height_, m, d);
  if (!parentFont_) font_.height = MulDiv(font_.height, m, d);
}

bool TControl::SetProperty(std::string_view name, const TValue& v) {
  if (name == "Left") left_ = v.AsInt(name);
  else if (name == "Top") top_ = v.AsInt(name);
  else if (name == "Width") width_ = v.AsInt(name);
  else if (name == "Height") height_ = v.AsInt(name);
  else if (name == "Visible") visible_ = v.AsBool(name);
  else if (name == "ParentFont") parentFont_ = v.AsBool(name);
  else if (name.substr(0, 5) == "Font.") {
    if (!font_.SetProperty(name.substr(5), v)) return false;
    parentFont_ = false;
  } else {
    return false;
  }
  return true;
}

void TControl::InvalidateInParent() const {
  if (IsWindowed() || !parent_ || !parent_->Handle()) return;
  RECT r = BoundsRect();
  InvalidateRect(parent_->Handle(), &r, TRUE);
}

// --- TWinControl ------------------------------------------------------------

TWinControl::TWinControl() : id_(TakeId(this)) {}

TWinControl::~TWinControl() {
  if (hwnd_) DestroyWindow(hwnd_);  // its WM_NCDESTROY clears hwnd_
  IdMap()[id_ - kFirstId] = nullptr;
}

TWinControl* TWinControl::FromId(UINT id) {
  return id >= kFirstId && id - kFirstId < IdMap().size() ? IdMap()[id - kFirstId] : nullptr;
}

TColor TWinControl::Color() const {
  if (hasColor_ || !parent_) return color_;
  return parent_->Color();
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
  left_ = left, top_ = top, width_ = width, height_ = height;
  if (hwnd_) MoveWindow(hwnd_, left, top, width, height, TRUE);
}

bool TWinControl::SetProperty(std::string_view name, const TValue& v) {
  if (name == "TabOrder") {
    tabOrder_ = v.AsInt(name);
    if (tabOrder_ < 0) InvalidValue(name, "negative");
  } else if (name == "Color") {
    color_ = ColorFromValue(name, v);
    hasColor_ = true;
  } else if (name == "ParentColor") {
    hasColor_ = !v.AsBool(name);
  } else {
    return TControl::SetProperty(name, v);
  }
  return true;
}

void TWinControl::CreateParams(TCreateParams& p) {
  p.style = WS_CHILD | WS_CLIPSIBLINGS | (visible_ ? WS_VISIBLE : 0);
  p.parent = parent_ ? parent_->Handle() : nullptr;
  p.bounds = BoundsRect();
}

void TWinControl::CreateHandle() {
  if (hwnd_) return;
  TCreateParams p;
  CreateParams(p);
  const bool child = (p.style & WS_CHILD) != 0;
  HWND h = CreateWindowExA(p.exStyle, p.className, p.caption.c_str(), p.style, p.bounds.left,
                           p.bounds.top, p.bounds.right - p.bounds.left,
                           p.bounds.bottom - p.bounds.top, p.parent,
                           child ? reinterpret_cast<HMENU>(UINT_PTR(id_)) : nullptr,
                           GetModuleHandleA(nullptr), p.ownClass ? this : nullptr);
  if (!h) {
    const DWORD status = GetLastError();
    ThrowSystemError("Cannot create the window of " + Name(), status);
  }
  if (!p.ownClass) {
    [[maybe_unused]] const long long subclassed = TELMORA_PHASE_NOW();
    hwnd_ = h;
    SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    classProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BoundProc)));
    TELMORA_PHASE_ADD("subclassing", subclassed);
  }
  SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle()), FALSE);
  HandleCreated();
  TELMORA_PHASE(Name());
  for (TControl* c : controls_)
    if (c->IsWindowed()) static_cast<TWinControl*>(c)->CreateHandle();
  OrderByTabOrder();
}

void TWinControl::OrderByTabOrder() {
  std::vector<TWinControl*> wins;
  for (TControl* c : controls_)
    if (c->IsWindowed()) wins.push_back(static_cast<TWinControl*>(c));
  // A stable insertion sort (a handful of controls); those without a TabOrder follow.
  for (std::size_t i = 1; i < wins.size(); ++i)
    for (std::size_t j = i; j > 0 && unsigned(wins[j]->tabOrder_) < unsigned(wins[j - 1]->tabOrder_); --j)
      std::swap(wins[j], wins[j - 1]);
  // A new child goes below its siblings, so a description written in tab order needs no moves.
  HWND after = HWND_TOP;
  for (TWinControl* w : wins) {
    const HWND there = after == HWND_TOP ? GetWindow(hwnd_, GW_CHILD) : GetWindow(after, GW_HWNDNEXT);
    if (there != w->hwnd_) SetWindowPos(w->hwnd_, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = w->hwnd_;
  }
}

LRESULT TWinControl::WndProc(UINT msg, WPARAM wp, LPARAM lp) { return DefaultHandler(msg, wp, lp); }

LRESULT TWinControl::DefaultHandler(UINT msg, WPARAM wp, LPARAM lp) {
  return classProc_ ? CallWindowProcA(classProc_, hwnd_, msg, wp, lp)
                    : DefWindowProcA(hwnd_, msg, wp, lp);
}

POINT TWinControl::KeyboardPopupPoint() const {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return {r.left, r.bottom};
}

bool TWinControl::CommonMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const unsigned shift = (GetKeyState(VK_SHIFT) < 0 ? unsigned(ssShift) : 0u) |
                             (GetKeyState(VK_MENU) < 0 ? unsigned(ssAlt) : 0u) |
                             (GetKeyState(VK_CONTROL) < 0 ? unsigned(ssCtrl) : 0u);
      // Shift+F10 and the menu key ask for the menu; not every platform's default handling
      // turns them into WM_CONTEXTMENU, so they are turned here, and only here.
      if (popupMenu_ && ((wp == VK_F10 && shift == ssShift) || wp == VK_APPS)) {
        SendMessageA(hwnd_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd_), LPARAM(-1));
        return true;
      }
      if (!onKeyDown_) return false;
      unsigned short key = static_cast<unsigned short>(wp);
      // A handler that throws has the key counted as handled: the barrier answers for it.
      onKeyDown_(this, key, shift);
      return key == 0;
    }
    case WM_KEYUP:
      return popupMenu_ && wp == VK_APPS;  // its menu came with the key going down
    case WM_CONTEXTMENU: {
      if (!popupMenu_) return false;
      // (-1, -1): asked for with the keyboard, so there is no pointer position to use.
      POINT at{short(LOWORD(lp)), short(HIWORD(lp))};
      if (at.x == -1 && at.y == -1) at = KeyboardPopupPoint();
      popupMenu_->Popup(hwnd_, at);
      return true;
    }
    default:
      return false;
  }
}

// Every handler of a control runs below this barrier: an error is reported once, here, and
// the message counts as handled.
LRESULT TWinControl::SafeWndProc(UINT msg, WPARAM wp, LPARAM lp) noexcept {
  return Barrier(LRESULT(0), [&] { return CommonMessage(msg, wp, lp) ? 0 : WndProc(msg, wp, lp); });
}

// The procedure of our own classes' windows and of the standard controls we subclass.
LRESULT CALLBACK TWinControl::BoundProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {  // only a window of our own class is bound this early
    auto* created = static_cast<TWinControl*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    if (created) created->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<TWinControl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcA(hwnd, msg, wp, lp);
  const LRESULT r = self->SafeWndProc(msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    if (self->classProc_)
      SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(self->classProc_));
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
  }
  return r;
}

bool TWinControl::ContainerMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  switch (msg) {
    case WM_COMMAND: {
      result = 0;
      if (lp == 0) return true;  // Enter/Escape from the dialog manager, menus: press nothing
      TWinControl* c = FromId(LOWORD(wp));
      if (c && c->hwnd_ == reinterpret_cast<HWND>(lp)) c->CommandNotify(HIWORD(wp));
      return true;
    }
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      TWinControl* c = FromId(item->CtlID);
      result = c && c->DrawItem(*item);
      return result != 0;
    }
    case WM_MEASUREITEM: {  // also sent while the control is still being created
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      TWinControl* c = FromId(item->CtlID);
      result = c && c->MeasureItem(*item);
      return result != 0;
    }
    default:
      return false;
  }
}

void TWinControl::PaintControls(HDC dc, const RECT& area) {
  for (TControl* c : controls_) {
    if (c->IsWindowed() || !c->Visible()) continue;
    RECT r = c->BoundsRect(), x;
    if (!IntersectRect(&x, &r, &area)) continue;
    int saved = SaveDC(dc);
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    c->Paint(dc);
    RestoreDC(dc, saved);
  }
}

const char* TWinControl::OwnClass(const char* name, UINT classStyle, HCURSOR cursor) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  HINSTANCE inst = GetModuleHandleA(nullptr);
  if (GetClassInfoExA(inst, name, &wc)) return name;
  wc.cbSize = sizeof wc;
  wc.style = classStyle;
  wc.lpfnWndProc = &BoundProc;
  wc.hInstance = inst;
  wc.hCursor = cursor;
  wc.hbrBackground = nullptr;  // the object paints its own background
  wc.lpszClassName = name;
  if (!RegisterClassExA(&wc)) {
    const DWORD status = GetLastError();
    ThrowSystemError(std::string("Cannot register the window class ") + name, status);
  }
  return name;
}

}  // namespace vcl
