// The main window as built from its stored description: every component against one
// table, the tab order, and the window's frame.
#include <gtest/gtest.h>

#include <windows.h>

#include <commdlg.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "main_form_test.h"
#include "window_support.h"

using namespace window_test;

namespace {

// Converts a value designed at 96 dpi to the screen's DPI, rounded by MulDiv: at 120 dpi, 264
// becomes 330.
int Scaled(int v) { return MulDiv(v, vcl::ScreenPixelsPerInch(), 96); }

// The form with an empty command store.
class MainWindow : public testing_support::MainFormTest {
protected:
  void SetUp() override {
    MainFormTest::SetUp();
    // Create builds the window without showing it. The frame test relies on it still being hidden.
    Create();
  }
};

// One expected component: its class, window class, parent, design rectangle at 96 dpi, text, tab
// order and visibility.
struct Expected {
  const char* name;
  const char* kind;    // the object's class
  const char* window;  // the window class, or nullptr for a control drawn by its parent
  const char* parent;
  int left, top, width, height;
  const char* text;  // nullptr: no text to compare
  // The tab order counts within the component's parent, so GroupBox2 on the form and Edit3 inside
  // it both have 0.
  int tabOrder;      // -1: none
  bool visible;
};

// The rows follow the order in which Components() returns them; the test pairs them by index, so a
// row out of place fails on its name. For labels, width and height are the description's values,
// not the measured sizes.
const Expected kLayout[] = {
    {"Image1", "TImage", nullptr, "Form1", 0, 0, 265, 65, nullptr, -1, true},
    {"Image2", "TImage", nullptr, "Form1", 264, 0, 417, 63, nullptr, -1, true},
    {"Label1", "TLabel", nullptr, "Form1", 416, 16, 165, 13, "Copyright (c) 2026 Vornak Softwares", -1, true},
    {"Label2", "TLabel", nullptr, "Form1", 416, 40, 86, 13, "All rights reserved.", -1, true},
    {"Label4", "TLabel", nullptr, "Form1", 320, 80, 89, 13, "Current Commands", -1, true},
    {"Label3", "TLabel", nullptr, "Form1", 320, 104, 353, 39,
     "Telmora helps you to define commands which can be used in the \"Run\" dialog to start "
     "programs, batch files, DOS command files and Screen Saver files easily.", -1, true},
    {"Label7", "TLabel", nullptr, "Form1", 320, 144, 352, 39,
     "You can choose a command from the above menu for editing or defining a new command by "
     "entering the name of the command and choose the path by the ... button.", -1, true},
    {"Label8", "TLabel", nullptr, "Form1", 320, 200, 353, 17, "Permission of Registry I/O is required.", -1, true},
    {"Label9", "TLabel", nullptr, "Form1", 320, 184, 353, 13,
     "You are not needed to enter \".EXE\" for the command at the 'Run dialog\".", -1, true},
    {"GroupBox2", "TGroupBox", "TelmoraGroupBox", "Form1", 8, 80, 297, 129, "New/Edit Command", 0, true},
    {"Label5", "TLabel", nullptr, "GroupBox2", 24, 24, 47, 13, "Command", -1, true},
    {"Label6", "TLabel", nullptr, "GroupBox2", 48, 56, 22, 13, "Path", -1, true},
    {"Edit3", "TEdit", "Edit", "GroupBox2", 80, 24, 177, 21, "", 0, true},
    {"Button3", "TButton", "Button", "GroupBox2", 80, 88, 75, 25, "OK", 1, true},
    {"Edit1", "TEdit", "Edit", "GroupBox2", 80, 56, 177, 21, "", 2, true},
    {"Button2", "TButton", "Button", "GroupBox2", 264, 56, 25, 25, "...", 3, true},
    {"Button1", "TButton", "Button", "Form1", 568, 16, 75, 25, "Button1", 1, false},
    {"ComboBox1", "TComboBox", "ComboBox", "Form1", 416, 80, 241, 22, "", 2, true},
    {"OpenDialog1", "TOpenDialog", nullptr, nullptr, 0, 0, 0, 0, nullptr, -1, false},
};

// What each label's text measures in its font as Wine draws it in the test prefix (Wine's own
// MS Sans Serif), measured once at each DPI the tests run at and written down, so that a
// wrong autosize formula cannot agree with itself. Wine has no bigger MS Sans Serif past
// 144 dpi: at 168 and 192 dpi only the wrapped labels' widths grow.
struct LabelSize {
  int width, height;
};
// The columns of kLabelSizes. A DPI not listed here has no measured sizes.
constexpr int kMeasuredDpi[] = {96, 120, 144, 168, 192};
const struct {
  const char* name;
  LabelSize at[std::size(kMeasuredDpi)];
} kLabelSizes[] = {
    //          96 dpi      120 dpi     144 dpi     168 dpi     192 dpi
    {"Label1", {{173, 13}, {214, 16}, {260, 20}, {260, 20}, {260, 20}}},
    {"Label2", {{86, 13}, {110, 16}, {129, 20}, {129, 20}, {129, 20}}},
    {"Label4", {{89, 13}, {114, 16}, {138, 20}, {138, 20}, {138, 20}}},
    {"Label3", {{353, 39}, {441, 48}, {530, 60}, {618, 40}, {706, 40}}},
    {"Label7", {{352, 39}, {440, 48}, {528, 60}, {616, 40}, {704, 40}}},
    {"Label8", {{353, 13}, {441, 16}, {530, 20}, {618, 20}, {706, 20}}},
    {"Label9", {{346, 13}, {423, 16}, {515, 20}, {515, 20}, {515, 20}}},
    {"Label5", {{47, 13}, {62, 16}, {73, 20}, {73, 20}, {73, 20}}},
    {"Label6", {{22, 13}, {27, 16}, {33, 20}, {33, 20}, {33, 20}}},
};

// The label's measured size at the screen's DPI; nullptr when none was measured there.
const LabelSize* MeasuredSize(const std::string& name) {
  // Only an exact DPI match counts: at 108 dpi it returns nullptr, and the test asks for a row to
  // be added.
  const int dpi = vcl::ScreenPixelsPerInch();
  for (std::size_t column = 0; column < std::size(kMeasuredDpi); ++column)
    if (kMeasuredDpi[column] == dpi)
      for (const auto& row : kLabelSizes)
        if (name == row.name) return &row.at[column];
  return nullptr;
}

RECT RectInParent(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  // GetWindowRect gives screen coordinates. Mapping both corners, two POINTs, gives the rectangle
  // in the parent's client area.
  MapWindowPoints(HWND_DESKTOP, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace

TEST_F(MainWindow, EveryComponentIsWhereTheDescriptionPutsIt) {
  std::vector<vcl::TComponent*> all = form->Components();
  // The counts must match first, so kLayout can be indexed by position without running past its
  // end.
  ASSERT_EQ(all.size(), std::size(kLayout));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Expected& e = kLayout[i];
    SCOPED_TRACE(e.name);
    vcl::TComponent* c = all[i];
    EXPECT_EQ(c->Name(), e.name) << "creation order";
    EXPECT_STREQ(c->ClassName(), e.kind);
    auto* control = dynamic_cast<vcl::TControl*>(c);
    // A row without a parent is a component with no place on the window, so it must not be a
    // control at all.
    if (!e.parent) {
      EXPECT_EQ(control, nullptr) << "a component without a place on the window";
      continue;
    }
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->Parent(), nullptr);
    EXPECT_EQ(control->Parent()->Name(), e.parent);
    EXPECT_EQ(control->Left(), Scaled(e.left));
    EXPECT_EQ(control->Top(), Scaled(e.top));
    auto* label = dynamic_cast<vcl::TLabel*>(c);
    if (label) {
      EXPECT_EQ(label->Caption(), e.text);
      // A label sizes itself to its text: the size measured for it at this DPI (a wrapped
      // label keeps the width the description gives it).
      const LabelSize* want = MeasuredSize(e.name);
      if (!want) {
        ADD_FAILURE() << "no size measured for " << e.name << " at " << vcl::ScreenPixelsPerInch()
                      << " dpi: add the row (the label is " << label->Width() << " x " << label->Height() << ")";
      } else {
        // A wrapped label keeps its designed width: Label3 at 120 dpi is MulDiv(353, 120, 96) =
        // 441, as in its table entry.
        if (label->WordWrap()) {
          EXPECT_EQ(want->width, Scaled(e.width)) << "the table's wrapped width";
        }
        EXPECT_EQ(label->Width(), want->width);
        EXPECT_EQ(label->Height(), want->height);
      }
      // Label1 and Label2 are checked against the banner instead. Label1 at 96 dpi is 173 wide,
      // more than 165 + 4, but it ends at 416 + 173 = 589, inside 264 + 417 = 681.
      const bool ownWording = e.name == std::string("Label1") || e.name == std::string("Label2");
      if (ownWording) {  // the notice stays on the banner
        EXPECT_LE(label->Left() + label->Width(), form->Image2->Left() + form->Image2->Width());
        EXPECT_LE(label->Top() + label->Height(), form->Image2->Top() + form->Image2->Height());
      } else {  // the texts fit the boxes they were laid out in
        // Any other label may pass its designed box by at most 4 scaled pixels: Label9 at 96 dpi
        // is 346, within 353 + 4.
        EXPECT_LE(label->Width(), Scaled(e.width) + Scaled(4)) << "text wider than designed";
        EXPECT_LE(label->Height(), Scaled(e.height) + Scaled(4)) << "text taller than designed";
      }
      // Nothing cut off: inside its parent, clear of the controls with windows beside it.
      RECT parent;
      GetClientRect(label->Parent()->Handle(), &parent);
      RECT mine = label->BoundsRect(), overlap;
      EXPECT_LE(mine.right, parent.right);
      EXPECT_LE(mine.bottom, parent.bottom);
      for (vcl::TControl* sibling : label->Parent()->Controls()) {
        // Only visible windowed siblings are checked, because they would paint over the label.
        // Overlaps with other labels or images are not tested here.
        if (!sibling->IsWindowed() || !sibling->Visible()) continue;
        RECT theirs = sibling->BoundsRect();
        EXPECT_FALSE(IntersectRect(&overlap, &mine, &theirs)) << "covered by " << sibling->Name();
      }
    } else {
      // Controls other than labels keep exactly their scaled design size.
      EXPECT_EQ(control->Width(), Scaled(e.width));
      EXPECT_EQ(control->Height(), Scaled(e.height));
    }
    if (!e.window) {
      EXPECT_FALSE(control->IsWindowed());
      continue;
    }
    auto* win = dynamic_cast<vcl::TWinControl*>(c);
    ASSERT_NE(win, nullptr);
    HWND h = win->Handle();
    ASSERT_TRUE(IsWindow(h));
    EXPECT_EQ(ClassOf(h), e.window);
    EXPECT_EQ(GetParent(h), control->Parent()->Handle());
    // The real window rectangle must match the scaled design too, not only the control's own Left,
    // Top, Width and Height.
    RECT r = RectInParent(h);
    EXPECT_EQ(r.left, Scaled(e.left));
    EXPECT_EQ(r.top, Scaled(e.top));
    EXPECT_EQ(r.right - r.left, Scaled(e.width));
    EXPECT_EQ(r.bottom - r.top, Scaled(e.height));
    if (e.text) {
      EXPECT_EQ(TextOf(h), e.text);
    }
    const LONG style = GetWindowLongA(h, GWL_STYLE);
    EXPECT_EQ((style & WS_VISIBLE) != 0, e.visible);
    // The group box has a place in the order but takes no focus itself.
    EXPECT_EQ((style & WS_TABSTOP) != 0, e.tabOrder >= 0 && std::string(e.kind) != "TGroupBox");
    EXPECT_EQ(win->TabOrder(), e.tabOrder);
    // The dialog manager turns Enter and Escape into IDOK and IDCANCEL commands, so a control with
    // either id would be pressed by those keys.
    const UINT id = UINT(GetDlgCtrlID(h));
    EXPECT_NE(id, UINT(IDOK)) << "Enter would press it";
    EXPECT_NE(id, UINT(IDCANCEL)) << "Escape would press it";
  }
}

TEST_F(MainWindow, ControlsHaveTheirKindsSettings) {
  const LONG edit = GetWindowLongA(form->Edit3->Handle(), GWL_STYLE);
  EXPECT_TRUE(edit & ES_AUTOHSCROLL);
  EXPECT_TRUE(GetWindowLongA(form->Edit3->Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  // Compares against 0x7FFE instead of one exact value, so any limit at least that large counts as
  // having no limit of its own.
  EXPECT_EQ(SendMessageA(form->Edit3->Handle(), EM_GETLIMITTEXT, 0, 0) >= 0x7FFE, true)
      << "no length limit of its own";
  for (vcl::TButton* b : {form->Button1, form->Button2, form->Button3}) {
    // BS_TYPEMASK isolates the button kind. BS_DEFPUSHBUTTON would make Enter press the button.
    EXPECT_EQ(GetWindowLongA(b->Handle(), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON)
        << b->Name() << " must be neither default nor cancel button";
  }
  const LONG combo = GetWindowLongA(form->ComboBox1->Handle(), GWL_STYLE);
  // The low two style bits hold the combo kind, so the mask compares only simple, drop-down or
  // drop-down list.
  EXPECT_EQ(combo & 0x3, CBS_DROPDOWNLIST);
  EXPECT_TRUE(combo & CBS_OWNERDRAWFIXED);
  EXPECT_TRUE(combo & CBS_HASSTRINGS);
  EXPECT_FALSE(combo & CBS_SORT);
  EXPECT_EQ(SendMessageA(form->ComboBox1->Handle(), CB_GETITEMHEIGHT, 0, 0), Scaled(16));
  // Control-parent lets dialog navigation walk into the group box's children, while the box itself
  // is no tab stop.
  EXPECT_TRUE(GetWindowLongA(form->GroupBox2->Handle(), GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  EXPECT_FALSE(GetWindowLongA(form->GroupBox2->Handle(), GWL_STYLE) & WS_TABSTOP);

  EXPECT_TRUE(form->Label1->Transparent());
  EXPECT_TRUE(form->Label2->Transparent());
  EXPECT_EQ(form->Label1->Font().color, vcl::clWhite);
  EXPECT_EQ(form->Label1->Font().name, "MS Sans Serif");
  EXPECT_FALSE(form->Label4->Transparent());
  for (vcl::TLabel* l : {form->Label3, form->Label7, form->Label8}) EXPECT_TRUE(l->WordWrap()) << l->Name();
  EXPECT_FALSE(form->Label9->WordWrap());
  EXPECT_FALSE(form->Image1->Stretch());
  EXPECT_TRUE(form->Image2->Stretch());

  EXPECT_EQ(form->OpenDialog1->Filter(),
            "Executables (EXE)|*.exe|Batch (BAT)|*.bat|DOS Command Files (COM)|*.com|Screen "
            "Savers (SCR)|*.scr|All Files|*.*");
  EXPECT_EQ(form->OpenDialog1->FilterIndex(), 1);
  EXPECT_EQ(form->OpenDialog1->FileName(), "");
  const DWORD flags = form->OpenDialog1->Flags();
  EXPECT_TRUE(flags & OFN_HIDEREADONLY);
  EXPECT_TRUE(flags & OFN_ENABLESIZING);
  EXPECT_FALSE(flags & OFN_ALLOWMULTISELECT);
}

TEST_F(MainWindow, WindowHasItsPositionSizeAndFixedDialogFrame) {
  std::printf("[ info ] the screen is at %d dpi\n", vcl::ScreenPixelsPerInch());
  // A run that scripts/test made at a DPI (and on a screen) of its choosing: it took effect.
  if (const char* dpi = std::getenv("TELMORA_EXPECT_DPI"))
    EXPECT_EQ(vcl::ScreenPixelsPerInch(), std::atoi(dpi)) << "the screen did not change to the DPI asked for";
  HWND h = form->Handle();
  // Create leaves the window hidden; showing it is left to the application.
  EXPECT_FALSE(IsWindowVisible(h)) << "shown only by the application";
  EXPECT_EQ(TextOf(h), "Vornak Telmora Beta");
  RECT w, c;
  GetWindowRect(h, &w);
  GetClientRect(h, &c);
  // Its place, scaled, where it fits the work area; moved as little as fits otherwise.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT work = monitor.rcWork;
  const int width = w.right - w.left, height = w.bottom - w.top;
  // The left edge is Scaled(150) when the window fits, right-aligned when it is narrower than the
  // work area, and at the work area's left otherwise. For example, at 192 dpi the left is 300;
  // with a width of 1380 and a work right of 1600, 1680 > 1600, so the right edge must be 1600.
  if (Scaled(150) + width <= work.right) EXPECT_EQ(w.left, Scaled(150));
  else if (width < work.right - work.left) EXPECT_EQ(w.right, work.right);
  else EXPECT_EQ(w.left, work.left);
  // The same three choices apply vertically, starting from Scaled(235).
  if (Scaled(235) + height <= work.bottom) EXPECT_EQ(w.top, Scaled(235));
  else if (height < work.bottom - work.top) EXPECT_EQ(w.bottom, work.bottom);
  else EXPECT_EQ(w.top, work.top);
  std::printf("[ info ] window at %ld,%ld size %dx%d in the work area %ld,%ld-%ld,%ld\n", w.left, w.top,
              width, height, work.left, work.top, work.right, work.bottom);
  // When the run asks for a screen width, the work area must start at 0,0 and be exactly that
  // wide.
  if (const char* workWidth = std::getenv("TELMORA_EXPECT_WORK_WIDTH")) {
    EXPECT_EQ(work.left, 0);
    EXPECT_EQ(work.top, 0);
    EXPECT_EQ(work.right, std::atoi(workWidth)) << "not on the screen asked for";
  }
  // The design client width, 681, equals Image2's right edge, 264 + 417, so the banner reaches the
  // window's edge at every DPI.
  EXPECT_EQ(c.right, Scaled(681));
  EXPECT_EQ(c.bottom, Scaled(223));
  const LONG style = GetWindowLongA(h, GWL_STYLE);
  const LONG ex = GetWindowLongA(h, GWL_EXSTYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME) << "must not be resizable";
  EXPECT_FALSE(style & WS_CHILD);
  EXPECT_TRUE(ex & WS_EX_DLGMODALFRAME);
  EXPECT_TRUE(ex & WS_EX_CONTROLPARENT);
  EXPECT_EQ(form->Font().name, "MS Sans Serif");
  // A negative height asks GDI for the character height, not the cell height. At 120 dpi,
  // MulDiv(-11, 120, 96) gives -14, from -13.75 rounded.
  EXPECT_EQ(form->Font().height, MulDiv(-11, vcl::ScreenPixelsPerInch(), 96));
  EXPECT_EQ(form->Color(), vcl::clBtnFace);
  // The system menu offers closing but neither sizing nor minimizing.
  HMENU menu = GetSystemMenu(h, FALSE);
  ASSERT_NE(menu, nullptr);
  // A command missing from the menu counts as not enabled, so SC_SIZE passes whether it was
  // removed or greyed.
  auto enabled = [&](UINT cmd) {
    MENUITEMINFOA mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_STATE;
    if (!GetMenuItemInfoA(menu, cmd, FALSE, &mi)) return false;  // absent
    return !(mi.fState & (MFS_DISABLED | MFS_GRAYED));
  };
  EXPECT_TRUE(enabled(SC_CLOSE));
  EXPECT_FALSE(enabled(SC_SIZE));
  EXPECT_FALSE(enabled(SC_MINIMIZE));
  EXPECT_FALSE(enabled(SC_MAXIMIZE));
}

TEST_F(MainWindow, TabWalksCommandOkPathBrowseThenTheListAndBack) {
  form->Show();
  Pump();
  HWND h = form->Handle();
  const HWND expected[] = {form->Edit3->Handle(), form->Button3->Handle(), form->Edit1->Handle(),
                           form->Button2->Handle(), form->ComboBox1->Handle()};
  EXPECT_EQ(GetNextDlgTabItem(h, nullptr, FALSE), expected[0]) << "first control";
  HWND at = expected[0];
  // i runs up to 5 so that 5 % 5 wraps to Edit3: Tab from the list goes back to the Command box.
  // The hidden Button1 and the group box are no stops.
  for (std::size_t i = 1; i <= std::size(expected); ++i) {
    at = GetNextDlgTabItem(h, at, FALSE);
    EXPECT_EQ(at, expected[i % std::size(expected)]) << "Tab number " << i;
  }
  // Shift+Tab goes the other way.
  EXPECT_EQ(GetNextDlgTabItem(h, expected[0], TRUE), expected[4]);
  // Shift+Tab from the list goes back to the browse button.
  EXPECT_EQ(GetNextDlgTabItem(h, expected[4], TRUE), expected[3]);
  // The window starts with the focus on the Command box.
  EXPECT_EQ(GetFocus(), expected[0]);
}

TEST_F(MainWindow, EnterAndEscapePressNothingAndCloseNothing) {
  form->Show();
  Pump();
  ErrorCapture errors;
  // The watcher answers any dialog that appears; its Seen list records them for the check below.
  DialogWatcher watcher(&DialogWatcher::ReadAndConfirm);
  for (HWND focus : {form->Edit3->Handle(), form->Button3->Handle(), form->ComboBox1->Handle()}) {
    SetFocus(focus);
    for (WPARAM key : {WPARAM(VK_RETURN), WPARAM(VK_ESCAPE)}) {
      // Key messages built by hand are first offered to IsDialogMessageA, as a dialog-aware
      // message loop would, so Enter and Escape reach the dialog manager and not only the focused
      // control.
      MSG msg{focus, WM_KEYDOWN, key, 1, GetTickCount(), {}};
      if (!IsDialogMessageA(form->Handle(), &msg)) DispatchMessageA(&msg);
      // The key-up lParam marks a release, as in the combo tests' Key helper.
      MSG up{focus, WM_KEYUP, key, LPARAM(0xC0000001), GetTickCount(), {}};
      if (!IsDialogMessageA(form->Handle(), &up)) DispatchMessageA(&up);
      Pump();
    }
  }
  // The window must still exist and be visible after Escape was pressed in each of the three
  // controls.
  EXPECT_TRUE(IsWindow(form->Handle()));
  EXPECT_TRUE(IsWindowVisible(form->Handle()));
  EXPECT_TRUE(watcher.Seen().empty()) << "OK (Button3) was pressed: " << watcher.Seen().front();
  // The presses must raise no error messages either.
  EXPECT_TRUE(ErrorCapture::Messages().empty());
}
