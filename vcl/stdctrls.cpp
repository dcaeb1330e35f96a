/*
 * Implements the standard controls on top of TControl and TWinControl. Each SetProperty takes its
 * own names from the form description and hands the rest to its base. CreateParams chooses the
 * window class, styles and initial text before the window exists. Once a handle exists, the text
 * getters read the live window; before that, they return the stored value. TLabel measures and
 * paints itself into a DC it is given. TGroupBox draws its own frame and caption. TComboBox keeps
 * its items only in its window, reached through TComboBoxStrings.
 */
#include "vcl/stdctrls.h"

#include <optional>
#include <stdexcept>

#include "vcl/startup_phases.h"
#include "win/unique.h"

namespace vcl {

namespace {

// A standard control's text as its window holds it now.
std::string WindowText(HWND hwnd) {
  // The buffer holds the reported length plus the terminator. It then shrinks to the count that
  // GetWindowTextA returns, which can be smaller.
  std::string s(std::size_t(GetWindowTextLengthA(hwnd)) + 1, '\0');
  s.resize(std::size_t(GetWindowTextA(hwnd, s.data(), int(s.size()))));
  return s;
}

// What CB_INITSTORAGE is told to reserve per item: a command name's bytes, about.
constexpr LPARAM kBytesPerItem = 24;

}  // namespace

// --- TLabel -------------------------------------------------------------------

bool TLabel::SetProperty(std::string_view name, const TValue& v) {
  // A name not handled here goes to TControl::SetProperty, and its result is returned. true means
  // the name was taken here.
  if (name == "Caption") caption_ = v.AsString(name);
  else if (name == "AutoSize") autoSize_ = v.AsBool(name);
  else if (name == "WordWrap") wordWrap_ = v.AsBool(name);
  else if (name == "Transparent") transparent_ = v.AsBool(name);
  else return TControl::SetProperty(name, v);
  return true;
}

namespace {
// Null while no Measuring is alive; AdjustBounds then takes a screen DC for each call on its own.
HDC measuringDC = nullptr;  // a TLabel::Measuring's, while it lives
}  // namespace

// A Measuring made while another is alive leaves dc_ null, so only the outermost one sets and
// later clears measuringDC. If GetDC fails, measuringDC stays null as well.
TLabel::Measuring::Measuring() : dc_(measuringDC ? nullptr : GetDC(nullptr)) {
  if (dc_) measuringDC = dc_;
}

TLabel::Measuring::~Measuring() {
  if (!dc_) return;
  measuringDC = nullptr;
  ReleaseDC(nullptr, dc_);
}

UINT TLabel::TextFormat() const { return DT_LEFT | DT_EXPANDTABS | (wordWrap_ ? DT_WORDBREAK : 0); }

// Invalidating both before and after the change repaints the old bounds and the new ones when
// AutoSize changes the label's size.
void TLabel::SetCaption(std::string caption) {
  InvalidateInParent();
  caption_ = std::move(caption);
  AdjustBounds();
  InvalidateInParent();
}

void TLabel::AdjustBounds() {
  if (!autoSize_) return;
  [[maybe_unused]] const long long start = TELMORA_PHASE_NOW();
  std::optional<win::WindowDC> own;
  // The shared DC is borrowed while a Measuring is open; otherwise a screen DC is held for this
  // call only.
  if (!measuringDC) own.emplace(nullptr);
  const HDC dc = measuringDC ? measuringDC : own->get();
  if (!dc) return;
  // With DT_CALCRECT, DrawTextA writes the text's extent into r. With WordWrap, the current width_
  // is the wrap width and stays as it is; otherwise the width follows the text.
  RECT r{0, 0, width_, 0};
  {
    const win::Selected font(dc, FontHandle());
    // An empty caption still keeps one line's height.
    const std::string& text = caption_.empty() ? std::string(" ") : caption_;
    DrawTextA(dc, text.c_str(), int(text.size()), &r, TextFormat() | DT_CALCRECT);
  }
  if (!wordWrap_) width_ = r.right;
  height_ = r.bottom;
  TELMORA_PHASE_ADD("label autosize", start);
}

void TLabel::Paint(HDC dc) {
  RECT r = BoundsRect();
  // A transparent label, or one without a parent, leaves the background as it is.
  if (!transparent_ && parent_) {
    const win::UniqueBrush b(CreateSolidBrush(ColorToRGB(parent_->Color())));
    FillRect(dc, &r, b.get());
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ColorToRGB(Font().color));
  const win::Selected font(dc, FontHandle());
  DrawTextA(dc, caption_.c_str(), int(caption_.size()), &r, TextFormat());
}

// --- TEdit --------------------------------------------------------------------

bool TEdit::SetProperty(std::string_view name, const TValue& v) {
  if (name == "Text") text_ = v.AsString(name);
  else return TWinControl::SetProperty(name, v);
  return true;
}

// The base fills bounds and common styles first. The edit then adds its class, tab stop,
// horizontal scrolling and sunken edge, and the stored text becomes the window's first text.
void TEdit::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.className = "EDIT";
  p.style |= WS_TABSTOP | ES_AUTOHSCROLL;
  p.exStyle |= WS_EX_CLIENTEDGE;
  p.caption = text_;
}

