#pragma once
// Visual components: controls without a window of their own, painted by their parent
// in creation order, and controls with a window.
#include <windows.h>

#include <vector>

#include "vcl/classes.h"
#include "vcl/graphics.h"

namespace vcl {

class TWinControl;
class TPopupMenu;

class TControl : public TComponent {
public:
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  // Adds the control to the end of parent's controls (creation order).
  void SetParent(TWinControl* parent);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  RECT BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  virtual void SetBounds(int left, int top, int width, int height);
  bool Visible() const { return visible_; }

  // The font this control draws with: its own, or its parent's while ParentFont holds.
  const TFont& Font() const;
  HFONT FontHandle() const;
  virtual TFontCache* Fonts() const;

  virtual bool IsWindowed() const { return false; }
  // Scales position, size and own font from the description's resolution to the screen's.
  virtual void ScaleBy(int multiplier, int divider);
  // Runs once all properties are read and scaled, before any window is created.
  virtual void Loaded() {}
  // Controls without a window draw themselves here, into their parent's client area.
  virtual void Paint(HDC) {}

  bool SetProperty(std::string_view name, const TValue& value) override;

protected:
  // Repaints this control's area of the parent (controls without a window).
  void InvalidateInParent() const;

  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool parentFont_ = true;
  TFont font_;
  TWinControl* parent_ = nullptr;
};

class TWinControl : public TControl {
public:
  TWinControl();
  ~TWinControl() override;

  HWND Handle() const { return hwnd_; }
  int TabOrder() const { return tabOrder_; }
  TColor Color() const;
  const std::vector<TControl*>& Controls() const { return controls_; }
  virtual bool AcceptsControls() const { return false; }
  bool IsWindowed() const override { return true; }
  void SetBounds(int left, int top, int width, int height) override;

  // Creates the window, then the windows of its controls, ordered by TabOrder.
  virtual void CreateHandle();

  bool SetProperty(std::string_view name, const TValue& value) override;

  // The object behind a control id (notifications carry ids); nullptr if none.
  static TWinControl* FromId(UINT id);

  // The menu the control offers on a right click, Shift+F10 or the menu key; not owned.
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* menu) { popupMenu_ = menu; }
  // Where a menu asked for with the keyboard shows: below the control's left edge.
  POINT KeyboardPopupPoint() const;
  void SetOnKeyDown(TKeyEvent handler) { onKeyDown_ = std::move(handler); }

protected:
  struct TCreateParams {
    const char* className = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string caption;
    bool ownClass = false;  // our own window class: bound through lpCreateParams
    HWND parent = nullptr;
    RECT bounds{};
  };
  virtual void CreateParams(TCreateParams& params);
  // After the window exists (font set, subclass installed).
  virtual void HandleCreated() {}

  // One message for this control; DefaultHandler passes it on to the window's class.
  virtual LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT DefaultHandler(UINT msg, WPARAM wp, LPARAM lp);

  // Notifications of this control, reflected by its parent.
  virtual void CommandNotify(WORD code) { (void)code; }
  virtual bool DrawItem(DRAWITEMSTRUCT& item) { (void)item; return false; }
  virtual bool MeasureItem(MEASUREITEMSTRUCT& item) { (void)item; return false; }

  // For containers: passes children's notifications to their objects and paints the
  // children without windows. Returns true when msg was handled.
  bool ContainerMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
  void PaintControls(HDC dc, const RECT& area);
  // Registers one of our own window classes (once).
  static const char* OwnClass(const char* name, UINT classStyle, HCURSOR cursor);

  HWND hwnd_ = nullptr;
  int tabOrder_ = -1;
  bool hasColor_ = false;  // ParentColor otherwise
  TColor color_ = clBtnFace;

private:
  friend class TControl;
  static LRESULT CALLBACK BoundProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT SafeWndProc(UINT msg, WPARAM wp, LPARAM lp) noexcept;
  // What every control does alike, before its own handling: true when msg was handled.
  bool CommonMessage(UINT msg, WPARAM wp, LPARAM lp);
  void OrderByTabOrder();

  UINT id_;
  WNDPROC classProc_ = nullptr;  // the standard control's own procedure when subclassed
  std::vector<TControl*> controls_;
  TPopupMenu* popupMenu_ = nullptr;
  TKeyEvent onKeyDown_;
};

}  // namespace vcl
