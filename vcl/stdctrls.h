#pragma once
// The standard controls: label, edit box, push button, group box, drop-down list.
#include <windows.h>

#include <string>

#include "vcl/autocomplete.h"
#include "vcl/combo_frame.h"
#include "vcl/combo_items.h"
#include "vcl/controls.h"
#include "vcl/strings.h"

namespace vcl {

// Text drawn by its parent; sizes itself to the text unless AutoSize is off.
class TLabel : public TControl {
public:
  // While one lives, the labels that size themselves measure on its one screen DC (a form's
  // labels at start-up) instead of taking one each.
  class Measuring {
  public:
    Measuring();
    ~Measuring();
    Measuring(const Measuring&) = delete;
    Measuring& operator=(const Measuring&) = delete;

  private:
    HDC dc_;
  };

  const char* ClassName() const override { return "TLabel"; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  bool AutoSize() const { return autoSize_; }
  bool WordWrap() const { return wordWrap_; }
  bool Transparent() const { return transparent_; }

  bool SetProperty(std::string_view name, const TValue& value) override;
  void Loaded() override { AdjustBounds(); }
  void Paint(HDC dc) override;

private:
  UINT TextFormat() const;
  void AdjustBounds();

  std::string caption_;
  bool autoSize_ = true, wordWrap_ = false, transparent_ = false;
};

class TEdit : public TWinControl {
public:
  const char* ClassName() const override { return "TEdit"; }
  std::string Text() const;
  void SetText(std::string_view text);
  bool SetProperty(std::string_view name, const TValue& value) override;

protected:
  void CreateParams(TCreateParams& p) override;
  void HandleCreated() override;

private:
  std::string text_;  // until the window exists
};

class TButton : public TWinControl {
public:
  const char* ClassName() const override { return "TButton"; }
  std::string Caption() const;
  // Runs OnClick. Its errors go on to the caller: in a window, to its procedure's barrier.
  void Click() {
    if (onClick_) onClick_(this);
  }
  bool SetProperty(std::string_view name, const TValue& value) override;
  bool SetEvent(std::string_view name, TNotifyEvent handler) override;

protected:
  void CreateParams(TCreateParams& p) override;
  void CommandNotify(WORD code) override;

private:
  std::string caption_;
  TNotifyEvent onClick_;
};

// A container of its own (a Win32 group box is a button and would swallow its
// children's notifications): draws the etched frame and caption and its labels.
class TGroupBox : public TWinControl {
public:
  const char* ClassName() const override { return "TGroupBox"; }
  bool AcceptsControls() const override { return true; }
  const std::string& Caption() const { return caption_; }
  bool SetProperty(std::string_view name, const TValue& value) override;

protected:
  void CreateParams(TCreateParams& p) override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  void PaintFrame(HDC dc, const RECT& area);
  std::string caption_;
};

class TComboBox;

// The combo box's items as a list of strings; filling it is one batch of messages.
class TComboBoxStrings final : public TStrings {
public:
  explicit TComboBoxStrings(TComboBox& combo) : combo_(combo) {}
  void Clear() override;
  void Add(std::string_view s) override;
  std::size_t Count() const override;
  std::string Get(std::size_t index) const override;
  void Reserve(std::size_t count) override;
  void BeginUpdate() override;
  void EndUpdate() override;

private:
  HWND Handle() const;
  TComboBox& combo_;
  int updates_ = 0;
};

// A drop-down list whose field cannot be typed into; typed letters pick by prefix. It draws
// its items (TComboItemPainter), steers its bevel and heights (TComboFrame) and turns typed
// bytes into picks (TTypeAhead) through three parts of its own.
class TComboBox : public TWinControl {
public:
  TComboBox() : items_(*this) {}
  const char* ClassName() const override { return "TComboBox"; }
  TStrings& Items() { return items_; }
  int ItemIndex() const;
  void SetItemIndex(int index);
  // The picked item's text; empty when none is picked.
  std::string Text() const;
  bool DroppedDown() const;
  void SetDroppedDown(bool dropped);
  const TAutoCompletePrefix& AutoComplete() const { return typeAhead_.Prefix(); }

  bool SetProperty(std::string_view name, const TValue& value) override;
  bool SetEvent(std::string_view name, TNotifyEvent handler) override;
  void ScaleBy(int m, int d) override;

protected:
  void CreateParams(TCreateParams& p) override;
  void HandleCreated() override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void CommandNotify(WORD code) override;
  bool DrawItem(DRAWITEMSTRUCT& item) override;
  bool MeasureItem(MEASUREITEMSTRUCT& item) override;

private:
  friend class TComboBoxStrings;
  void Change() {
    if (onChange_) onChange_(this);
  }
  void TypeAhead(unsigned char ch);

  TComboBoxStrings items_;
  TNotifyEvent onChange_;
  TComboItemPainter painter_;
  TComboFrame frame_;
  TTypeAhead typeAhead_;
  int lastIndex_ = -1;  // the pick OnChange last reported (or code last set)
};

}  // namespace vcl
