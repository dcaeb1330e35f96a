// A handler that fails inside a window procedure: its error reaches the sink once, from that
// procedure's barrier, never unwinding through user32, and the window goes on working.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/dialogs.h"
#include "test_form.h"
#include "text/codepage.h"
#include "vcl/menus.h"
#include "vcl/stdctrls.h"
#include "win/system_text.h"
#include "window_support.h"

using namespace window_test;

namespace {

// A control without a window, painted by its parent, whose painting fails.
class TFailingPaint : public vcl::TControl {
public:
  const char* ClassName() const override { return "TFailingPaint"; }
  void Paint(HDC) override {
    ++paints;
    throw std::runtime_error("paint failed");
  }
  int paints = 0;
};

std::string NameOf(vcl::TObject* sender) { return static_cast<vcl::TComponent*>(sender)->Name(); }

class HandlerErrors : public ::testing::Test {
public:  // the cases' triggers reach in
  void SetUp() override {
    form = std::make_unique<TTestForm>(
        "object F: TTestForm\n  ClientWidth = 300\n  ClientHeight = 200\n"
        "  object A: TButton\n    Left = 8\n    Top = 8\n    Width = 60\n    Height = 22\n"
        "    OnClick = ClickFails\n  end\n"
        "  object G: TGroupBox\n    Left = 8\n    Top = 40\n    Width = 200\n    Height = 60\n"
        "    object B: TButton\n      Left = 8\n      Top = 20\n      Width = 60\n      Height = 22\n"
        "      OnClick = ClickFails\n    end\n  end\n"
        "  object C: TComboBox\n    Left = 8\n    Top = 110\n    Width = 200\n    Height = 22\n"
        "    Style = csOwnerDrawFixed\n    ItemHeight = 16\n    OnChange = ChangeFails\n  end\n"
        "end\n",
        std::map<std::string, vcl::TNotifyEvent>{
            {"ClickFails", [](vcl::TObject* s) { throw std::runtime_error("click failed: " + NameOf(s)); }},
            {"ChangeFails", [](vcl::TObject* s) { throw std::runtime_error("change failed: " + NameOf(s)); }}});
    combo = static_cast<vcl::TComboBox*>(form->FindComponent("C"));
    for (const char* s : {"alpha", "beta", "gamma"}) combo->Items().Add(s);
    combo->SetItemIndex(0);
    combo->SetOnKeyDown([](vcl::TObject* s, unsigned short&, unsigned) {
      throw std::runtime_error("key failed: " + NameOf(s));
    });
    menu.SetOnPopup([](vcl::TObject*) { throw std::runtime_error("menu failed"); });
    combo->SetPopupMenu(&menu);
    painter = std::make_unique<TFailingPaint>();
    painter->SetParent(form.get());
    painter->SetBounds(220, 8, 40, 20);
    form->Show();
    Pump();
    errors.Messages().clear();
    painter->paints = 0;
  }
  HWND Window(const char* name) const {
    return static_cast<vcl::TWinControl*>(form->FindComponent(name))->Handle();
  }

  ErrorCapture errors;
  vcl::TPopupMenu menu;
  std::unique_ptr<TTestForm> form;
  vcl::TComboBox* combo = nullptr;
  std::unique_ptr<TFailingPaint> painter;  // gone before the form it stands on
};

}  // namespace