// No length limit of its own (the class default is about 30000 characters).
void TEdit::HandleCreated() { SendMessageA(hwnd_, EM_LIMITTEXT, 0, 0); }

// Typed text lives only in the window, so the window is read while it exists. Before that, the
// value comes from SetText or the description.
std::string TEdit::Text() const { return hwnd_ ? WindowText(hwnd_) : text_; }

void TEdit::SetText(std::string_view text) {
  text_.assign(text);
  // Without a window the text is only stored, and CreateParams hands it to the window when the
  // window is made.
  if (hwnd_ && !SetWindowTextA(hwnd_, text_.c_str()))
    throw std::runtime_error("Cannot set the text of " + Name() + ".");
}

// --- TButton ------------------------------------------------------------------

bool TButton::SetProperty(std::string_view name, const TValue& v) {
  if (name == "Caption") caption_ = v.AsString(name);
  else return TWinControl::SetProperty(name, v);
  return true;
}

bool TButton::SetEvent(std::string_view name, TNotifyEvent handler) {
  // Only OnClick is known here; false tells the caller that the event name does not belong to this
  // control.
  if (name != "OnClick") return false;
  onClick_ = std::move(handler);
  return true;
}

std::string TButton::Caption() const { return hwnd_ ? WindowText(hwnd_) : caption_; }

void TButton::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.className = "BUTTON";
  p.style |= WS_TABSTOP | BS_PUSHBUTTON;
  p.caption = caption_;
}

void TButton::CommandNotify(WORD code) {
  // Any other notification code from the button is ignored.
  if (code == BN_CLICKED) Click();
}

// --- TGroupBox ----------------------------------------------------------------

bool TGroupBox::SetProperty(std::string_view name, const TValue& v) {
  if (name == "Caption") caption_ = v.AsString(name);
  else return TWinControl::SetProperty(name, v);
  return true;
}

void TGroupBox::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  // A class of its own (ownClass is set), so WM_PAINT reaches the WndProc below and the frame and
  // caption are drawn there.
  p.className = OwnClass("TelmoraGroupBox", CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW));
  p.ownClass = true;
  // Child windows are clipped out, so the background fill in PaintFrame does not paint over them.
  p.style |= WS_CLIPCHILDREN;
  p.exStyle |= WS_EX_CONTROLPARENT;  // Tab walks into the box's controls
  p.caption = caption_;
}

void TGroupBox::PaintFrame(HDC dc, const RECT& area) {
  {
    // The brush lives only in this block and is freed before the frame is drawn. Only the dirty
    // area is filled.
    const win::UniqueBrush back(CreateSolidBrush(ColorToRGB(Color())));
    FillRect(dc, &area, back.get());
  }
  const win::Selected font(dc, FontHandle());
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  RECT frame;
  GetClientRect(hwnd_, &frame);
  // The etched line starts half a text line down, so it runs through the middle of the caption.
  frame.top += tm.tmHeight / 2;
  DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  if (!caption_.empty()) {
    // The caption sits 8 pixels in. DT_CALCRECT widens the rectangle to fit the text, which is
    // then drawn opaque in the box's colour, blanking the frame line behind it.
    RECT text{8, 0, 8, tm.tmHeight};
    DrawTextA(dc, caption_.c_str(), int(caption_.size()), &text, DT_SINGLELINE | DT_CALCRECT);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, ColorToRGB(Color()));
    SetTextColor(dc, ColorToRGB(Font().color));
    DrawTextA(dc, caption_.c_str(), int(caption_.size()), &text, DT_SINGLELINE);
  }
}

LRESULT TGroupBox::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result;
  // ContainerMessage is asked first; when it reports the message handled, its result is returned
  // as it is.
  if (ContainerMessage(msg, wp, lp, result)) return result;
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the background
    case WM_PAINT: {
      const win::PaintDC paint(hwnd_);  // ends the paint even when drawing throws
      PaintFrame(paint.get(), paint.Dirty());
      // The frame and background come first, so that the controls draw over them. Both are limited
      // to the dirty rectangle.
      PaintControls(paint.get(), paint.Dirty());
      return 0;
    }
    default:
      return DefaultHandler(msg, wp, lp);
  }
}

