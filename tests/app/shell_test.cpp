// The application object and the two dialogs, in-process: a second thread finds each
// dialog as the user would see it, reads it back and closes it with the keyboard.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "shell/application.h"
#include "shell/dialogs.h"
#include "tests/support/dialogs.h"
#include "text/codepage.h"
#include "vcl/errors.h"
#include "win/system_text.h"

using namespace testing_support;

namespace {

constexpr UINT kRaise = WM_APP + 10;  // the form's handler fails
constexpr UINT kPing = WM_APP + 11;   // the form is still served by the loop
constexpr UINT kNoteFocus = WM_APP + 12;
constexpr int kFirstControl = 100, kSecondControl = 101;  // a button, an edit box

// Stands in for the main form: a form (the application owns it as one) with a window of its
// own making, whose procedure records what reaches it.
class FakeForm : public vcl::TForm {
public:
  explicit FakeForm(HWND owner) : vcl::TForm(owner) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TelmoraTestForm";
    RegisterClassA(&wc);
    hwnd_ = CreateWindowExA(0, wc.lpszClassName, "Form", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                            100, 100, 300, 200, owner, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    CreateWindowExA(0, "BUTTON", "b", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 10, 10,
                    70, 25, hwnd_, reinterpret_cast<HMENU>(INT_PTR(kFirstControl)), wc.hInstance,
                    nullptr);
    CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 90, 10, 100,
                    21, hwnd_, reinterpret_cast<HMENU>(INT_PTR(kSecondControl)), wc.hInstance,
                    nullptr);
  }
  ~FakeForm() override {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
  void SetMainForm(bool main) { main_ = main; }

  int raised = 0;
  int pings = 0;
  int focusedId = 0;     // the control that had the focus at kNoteFocus
  int okCommands = 0;    // WM_COMMAND IDOK, which the dialog manager sends for Enter

private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<FakeForm*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (msg) {
      case kRaise:
        ++self->raised;
        // The way every handler's error reaches the box.
        return vcl::Barrier(LRESULT(0), []() -> LRESULT { throw std::runtime_error("The handler failed"); });
      case kPing:
        ++self->pings;
        return 0;
      case kNoteFocus:
        self->focusedId = GetDlgCtrlID(GetFocus());
        return 0;
      case WM_COMMAND:
        if (LOWORD(wp) == IDOK) ++self->okCommands;
        return 0;
      case WM_DESTROY:
        if (self && self->main_) PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
  }

  bool main_ = false;
};

// Another top-level window of the application, which a modal dialog must disable.
class OtherWindow {
public:
  OtherWindow() {
    hwnd_ = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 10, 10,
                            200, 100, nullptr, nullptr, nullptr, nullptr);
  }
  ~OtherWindow() { DestroyWindow(hwnd_); }
  HWND get() const { return hwnd_; }

private:
  HWND hwnd_;
};

struct DialogView {
  std::string caption, text;
  std::vector<std::string> buttons;
  bool okIsDefault = false;
  int iconStatics = 0;
  HICON icon = nullptr;  // of the icon static, if any
  HWND owner = nullptr;
  RECT window{}, textRect{};
  bool otherEnabled = true;
};

DialogView Look(HWND dlg, HWND other) {
  DialogView v;
  v.caption = TextOf(dlg);
  v.owner = GetWindow(dlg, GW_OWNER);
  GetWindowRect(dlg, &v.window);
  if (HWND text = GetDlgItem(dlg, 0xFFFF)) {
    v.text = TextOf(text);
    GetWindowRect(text, &v.textRect);
  }
  for (HWND child : ChildrenOf(dlg)) {
    LONG style = LONG(GetWindowLongPtrA(child, GWL_STYLE));
    if (ClassOf(child) == "Button" && (style & WS_VISIBLE)) {
      v.buttons.push_back(TextOf(child));
      if (GetDlgCtrlID(child) == IDOK) v.okIsDefault = (style & 0x0F) == BS_DEFPUSHBUTTON;
    }
    if (ClassOf(child) == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
      ++v.iconStatics;
      v.icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
    }
  }
  v.otherEnabled = IsWindowEnabled(other) != FALSE;
  return v;
}

