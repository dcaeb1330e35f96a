/*
 * Builds a form and its components from a stored description, then runs the form as a top-level
 * window. Build is given a reader, binary or text, that turns the stored bytes into a tree of
 * object descriptions. The root's properties go to the form itself, and ReadChildren walks the
 * tree depth-first, making each child from a fixed class table, parenting controls and applying
 * properties and events. Controls are then scaled from the description's pixels per inch to the
 * screen's and given Loaded. After that the window is created, the derived form binds its fields,
 * and OnCreate runs last; components_ owns everything in creation order.
 */
#include "vcl/forms.h"

#include <algorithm>

#include "vcl/dialogs.h"
#include "vcl/dropfiles.h"
#include "vcl/extctrls.h"
#include "vcl/placement.h"
#include "vcl/form_binary.h"
#include "vcl/reader.h"
#include "vcl/startup_phases.h"
#include "vcl/stdctrls.h"
#include "win/unique.h"

namespace vcl {

namespace {

template <class T>
std::unique_ptr<TComponent> Make() {
  return std::make_unique<T>();
}

// Maps a description's class name to a new component by a linear search of a fixed table. An
// unknown name throws EReadError, which ReadChildren prefixes with the child's line.
std::unique_ptr<TComponent> CreateComponent(const std::string& className) {
  static const struct {
    const char* name;
    std::unique_ptr<TComponent> (*make)();
  } kClasses[] = {
      {"TLabel", &Make<TLabel>},       {"TImage", &Make<TImage>},
      {"TEdit", &Make<TEdit>},         {"TButton", &Make<TButton>},
      {"TGroupBox", &Make<TGroupBox>}, {"TComboBox", &Make<TComboBox>},
      {"TOpenDialog", &Make<TOpenDialog>},
  };
  for (const auto& c : kClasses)
    if (className == c.name) return c.make();
  throw EReadError("Class " + className + " not found");
}

// A binary description has no lines: its errors name the component and property only.
std::string At(int line) {
  // As wide as the binary reader's byte offsets, so that one number formatter serves both.
  return line > 0 ? "Form description, line " + std::to_string(std::size_t(line)) + ": " : "Form description: ";
}

}  // namespace

// Sets the inherited hasColor_ and parentFont_ flags for a top-level window; no window and no
// component exists yet.
TForm::TForm(HWND owner) : owner_(owner) { hasColor_ = true; parentFont_ = false; }

// Load runs in the body, after the delegating constructor has finished, so if it throws, the
// destructor still runs and frees the components made so far.
TForm::TForm(HWND owner, const char* resourceName) : TForm(owner) { Load(resourceName); }

TForm::~TForm() {
  closing_ = true;  // a form deleted with its window still up does not end the loop
  // DestroyWindow sends WM_DESTROY while closing_ is true, so not even a main form posts a quit
  // message from here; components then go last-made first.
  if (hwnd_) DestroyWindow(hwnd_);
  while (!components_.empty()) components_.pop_back();  // children before parents
}

// The base form knows no handler names, so any On... property in its description fails in
// ApplyProperties unless a derived form overrides this.
TNotifyEvent TForm::FindMethod(std::string_view) { return {}; }

// Exact-name linear search, nullptr when nothing matches; the form's own name is not in
// components_, so ReadChildren checks it separately.
TComponent* TForm::FindComponent(std::string_view name) const {
  for (const auto& c : components_)
    if (c->Name() == name) return c.get();
  return nullptr;
}

void TForm::MissingComponent(const char* name) {
  throw EReadError(std::string("Component ") + name + " missing from the form description");
}

// Reads the description from the executable's RCDATA resource of that name. A resource stays
// mapped as long as its module is loaded, so the view is passed on without copying. A failure at
// any step leaves bytes null and gives the one "not found" error.
void TForm::Load(const char* resourceName) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC res = FindResourceA(module, resourceName, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  HGLOBAL data = res ? LoadResource(module, res) : nullptr;
  const char* bytes = data ? static_cast<const char*>(LockResource(data)) : nullptr;
  if (!bytes) throw EReadError(std::string("Resource ") + resourceName + " not found");
  LoadFromBinary(std::string_view(bytes, SizeofResource(module, res)));
}

void TForm::LoadFromBinary(std::string_view bytes) { Build(ReadBinaryDescription, bytes); }

void TForm::LoadFromText(std::string_view description) { Build(ParseDescription, description); }

void TForm::ApplyProperties(TComponent& c, const TObjectDesc& desc) {
  for (const TPropertyDesc& p : desc.properties) {
    try {
      if (p.name.size() > 2 && p.name.compare(0, 2, "On") == 0 && p.value.kind == TValue::Kind::Ident) {
        // Probes with an empty handler first: false means the component has no such event, so that
        // error comes before any handler lookup.
        if (!c.SetEvent(p.name, {}))
          throw EReadError("Property " + desc.name + "." + p.name + " does not exist");
        TNotifyEvent handler = FindMethod(p.value.text);
        if (!handler)
          throw EReadError("Handler " + p.value.text + " for " + desc.name + "." + p.name +
                           " not found in " + ClassName());
        c.SetEvent(p.name, std::move(handler));
      } else if (!c.SetProperty(p.name, p.value)) {
        throw EReadError("Property " + desc.name + "." + p.name + " does not exist");
      }
    } catch (const EReadError& e) {
      throw EReadError(At(p.line) + e.what());
    }
  }
}

// Depth-first over the children. Each child is made, checked and parented inside the try, so those
// errors carry the child's line. It is then named and pushed onto components_ before its own
// properties and children are read, so FindComponent sees it when its descendants' names are
// checked.
void TForm::ReadChildren(TComponent& parent, const TObjectDesc& desc) {
  for (const TObjectDesc& child : desc.children) {
    std::unique_ptr<TComponent> made;
    try {
      // Names are unique across the whole form, the form's own name included; a second Button1
      // anywhere in the tree fails here.
      if (FindComponent(child.name) || child.name == Name())
        throw EReadError("A component named " + child.name + " already exists");
      made = CreateComponent(child.className);
      auto* container = dynamic_cast<TWinControl*>(&parent);
      // Only a TControl needs a container that accepts controls; a component that is not a control
      // is made under any parent without being parented.
      if (auto* control = dynamic_cast<TControl*>(made.get())) {
        if (!container || !container->AcceptsControls())
          throw EReadError(desc.name + " cannot hold the control " + child.name);
        control->SetParent(container);
      }
    } catch (const EReadError& e) {
      throw EReadError(At(child.line) + e.what());
    }
    made->SetName(child.name);
    TComponent& c = *made;
    // From here the form owns the component, so if its properties or a deeper child throw, it is
    // freed with the form.
    components_.push_back(std::move(made));
    ApplyProperties(c, child);
    ReadChildren(c, child);
  }
}

void TForm::Build(TObjectDesc (*read)(std::string_view), std::string_view stored) {
  TObjectDesc root;
  try {
    root = read(stored);
  } catch (const EReadError& e) {
    // The reader's message gets the "Form description, " prefix here; errors raised later carry
    // their own prefix from At.
    throw EReadError(std::string("Form description, ") + e.what());
  }
  TELMORA_PHASE("description read");
  // ClassName is virtual, so a derived form refuses a description saved for any other class.
  if (root.className != ClassName())
    throw EReadError(At(root.line) + "the description is of class " + root.className +
                     ", not " + ClassName());
  SetName(root.name);
  ApplyProperties(*this, root);
  ReadChildren(*this, root);
  TELMORA_PHASE("components made (pictures decoded)");

  // Positions, sizes and fonts are stored at 96 dpi (PixelsPerInch).
  const int screen = ScreenPixelsPerInch();
  // Scales only when the screen differs from the description's PixelsPerInch: at 144 dpi against
  // 96, a ClientWidth of 400 becomes 600, and every control's bounds grow the same way.
  if (screen != pixelsPerInch_) {
    ScaleBy(screen, pixelsPerInch_);
    for (const auto& c : components_)
      if (auto* control = dynamic_cast<TControl*>(c.get())) control->ScaleBy(screen, pixelsPerInch_);
  }
  {
    // Loaded runs for every control after scaling, while a TLabel::Measuring object lives; the
    // braces end that object's life before the window is created.
    const TLabel::Measuring measuring;
    for (const auto& c : components_)
      if (auto* control = dynamic_cast<TControl*>(c.get())) control->Loaded();
  }
  TELMORA_PHASE("scaled, labels sized, pictures resampled");
  CreateHandle();
  // The window exists before BindComponents, and BindComponents runs before OnCreate, so the
  // handler can use the derived form's fields.
  BindComponents();
  TELMORA_PHASE("tab order, components bound");
  DispatchEvent(onCreate_, this);
  TELMORA_PHASE("filling the list");
}

// Handles the form's own properties and passes any other name to TWinControl. A false answer there
// makes ApplyProperties report the property as missing.
bool TForm::SetProperty(std::string_view name, const TValue& v) {
  if (name == "Caption") caption_ = v.AsString(name);
  else if (name == "ClientWidth") clientWidth_ = v.AsInt(name);
  else if (name == "ClientHeight") clientHeight_ = v.AsInt(name);
  else if (name == "PixelsPerInch") {
    pixelsPerInch_ = v.AsInt(name);
    // Zero or a negative value is refused because pixelsPerInch_ becomes ScaleBy's divisor.
    if (pixelsPerInch_ <= 0) InvalidValue(name);
  } else if (name == "TextHeight") v.AsInt(name);  // derived from the font here
  else if (name == "OldCreateOrder") {
    if (v.AsBool(name)) throw EReadError("OldCreateOrder True is not supported");
  } else if (name == "Position") {
    // Only poDesigned is accepted; any other Position identifier is an invalid value.
    if (v.AsIdent(name) != "poDesigned") InvalidValue(name, v.text);
  } else if (name == "BorderStyle") {
    const std::string& s = v.AsIdent(name);
    if (s == "bsDialog") border_ = Border::Dialog;
    else if (s == "bsSingle") border_ = Border::Single;
    else if (s == "bsSizeable") border_ = Border::Sizeable;
    else if (s == "bsNone") border_ = Border::None;
    else InvalidValue(name, s);
  } else if (name == "BorderIcons") {
    // BorderIcons replaces the whole set: [biSystemMenu] alone turns minimize and maximize off,
    // and an empty set turns off all three.
    biSystemMenu_ = biMinimize_ = biMaximize_ = false;
    for (const std::string& s : v.AsSet(name)) {
      if (s == "biSystemMenu") biSystemMenu_ = true;
      else if (s == "biMinimize") biMinimize_ = true;
      else if (s == "biMaximize") biMaximize_ = true;
      else InvalidValue(name, s);
    }
  } else {
    return TWinControl::SetProperty(name, v);
  }
  return true;
}

bool TForm::SetEvent(std::string_view name, TNotifyEvent handler) {
  // OnCreate is the form's only event; any other name returns false, so ApplyProperties reports it
  // as missing.
  if (name != "OnCreate") return false;
  onCreate_ = std::move(handler);
  return true;
}

void TForm::ScaleBy(int m, int d) {
  // Its place, client area and font grow; CreateParams keeps it inside the work area.
  left_ = MulDiv(left_, m, d);
  top_ = MulDiv(top_, m, d);
  clientWidth_ = MulDiv(clientWidth_, m, d);
  clientHeight_ = MulDiv(clientHeight_, m, d);
  // Heights are negative for a pixel height and MulDiv keeps the sign: -12 at 144/96 becomes -18.
  font_.height = MulDiv(font_.height, m, d);
}

// The border style chooses the caption and frame bits. The outer rectangle is grown from the
// client size by AdjustWindowRectEx, then moved so that the point PlaceOnItsMonitor returns is its
// top left.
void TForm::CreateParams(TCreateParams& p) {
  p.className = OwnClass("TelmoraForm", CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW));
  p.ownClass = true;
  p.parent = owner_;
  p.caption = caption_;
  p.style = WS_CLIPCHILDREN;
  p.exStyle = WS_EX_CONTROLPARENT;
  const DWORD sysMenu = biSystemMenu_ ? WS_SYSMENU : 0;
  switch (border_) {
    case Border::Dialog:  // no minimize or maximize box, whatever BorderIcons say
      p.style |= WS_CAPTION | sysMenu;
      p.exStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
      break;
    case Border::Single:
      p.style |= WS_CAPTION | sysMenu;
      // Without a system menu the boxes are left out even when BorderIcons lists them.
      if (sysMenu && biMinimize_) p.style |= WS_MINIMIZEBOX;
      if (sysMenu && biMaximize_) p.style |= WS_MAXIMIZEBOX;
      break;
    case Border::Sizeable:
      p.style |= WS_CAPTION | WS_THICKFRAME | sysMenu;
      if (sysMenu && biMinimize_) p.style |= WS_MINIMIZEBOX;
      if (sysMenu && biMaximize_) p.style |= WS_MAXIMIZEBOX;
      break;
    case Border::None:
      // A popup has no caption and no frame, so BorderIcons has no effect.
      p.style |= WS_POPUP;
      break;
  }
  RECT r{0, 0, clientWidth_, clientHeight_};
  AdjustWindowRectEx(&r, p.style, FALSE, p.exStyle);
  p.bounds = {left_, top_, left_ + (r.right - r.left), top_ + (r.bottom - r.top)};
  const POINT at = PlaceOnItsMonitor(p.bounds);
  OffsetRect(&p.bounds, at.x - p.bounds.left, at.y - p.bounds.top);
  // This covers a handler set before the window exists; SetOnDropFiles switches the bit on a live
  // window.
  if (onDropFiles_) p.exStyle |= WS_EX_ACCEPTFILES;
}