TEST_F(HandlerErrors, AreReportedOnceEachTimeAndTheWindowGoesOn) {
  struct Case {
    const char* what;
    std::function<void(HandlerErrors&)> trigger;
    const char* message;
  };
  const Case cases[] = {
      {"a click", [](HandlerErrors& t) { SendMessageA(t.Window("A"), BM_CLICK, 0, 0); },
       "click failed: A"},
      {"a click inside a group box", [](HandlerErrors& t) { SendMessageA(t.Window("B"), BM_CLICK, 0, 0); },
       "click failed: B"},
      {"a key", [](HandlerErrors& t) { SendMessageA(t.Window("C"), WM_KEYDOWN, VK_DOWN, 1); },
       "key failed: C"},
      {"a backspace in the list", [](HandlerErrors& t) { SendMessageA(t.Window("C"), WM_CHAR, VK_BACK, 1); },
       "change failed: C"},
      {"a menu about to open",
       [](HandlerErrors& t) { SendMessageA(t.Window("C"), WM_CONTEXTMENU, WPARAM(t.Window("C")), LPARAM(-1)); },
       "menu failed"},
      {"a paint", [](HandlerErrors& t) {
         RECT r = t.painter->BoundsRect();
         InvalidateRect(t.form->Handle(), &r, TRUE);
         UpdateWindow(t.form->Handle());
       },
       "paint failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors.Messages().clear();
    c.trigger(*this);
    EXPECT_EQ(errors.Messages(), std::vector<std::string>{c.message});
    // The same again: the failure broke nothing that the next one goes through.
    c.trigger(*this);
    EXPECT_EQ(errors.Messages(), (std::vector<std::string>{c.message, c.message}));
    EXPECT_TRUE(IsWindow(form->Handle()));
    EXPECT_TRUE(IsWindowEnabled(form->Handle()));
  }
  EXPECT_EQ(painter->paints, 2);
}

TEST_F(HandlerErrors, AKeyWhoseHandlerFailsIsNotHandledAgainByTheControl) {
  SendMessageA(Window("C"), WM_KEYDOWN, VK_DOWN, 1);
  EXPECT_EQ(errors.Messages(), std::vector<std::string>{"key failed: C"});
  EXPECT_EQ(combo->ItemIndex(), 0) << "the arrow moved the pick after all";
}

TEST_F(HandlerErrors, APaintThatFailsStillValidatesTheWindow) {
  RECT r = painter->BoundsRect();
  InvalidateRect(form->Handle(), &r, TRUE);
  UpdateWindow(form->Handle());
  EXPECT_EQ(errors.Messages(), std::vector<std::string>{"paint failed"});
  // Otherwise WM_PAINT would come back at once, and the error with it, for ever.
  EXPECT_FALSE(GetUpdateRect(form->Handle(), nullptr, FALSE));
  Pump();
  EXPECT_EQ(painter->paints, 1);
}

// The message dialog's own loop dispatches the form's paint: the error stops at the form's
// barrier, inside that loop, and the dialog goes on until it is answered.
TEST_F(HandlerErrors, AFailureInsideAModalDialogsLoopStopsThereAndTheDialogGoesOn) {
  bool returned = false;
  const testing_support::WatchResult watch = testing_support::WatchDialog(
      [&] {
        ShowMessage("Wait");
        returned = true;
      },
      [&](HWND dialog) {
        RECT r = painter->BoundsRect();
        InvalidateRect(form->Handle(), &r, TRUE);
        // Painted (and failed) once the form has nothing left to paint; only then OK, which
        // the dialog's loop would otherwise take before the paint.
        EXPECT_TRUE(testing_support::WaitUntil([&] { return !GetUpdateRect(form->Handle(), nullptr, FALSE); }));
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
      });
  EXPECT_TRUE(watch.appeared);
  EXPECT_FALSE(watch.stillOpen);
  EXPECT_TRUE(returned);
  EXPECT_EQ(errors.Messages(), std::vector<std::string>{"paint failed"});
  EXPECT_EQ(painter->paints, 1);
  EXPECT_TRUE(IsWindowEnabled(form->Handle())) << "the dialog's modal state was not undone";
}

// A window the system refuses to make: the error names the control and gives the system's
// words for the status, in the ANSI code page.
namespace {

class TUnknownClass : public vcl::TWinControl {
public:
  const char* ClassName() const override { return "TUnknownClass"; }

protected:
  void CreateParams(TCreateParams& p) override {
    vcl::TWinControl::CreateParams(p);
    p.className = "TelmoraNoSuchClass";
    p.style = WS_POPUP;
  }
};

}  // namespace

TEST(WindowCreation, ARefusedWindowCarriesTheSystemsWordsForItsStatus) {
  TUnknownClass control;
  control.SetName("Lost");
  try {
    control.CreateHandle();
    ADD_FAILURE() << "a window of a class nobody registered was made";
  } catch (const std::runtime_error& e) {
    // Windows says ERROR_CANNOT_FIND_WND_CLASS, Wine ERROR_CLASS_DOES_NOT_EXIST.
    const std::string said = e.what(), prefix = "Cannot create the window of Lost: ";
    EXPECT_TRUE(said == prefix + codepage::Narrow(win::SystemText(ERROR_CANNOT_FIND_WND_CLASS), CP_ACP) ||
                said == prefix + codepage::Narrow(win::SystemText(ERROR_CLASS_DOES_NOT_EXIST), CP_ACP))
        << said;
  }
}
