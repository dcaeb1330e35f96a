// Reading a form's description: what it builds, and the errors for what it cannot.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>

#include "test_form.h"
#include "vcl/graphics.h"
#include "vcl/stdctrls.h"
#include "window_support.h"

using namespace window_test;

namespace {

// Callback for EnumThreadWindows: the LPARAM points at the caller's counter, and returning TRUE
// keeps the enumeration going to the last window.
BOOL CALLBACK CountWindow(HWND, LPARAM p) {
  ++*reinterpret_cast<std::size_t*>(p);
  return TRUE;
}

// Counts the windows EnumThreadWindows reports for the calling thread, so tests can compare counts
// taken before, during and after reading a form.
std::size_t ThreadWindowCount() {
  std::size_t n = 0;
  EnumThreadWindows(GetCurrentThreadId(), &CountWindow, reinterpret_cast<LPARAM>(&n));
  return n;
}

struct BadCase {
  const char* what;
  const char* description;
  const char* message;  // the error's text contains this
};

const BadCase kBad[] = {
    {"unknown class", "object F: TTestForm\n  object X: TFrobnicator\n  end\nend\n",
     "line 2: Class TFrobnicator not found"},
    {"unknown property", "object F: TTestForm\n  object L: TLabel\n    Colour = 5\n  end\nend\n",
     "line 3: Property L.Colour does not exist"},
    {"unknown form property", "object F: TTestForm\n  Shape = 3\nend\n",
     "line 2: Property F.Shape does not exist"},
    {"unknown handler",
     "object F: TTestForm\n  object B: TButton\n    OnClick = NobodyHere\n  end\nend\n",
     "line 3: Handler NobodyHere for B.OnClick not found in TTestForm"},
    {"unknown event", "object F: TTestForm\n  object B: TButton\n    OnHover = Clicked\n  end\nend\n",
     "line 3: Property B.OnHover does not exist"},
    {"event of another class", "object F: TTestForm\n  object E: TEdit\n    OnClick = Clicked\n  end\nend\n",
     "Property E.OnClick does not exist"},
    {"wrong kind of value", "object F: TTestForm\n  object L: TLabel\n    Left = 'ten'\n  end\nend\n",
     "line 3: Invalid value for property Left: an integer expected"},
    {"unknown enumeration value",
     "object F: TTestForm\n  object C: TComboBox\n    Style = csSimpleButNot\n  end\nend\n",
     "Invalid value for property Style: csSimpleButNot"},
    {"description of another class", "object F: TOtherForm\nend\n",
     "the description is of class TOtherForm, not TTestForm"},
    {"missing end", "object F: TTestForm\n  Caption = 'x'\n", "'end' expected for object F"},
    {"unterminated string", "object F: TTestForm\n  Caption = 'x\nend\n", "line 2: unterminated string"},
    {"duplicate name",
     "object F: TTestForm\n  object L: TLabel\n  end\n  object L: TLabel\n  end\nend\n",
     "line 4: A component named L already exists"},
    {"control inside a label",
     "object F: TTestForm\n  object L: TLabel\n    object E: TEdit\n    end\n  end\nend\n",
     "L cannot hold the control E"},
    {"picture that is not a JPEG",
     "object F: TTestForm\n  object I: TImage\n    Picture.Data = {0A544A504547496D61676504000000DEADBEEF}\n"
     "  end\nend\n",
     "Invalid value for property Picture.Data: JPEG error"},
    {"picture of an unknown class",
     "object F: TTestForm\n  object I: TImage\n    Picture.Data = {03544741}\n  end\nend\n",
     "Picture class TGA not found"},
    {"odd hex digits", "object F: TTestForm\n  object I: TImage\n    Picture.Data = {0A5}\n  end\nend\n",
     "odd number of hexadecimal digits"},
};

}  // namespace