bool CentredOnScreen(const RECT& r) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  return std::abs(cx - GetSystemMetrics(SM_CXSCREEN) / 2) <= 1 &&
         std::abs(cy - GetSystemMetrics(SM_CYSCREEN) / 2) <= 1;
}

class Shell : public ::testing::Test {
protected:
  TApplication app;
};

TEST_F(Shell, OwnWindowCarriesTitleAndIconAtZeroSize) {
  EXPECT_EQ(Application, &app);
  EXPECT_EQ(app.Title(), "app_shell_test");  // from app_shell_test.exe: the first letter keeps its case
  ASSERT_TRUE(IsWindow(app.Handle()));
  EXPECT_EQ(TextOf(app.Handle()), app.Title());
  RECT r{};
  GetWindowRect(app.Handle(), &r);
  EXPECT_EQ(r.right - r.left, 0);
  EXPECT_EQ(r.bottom - r.top, 0);

  auto icon = reinterpret_cast<HICON>(SendMessageA(app.Handle(), WM_GETICON, ICON_BIG, 0));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon, LoadIconA(GetModuleHandleA(nullptr), "MAINICON"));
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bm{};
  GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 32);
  EXPECT_EQ(bm.bmHeight, info.hbmColor ? 32 : 64);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

TEST_F(Shell, MessageDialogShowsTheTextAndClosesWithEnterOrEscape) {
  for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
    SCOPED_TRACE(key == VK_RETURN ? "Enter" : "Escape");
    OtherWindow other;
    DialogView v;
    auto r = WatchDialog([] { ShowMessage("Insufficient data!"); },
                         [&](HWND dlg) {
                           v = Look(dlg, other.get());
                           PressKey(dlg, key);
                         });
    ASSERT_TRUE(r.appeared);
    EXPECT_FALSE(r.stillOpen) << "the key did not close the dialog";
    EXPECT_EQ(v.caption, app.Title());
    EXPECT_EQ(v.text, "Insufficient data!");
    EXPECT_EQ(v.buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(v.okIsDefault);
    EXPECT_EQ(v.iconStatics, 0);
    EXPECT_TRUE(CentredOnScreen(v.window));
    EXPECT_FALSE(v.otherEnabled) << "the dialog must be modal over every window of the application";
    EXPECT_TRUE(IsWindowEnabled(other.get())) << "the other window must be enabled again";
    EXPECT_TRUE(IsWindowEnabled(app.Handle()));
  }
}

TEST_F(Shell, MessageDialogWrapsLongTextWithinHalfTheScreen) {
  std::string text;
  for (int i = 0; i < 80; ++i) text += "word" + std::to_string(i) + " ";
  text += "end";
  OtherWindow other;
  DialogView v;
  int lineHeight = 0;
  auto r = WatchDialog([&] { ShowMessage(text); },
                       [&](HWND dlg) {
                         v = Look(dlg, other.get());
                         HWND t = GetDlgItem(dlg, 0xFFFF);
                         HDC dc = GetDC(t);
                         HGDIOBJ old = SelectObject(
                             dc, reinterpret_cast<HGDIOBJ>(SendMessageA(t, WM_GETFONT, 0, 0)));
                         TEXTMETRICA tm{};
                         GetTextMetricsA(dc, &tm);
                         lineHeight = tm.tmHeight;
                         SelectObject(dc, old);
                         ReleaseDC(t, dc);
                         PressKey(dlg, VK_RETURN);
                       });
  ASSERT_TRUE(r.appeared);
  EXPECT_FALSE(r.stillOpen);
  EXPECT_EQ(v.text, text);
  EXPECT_LE(v.textRect.right - v.textRect.left, GetSystemMetrics(SM_CXSCREEN) / 2);
  EXPECT_GE(v.textRect.bottom - v.textRect.top, 3 * lineHeight) << "the text was not wrapped";
  EXPECT_TRUE(CentredOnScreen(v.window));
}

TEST_F(Shell, ErrorBoxAppliesTheFullStopRuleAndShowsTheStopIcon) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Failed to get data for ''", "Failed to get data for ''"},
      {"Access is denied", "Access is denied."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    OtherWindow other;
    DialogView v;
    auto r = WatchDialog([&] { app.ShowException(c.message); },
                         [&](HWND dlg) {
                           v = Look(dlg, other.get());
                           PressKey(dlg, VK_RETURN);
                         });
    ASSERT_TRUE(r.appeared);
    EXPECT_FALSE(r.stillOpen);
    EXPECT_EQ(v.text, c.shown);
    EXPECT_EQ(v.caption, app.Title());
    EXPECT_EQ(v.owner, app.Handle());
    EXPECT_EQ(v.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(v.iconStatics, 1);
    EXPECT_EQ(v.icon, LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_HAND)));
    EXPECT_FALSE(v.otherEnabled);
    EXPECT_TRUE(IsWindowEnabled(other.get()));
  }
}