void TForm::SetOnDropFiles(TDropFilesEvent handler) {
  onDropFiles_ = std::move(handler);
  // Before the window exists only the handler is stored, and CreateParams adds the style;
  // afterwards the bit is set or cleared directly.
  if (!hwnd_) return;
  const LONG_PTR ex = GetWindowLongPtrA(hwnd_, GWL_EXSTYLE);
  SetWindowLongPtrA(hwnd_, GWL_EXSTYLE, onDropFiles_ ? ex | WS_EX_ACCEPTFILES : ex & ~LONG_PTR(WS_EX_ACCEPTFILES));
}

// Takes its styles from the live window, so hwnd_ must exist. The result is the outer size for the
// scaled client area.
SIZE TForm::DesignedSize() const {
  RECT r{0, 0, clientWidth_, clientHeight_};
  AdjustWindowRectEx(&r, DWORD(GetWindowLongPtrA(hwnd_, GWL_STYLE)), FALSE, DWORD(GetWindowLongPtrA(hwnd_, GWL_EXSTYLE)));
  return {r.right - r.left, r.bottom - r.top};
}

void TForm::HandleCreated() {
  // Creation capped the size before the form could answer WM_GETMINMAXINFO.
  const SIZE size = DesignedSize();
  RECT now;
  GetWindowRect(hwnd_, &now);
  // Resizes only on a mismatch, and keeps the window's position, z-order and activation.
  if (now.right - now.left != size.cx || now.bottom - now.top != size.cy)
    SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Only the dialog border trims the system menu; the other borders keep the default one.
  if (border_ != Border::Dialog) return;
  // A dialog frame offers moving and closing only.
  if (HMENU menu = GetSystemMenu(hwnd_, FALSE)) {
    for (UINT cmd : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE}) DeleteMenu(menu, cmd, MF_BYCOMMAND);
  }
}