// Every description must throw EReadError. If construction succeeds, the test fails with "no
// error", and any other exception type escapes the try. The handler map supplies Clicked, so only
// the "unknown handler" case fails for a missing handler, and the TEdit case fails because that
// class has no OnClick.
TEST(FormReader, RejectsWhatItCannotReadWithAClearMessage) {
  for (const BadCase& c : kBad) {
    SCOPED_TRACE(c.what);
    try {
      TTestForm form(c.description, {{"Clicked", [](vcl::TObject*) {}}});
      ADD_FAILURE() << "no error";
    } catch (const vcl::EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

namespace {

// A form whose code expects a component (Edit1) that its description lacks: the failure
// comes at binding, once the windows exist.
class TBindingForm : public vcl::TForm {
public:
  // LoadFromText runs in the derived constructor's body, so the virtual BindComponents call it
  // leads to reaches this class's override.
  TBindingForm(std::string_view description, std::size_t* windowsAtBinding)
      : vcl::TForm(nullptr), windowsAtBinding_(windowsAtBinding) {
    LoadFromText(description);
  }
  // Must equal the class named in the description, or the read stops earlier with the "description
  // of another class" error.
  const char* ClassName() const override { return "TBindingForm"; }

protected:
  // The count is taken before binding, so it shows which windows already exist at that point. The
  // second Bind fails because the description has only B.
  void BindComponents() override {
    *windowsAtBinding_ = ThreadWindowCount();
    Bind(button_, "B");
    Bind(edit_, "Edit1");
  }

private:
  // Points at the caller's variable, so the count outlives the form that the exception destroys.
  std::size_t* windowsAtBinding_;
  vcl::TButton* button_ = nullptr;
  vcl::TEdit* edit_ = nullptr;
};

}  // namespace

// The count taken at binding must have grown by at least two, and once the failed form has
// unwound, the count must be back where it started.
TEST(FormReader, AFailureAfterTheWindowsExistLeavesNoneBehind) {
  const std::size_t before = ThreadWindowCount();
  std::size_t atBinding = 0;
  try {
    TBindingForm form("object F: TBindingForm\n  object B: TButton\n    Width = 50\n  end\nend\n", &atBinding);
    ADD_FAILURE() << "no error";
  } catch (const vcl::EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("Component Edit1 missing from the form description"), std::string::npos)
        << e.what();
  }
  EXPECT_GE(atBinding, before + 2) << "the form and its button had no windows when binding failed";
  EXPECT_EQ(ThreadWindowCount(), before) << "a failed read leaves windows behind";
}

TEST(FormReader, BuildsComponentsSetsPropertiesAndBindsHandlersByName) {
  std::vector<std::string> calls;
  // In the caption, a doubled quote inside quotes is one apostrophe and #39 is the apostrophe's
  // character code, so the pieces join into It's 'quoted'.
  TTestForm form(
      "object F: TTestForm\n"
      "  Left = 10\n  Top = 20\n  ClientWidth = 200\n  ClientHeight = 100\n"
      "  BorderStyle = bsDialog\n  PixelsPerInch = 96\n"
      "  Caption = 'It''s ' + #39'quoted'#39\n"
      "  OnCreate = Created\n"
      "  object G: TGroupBox\n    Left = 1\n    Top = 2\n    Width = 150\n    Height = 90\n"
      "    object B: TButton\n      Left = 5\n      Top = 6\n      Width = 50\n      Height = 20\n"
      "      Caption = 'Go'\n      OnClick = Clicked\n    end\n  end\n"
      "end\n",
      {{"Clicked", [&](vcl::TObject* sender) {
          calls.push_back("Clicked by " + static_cast<vcl::TComponent*>(sender)->Name());
        }},
       {"Created", [&](vcl::TObject*) { calls.push_back("Created"); }}});
  // OnCreate ran exactly once during construction, and no click has happened yet.
  ASSERT_EQ(calls, std::vector<std::string>{"Created"});
  EXPECT_EQ(form.Caption(), "It's 'quoted'");
  EXPECT_EQ(TextOf(form.Handle()), "It's 'quoted'");
  auto* button = dynamic_cast<vcl::TButton*>(form.FindComponent("B"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Parent()->Name(), "G");
  // The button's window is a child of the group box's window, not of the form's.
  EXPECT_EQ(GetParent(button->Handle()), static_cast<vcl::TWinControl*>(button->Parent())->Handle());
  EXPECT_EQ(button->Caption(), "Go");
  // A click on the button inside the group box reaches the handler bound to it.
  SendMessageA(button->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"Created", "Clicked by B"}));
  RECT w, c;
  GetWindowRect(form.Handle(), &w);
  GetClientRect(form.Handle(), &c);
  EXPECT_EQ(w.left, 10);
  EXPECT_EQ(w.top, 20);
  // ClientWidth is read at PixelsPerInch 96 and scaled to the screen, so 200 becomes 300 at 144
  // DPI. Left and top are checked unscaled.
  EXPECT_EQ(c.right, MulDiv(200, vcl::ScreenPixelsPerInch(), 96));
}

TEST(FormReader, OnCreateRunsAfterTheWindowsExistAndBeforeTheFormIsShown) {
  HWND buttonAtCreate = nullptr;
  bool formVisible = true;
  vcl::TForm* created = nullptr;
  TTestForm form(
      "object F: TTestForm\n  OnCreate = Created\n"
      "  object B: TButton\n    Width = 50\n    Height = 20\n  end\nend\n",
      {{"Created", [&](vcl::TObject* sender) {
          created = static_cast<vcl::TForm*>(sender);
          auto* b = dynamic_cast<vcl::TButton*>(created->FindComponent("B"));
          buttonAtCreate = b ? b->Handle() : nullptr;
          // Visibility is recorded inside the handler: false means OnCreate ran before any Show.
          formVisible = IsWindowVisible(created->Handle());
        }}});
  EXPECT_EQ(created, &form);
  EXPECT_TRUE(IsWindow(buttonAtCreate));
  EXPECT_FALSE(formVisible);
}

// ErrorCapture collects the messages the error sink shows. All three handlers throw, and the form
// must survive each one.
TEST(FormReader, AnErrorInAHandlerReachesTheSinkAndStopsThere) {
  ErrorCapture errors;
  TTestForm form(
      "object F: TTestForm\n  OnCreate = Fails\n"
      "  object B: TButton\n    Width = 50\n    Height = 20\n    OnClick = Throws\n  end\n"
      "  object C: TButton\n    Top = 30\n    Width = 50\n    Height = 20\n"
      "    OnClick = ThrowsOddly\n  end\nend\n",
      {{"Fails", [](vcl::TObject*) { throw std::runtime_error("cannot start"); }},
       {"Throws", [](vcl::TObject*) { throw std::runtime_error("Failed to set data for ''"); }},
       {"ThrowsOddly", [](vcl::TObject*) { throw 42; }}});
  // An error in OnCreate is shown; the form is still built.
  ASSERT_TRUE(IsWindow(form.Handle()));
  SendMessageA(static_cast<vcl::TButton*>(form.FindComponent("B"))->Handle(), BM_CLICK, 0, 0);
  SendMessageA(static_cast<vcl::TButton*>(form.FindComponent("C"))->Handle(), BM_CLICK, 0, 0);
  // Exactly three messages, in order: the OnCreate failure from construction, then B's click, then
  // C's.
  ASSERT_EQ(ErrorCapture::Messages().size(), 3u);
  EXPECT_EQ(ErrorCapture::Messages()[0], "cannot start");
  EXPECT_EQ(ErrorCapture::Messages()[1], "Failed to set data for ''");
  // throw 42 is not a std::exception, so it gets a generic text instead of a what().
  EXPECT_EQ(ErrorCapture::Messages()[2], "An unknown error occurred.") << "what is not an exception";
  EXPECT_TRUE(IsWindow(form.Handle()));
}

TEST(FormReader, MainFormEndsTheMessageLoopWhenClosed) {
  TTestForm form("object F: TTestForm\nend\n");
  // Only a form marked as the main form posts WM_QUIT when it is closed.
  form.SetMainForm(true);
  form.Show();
  PostMessageA(form.Handle(), WM_CLOSE, 0, 0);
  MSG msg;
  int quitCode = -1;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  if (msg.message == WM_QUIT) quitCode = int(msg.wParam);
  EXPECT_EQ(quitCode, 0);
  EXPECT_FALSE(IsWindow(form.Handle()));
}

// WM_COMMAND carries 16 bits of a control's id: after more controls than that have come and
// gone, a click still reaches the button it was made on.
TEST(FormReader, ClicksReachTheirButtonAfterMoreControlsThanSixteenBitsCanNumber) {
  // Constructs and destroys 0x10000 + 16 = 65552 buttons first, so any numbering of controls has
  // gone past sixteen bits before A and B are made.
  for (int i = 0; i < 0x10000 + 16; ++i) vcl::TButton gone;
  std::vector<std::string> calls;
  TTestForm form(
      "object F: TTestForm\n"
      "  object A: TButton\n    Width = 50\n    Height = 20\n    OnClick = Clicked\n  end\n"
      "  object B: TButton\n    Top = 30\n    Width = 50\n    Height = 20\n    OnClick = Clicked\n  end\n"
      "end\n",
      {{"Clicked", [&](vcl::TObject* sender) {
          calls.push_back(static_cast<vcl::TComponent*>(sender)->Name());
        }}});
  // Clicking B, A, then B again catches both a click reaching the wrong button and every click
  // reaching the same one.
  for (const char* name : {"B", "A", "B"}) {
    auto* button = dynamic_cast<vcl::TButton*>(form.FindComponent(name));
    ASSERT_NE(button, nullptr);
    SendMessageA(button->Handle(), BM_CLICK, 0, 0);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"B", "A", "B"}));
}