TEST_F(Shell, LoopShowsAHandlerErrorCarriesOnAndEndsWithTheMainForm) {
  FakeForm* form = nullptr;
  app.CreateForm(form);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(app.MainFormHandle(), form->Handle());
  EXPECT_EQ(GetWindow(form->Handle(), GW_OWNER), app.Handle());
  PostMessageA(form->Handle(), kRaise, 0, 0);

  DialogView v;
  bool formEnabledDuringBox = true, appWindowShown = false, closedAfterBox = false;
  HWND formWnd = form->Handle();
  auto r = WatchDialog([&] { app.Run(); },
                       [&](HWND dlg) {
                         v = Look(dlg, formWnd);
                         formEnabledDuringBox = IsWindowEnabled(formWnd) != FALSE;
                         appWindowShown = IsWindowVisible(app.Handle()) != FALSE;
                         PressKey(dlg, VK_RETURN);
                         closedAfterBox = WaitUntil([&] { return !IsWindow(dlg); }, 5000);
                         PostMessageA(formWnd, kPing, 0, 0);
                         PostMessageA(formWnd, WM_CLOSE, 0, 0);
                       });
  ASSERT_TRUE(r.appeared);
  EXPECT_TRUE(closedAfterBox);
  EXPECT_EQ(v.text, "The handler failed.");
  EXPECT_EQ(v.caption, app.Title());
  EXPECT_FALSE(formEnabledDuringBox) << "the box must be modal over the main form";
  EXPECT_TRUE(appWindowShown);
  EXPECT_EQ(form->raised, 1);
  EXPECT_EQ(form->pings, 1) << "the loop stopped serving the form after the error";
  EXPECT_FALSE(IsWindow(formWnd));  // Run returned because the main form was closed
}

// Tab and Enter in the main form go through the dialog manager of the message loop.
TEST_F(Shell, LoopGivesTheMainFormDialogKeyboardHandling) {
  FakeForm* form = nullptr;
  app.CreateForm(form);
  HWND first = GetDlgItem(form->Handle(), kFirstControl);
  form->Show();
  SetActiveWindow(form->Handle());
  SetFocus(first);
  ASSERT_EQ(GetFocus(), first);
  // Queued in order: the loop handles each before the next.
  PostMessageA(first, WM_KEYDOWN, VK_TAB, 1);
  PostMessageA(form->Handle(), kNoteFocus, 0, 0);
  PostMessageA(GetDlgItem(form->Handle(), kSecondControl), WM_KEYDOWN, VK_RETURN, 1);
  PostMessageA(form->Handle(), WM_CLOSE, 0, 0);
  app.Run();
  EXPECT_EQ(form->focusedId, kSecondControl) << "Tab did not move the focus";
  EXPECT_EQ(form->okCommands, 1) << "Enter did not reach the form as IDOK";
}

}  // namespace

// The application's window class taken already by a procedure that refuses every window: the
// application cannot start, and says why with the system's words for the first refusal.
namespace {

LRESULT CALLBACK RefuseEveryWindow(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return msg == WM_NCCREATE ? FALSE : DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

TEST(ShellStart, AnApplicationWindowThatCannotBeMadeSaysWhy) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = RefuseEveryWindow;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "TApplication";
  ASSERT_TRUE(RegisterClassA(&wc));
  try {
    TApplication refused;
    ADD_FAILURE() << "the application was made without its window";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot register the window class TApplication: " +
                                         codepage::Narrow(win::SystemText(ERROR_CLASS_ALREADY_EXISTS), CP_ACP));
  }
  EXPECT_EQ(Application, nullptr);
  ASSERT_TRUE(UnregisterClassA(wc.lpszClassName, wc.hInstance));
  TApplication app;
  EXPECT_NE(app.Handle(), nullptr);
  EXPECT_EQ(Application, &app);
}