// --- TComboBox ----------------------------------------------------------------

HWND TComboBoxStrings::Handle() const {
  // The items exist only in the combo box window, so every access needs the handle; a call made
  // before the window exists is a logic_error.
  if (!combo_.Handle()) throw std::logic_error("The list " + combo_.Name() + " has no window.");
  return combo_.Handle();
}

void TComboBoxStrings::Clear() {
  SendMessageA(Handle(), CB_RESETCONTENT, 0, 0);
  // -1 matches the empty selection after a reset, so the next pick of any item counts as a change
  // in CommandNotify.
  combo_.lastIndex_ = -1;
}

void TComboBoxStrings::Add(std::string_view s) {
  const std::string item(s);
  // Called for its check alone: it throws when there is no window.
  Handle();
  // Straight to the control's own procedure: a long fill skips the message dispatch.
  LRESULT r = combo_.DefaultHandler(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  if (r == CB_ERR || r == CB_ERRSPACE)
    throw std::runtime_error("Not enough memory for the items of the list.");
}

std::size_t TComboBoxStrings::Count() const {
  LRESULT n = SendMessageA(Handle(), CB_GETCOUNT, 0, 0);
  // CB_ERR is negative and reads as zero items.
  return n > 0 ? std::size_t(n) : 0;
}

std::string TComboBoxStrings::Get(std::size_t index) const {
  HWND h = Handle();
  LRESULT len = SendMessageA(h, CB_GETLBTEXTLEN, index, 0);
  // CB_ERR here means the index lies beyond the list.
  if (len == CB_ERR) throw std::out_of_range("List index out of bounds.");
  std::string s(std::size_t(len) + 1, '\0');
  LRESULT got = SendMessageA(h, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(s.data()));
  // CB_GETLBTEXT returns the copied length without the terminator, so the extra byte is dropped;
  // an error gives an empty string.
  s.resize(got > 0 ? std::size_t(got) : 0);
  return s;
}

void TComboBoxStrings::Reserve(std::size_t count) {
  // For example, 1000 items reserve 24000 bytes of string storage along with the item slots.
  SendMessageA(Handle(), CB_INITSTORAGE, count, LPARAM(count) * kBytesPerItem);
}

// No throwing here: EndUpdate runs from destructors.
void TComboBoxStrings::BeginUpdate() {
  // Calls nest: only the first BeginUpdate turns redraw off. Without a window, the count still
  // moves.
  if (updates_++ == 0 && combo_.Handle()) SendMessageA(combo_.Handle(), WM_SETREDRAW, FALSE, 0);
}

void TComboBoxStrings::EndUpdate() {
  // Only the EndUpdate that brings the count back to zero turns redraw on. An unmatched call at
  // zero does nothing, so the counter cannot wrap.
  if (updates_ == 0 || --updates_ != 0 || !combo_.Handle()) return;
  SendMessageA(combo_.Handle(), WM_SETREDRAW, TRUE, 0);
  // Turning redraw back on does not repaint by itself, so the whole control is invalidated.
  InvalidateRect(combo_.Handle(), nullptr, TRUE);
}

bool TComboBox::SetProperty(std::string_view name, const TValue& v) {
  if (name == "Style") {
    const std::string& s = v.AsIdent(name);
    // Without a measuring handler every item is ItemHeight high: variable draws as fixed.
    if (s == "csOwnerDrawVariable" || s == "csOwnerDrawFixed") painter_.SetOwnerDrawn(true);
    else if (s == "csDropDownList") painter_.SetOwnerDrawn(false);
    else InvalidValue(name, s);
  } else if (name == "ItemHeight") {
    // ItemHeight must lie in 1..255; any other value is rejected through InvalidValue.
    const int height = v.AsInt(name);
    if (height < 1 || height > 255) InvalidValue(name, "out of range");
    painter_.SetItemHeight(height);
  } else if (name == "DropDownCount") {
    const int count = v.AsInt(name);
    if (count < 1) InvalidValue(name);
    frame_.SetDropDownCount(count);
  } else if (name == "BevelKind") {
    const std::string& s = v.AsIdent(name);
    if (s == "bkFlat") frame_.SetFlat(true);
    else if (s == "bkNone") frame_.SetFlat(false);
    else InvalidValue(name, s);
  } else {
    return TWinControl::SetProperty(name, v);
  }
  return true;
}

bool TComboBox::SetEvent(std::string_view name, TNotifyEvent handler) {
  if (name != "OnChange") return false;
  onChange_ = std::move(handler);
  return true;
}

void TComboBox::ScaleBy(int m, int d) {
  TWinControl::ScaleBy(m, d);
  painter_.ScaleBy(m, d);
}

void TComboBox::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.className = "COMBOBOX";
  // painter_.Style adds the owner-draw bits when an owner-drawn style was set.
  p.style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | painter_.Style();
  // The height given at creation is the field and the opened list together.
  p.bounds.bottom = p.bounds.top + height_ + frame_.ListHeight(painter_.ItemHeight());
}