void TForm::Show() {
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  TELMORA_PHASE("show window");
  UpdateWindow(hwnd_);
  // Focuses a control only when no child of the form has the focus already.
  if (!IsChild(hwnd_, GetFocus())) FocusFirstControl();
}

// Returns focus to the control that had it at the last deactivation, if that window still exists
// and is still a child; otherwise it goes to the first tab stop, or nowhere when there is none.
void TForm::FocusFirstControl() {
  HWND target = lastFocus_ && IsWindow(lastFocus_) && IsChild(hwnd_, lastFocus_)
                    ? lastFocus_
                    : GetNextDlgTabItem(hwnd_, nullptr, FALSE);
  if (target) SetFocus(target);
}

LRESULT TForm::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result;
  // Container messages are handled first; when ContainerMessage returns true, result holds the
  // answer.
  if (ContainerMessage(msg, wp, lp, result)) return result;
  switch (msg) {
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd_, &r);
      // The brush is deleted when b goes out of scope; returning 1 tells Windows the background is
      // erased.
      const win::UniqueBrush b(CreateSolidBrush(ColorToRGB(Color())));
      FillRect(reinterpret_cast<HDC>(wp), &r, b.get());
      return 1;
    }
    case WM_PAINT: {
      const win::PaintDC paint(hwnd_);
      // Only the dirty rectangle is passed on, so controls outside it need not paint.
      PaintControls(paint.get(), paint.Dirty());
      return 0;
    }
    case WM_ACTIVATE:
      // Keep the focused control across deactivation, as a dialog does.
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) lastFocus_ = focus;
        return 0;
      }
      // A nonzero HIWORD means the window is minimized, so focus is restored only on an activation
      // that is not minimized.
      if (!HIWORD(wp)) FocusFirstControl();
      return 0;
    case WM_GETMINMAXINFO: {
      // The system caps a window at the screen's size; at a high DPI on a small screen that
      // would cut off the scaled layout, so a form keeps the size its description gives it.
      const SIZE size = DesignedSize();
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      // Only raises the limits, never lowers them: a form designed 1400 wide on a 1280-wide screen
      // can still be 1400 wide.
      info->ptMaxTrackSize.x = std::max(info->ptMaxTrackSize.x, size.cx);
      info->ptMaxTrackSize.y = std::max(info->ptMaxTrackSize.y, size.cy);
      return 0;
    }
    case WM_DROPFILES: {
      const std::vector<std::wstring> files = TakeDroppedFiles(reinterpret_cast<HDROP>(wp));
      // The files are taken from the drop whether or not there is a handler; the handler hears
      // only about a non-empty list.
      if (onDropFiles_ && !files.empty()) onDropFiles_(this, files);
      return 0;
    }
    case WM_CLOSE:
      // Closing destroys the window without asking anyone; the TForm object lives on until it is
      // deleted.
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      // Only the main form ends the loop, and not while its destructor is tearing the window down.
      if (main_ && !closing_) PostQuitMessage(0);
      return 0;
    default:
      return DefaultHandler(msg, wp, lp);
  }
}

}  // namespace vcl