void TComboBox::HandleCreated() {
  // The window was created with the list's height added, so Fit gets the designed field size, the
  // owner-draw flag and the item height to lay out the field.
  frame_.Fit(hwnd_, {width_, height_}, painter_.OwnerDrawn(), painter_.ItemHeight());
}

int TComboBox::ItemIndex() const {
  // Without a window this is -1. With one, CB_GETCURSEL gives CB_ERR (-1) when nothing is picked,
  // so -1 means no selection either way.
  return hwnd_ ? int(SendMessageA(hwnd_, CB_GETCURSEL, 0, 0)) : -1;
}

void TComboBox::SetItemIndex(int index) {
  if (hwnd_) SendMessageA(hwnd_, CB_SETCURSEL, WPARAM(index), 0);
  // lastIndex_ follows changes made in code too, so CommandNotify does not later report them as
  // the user's change. No Change runs here.
  lastIndex_ = ItemIndex();
}

std::string TComboBox::Text() const {
  int i = ItemIndex();
  return i < 0 ? std::string() : items_.Get(std::size_t(i));
}

bool TComboBox::DroppedDown() const {
  return hwnd_ && SendMessageA(hwnd_, CB_GETDROPPEDSTATE, 0, 0) != 0;
}

void TComboBox::SetDroppedDown(bool dropped) {
  if (hwnd_) SendMessageA(hwnd_, CB_SHOWDROPDOWN, dropped, 0);
}

void TComboBox::CommandNotify(WORD code) {
  // Wine also notifies an arrow key at either end of the list, which picks nothing new.
  if (code != CBN_SELCHANGE || ItemIndex() == lastIndex_) return;
  lastIndex_ = ItemIndex();
  Change();
}

bool TComboBox::MeasureItem(MEASUREITEMSTRUCT& item) {
  [[maybe_unused]] const long long start = TELMORA_PHASE_NOW();
  // The item height is worked out against the field's height, which frame_ derives from height_.
  const bool measured = painter_.Measure(item, frame_.FieldHeight(height_));
  TELMORA_PHASE_ADD("combo box measuring", start);
  return measured;
}

bool TComboBox::DrawItem(DRAWITEMSTRUCT& item) { return painter_.Draw(item, items_, FontHandle()); }

void TComboBox::TypeAhead(unsigned char ch) {
  bool changed = false;
  // typeAhead_ gathers typed bytes into a prefix, using the tick count, and calls back. The
  // callback returns false when no item starts with that prefix. A start of -1 makes CB_FINDSTRING
  // search the whole list from the top.
  typeAhead_.Byte(ch, GetTickCount(), [&](const std::string& prefix) {
    LRESULT i = SendMessageA(hwnd_, CB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(prefix.c_str()));
    if (i == CB_ERR) return false;
    if (int(i) != ItemIndex()) {
      SetItemIndex(int(i));
      changed = true;
    }
    return true;
  });
  // Change runs once after the search, and only when the selection moved.
  if (changed) Change();
}

LRESULT TComboBox::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CHAR:
      if (wp == VK_BACK) {
        typeAhead_.Backspace(GetTickCount());
        Change();  // the picked item stays; the handler reloads it
        return 0;
      }
      // Printable bytes 0x20..0xFF, except DEL, go to this control's own type-ahead and are
      // consumed, so the default handler never sees them.
      if (wp >= 0x20 && wp <= 0xFF && wp != 0x7F) {
        TypeAhead((unsigned char)wp);
        return 0;
      }
      break;
    case WM_NCCALCSIZE:
    case WM_NCPAINT: {
      // The default handler computes and paints the standard non-client area first; frame_ then
      // works on the result.
      const LRESULT r = DefaultHandler(msg, wp, lp);
      frame_.AfterNonClient(hwnd_, msg, wp, lp);
      return r;
    }
    default:
      break;
  }
  return DefaultHandler(msg, wp, lp);
}

}  // namespace vcl
