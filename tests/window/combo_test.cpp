// The drop-down list: when OnChange fires, what it sees, and how items are drawn.
#include <gtest/gtest.h>

#include <windows.h>

#include "test_form.h"
#include "vcl/stdctrls.h"
#include "window_support.h"

using namespace window_test;

namespace {

class ComboList : public ::testing::Test {
protected:
  // Builds the form from a text description whose OnChange names "Changed", which the map binds to
  // a lambda that records the box's text. The lambda reads combo, which is assigned only after the
  // form exists, so it depends on OnChange running later, when the tests type or press keys.
  void SetUp() override {
    form = std::make_unique<TTestForm>(
        "object F: TTestForm\n  ClientWidth = 300\n  ClientHeight = 200\n"
        "  object C: TComboBox\n    Left = 8\n    Top = 8\n    Width = 200\n    Height = 22\n"
        "    Style = csOwnerDrawVariable\n    ItemHeight = 16\n    BevelKind = bkFlat\n"
        "    OnChange = Changed\n  end\nend\n",
        std::map<std::string, vcl::TNotifyEvent>{
            {"Changed", [this](vcl::TObject*) { seen.push_back(combo->Text()); }}});
    combo = static_cast<vcl::TComboBox*>(form->FindComponent("C"));
    // The update object is held until SetUp returns, so the four items are added inside one update
    // before the form is shown.
    vcl::TStringsUpdate update(combo->Items());
    for (const char* s : {"alpha", "Beta", "bravo", "charlie"}) combo->Items().Add(s);
    form->Show();
    Pump();
  }
  // lParam 1 is a repeat count of one. The character goes through unsigned char so that bytes
  // above 127 don't sign-extend into a huge WPARAM.
  void Char(char c) { SendMessageA(combo->Handle(), WM_CHAR, WPARAM((unsigned char)c), 1); }
  void Key(WPARAM vk) {
    // The key-up's lParam sets bits 30 and 31 (the key was down and is now released) with a repeat
    // count of 1, as a real release carries.
    SendMessageA(combo->Handle(), WM_KEYDOWN, vk, 1);
    SendMessageA(combo->Handle(), WM_KEYUP, vk, LPARAM(0xC0000001));
  }

  std::unique_ptr<TTestForm> form;
  vcl::TComboBox* combo = nullptr;
  std::vector<std::string> seen;  // the list's text each time OnChange ran
};

}  // namespace

// Typed characters build a prefix that is matched without regard to case: "b" picks Beta (index 1)
// and "bR" picks bravo. A character that still matches the same item, or matches none, raises
// nothing, and a non-matching "q" is not kept. So two backspaces take "bRa" back to "b", and each
// one raises OnChange although bravo stays picked.
TEST_F(ComboList, ChangeFiresOncePerNewPickAndOnEveryBackspace) {
  ASSERT_EQ(combo->ItemIndex(), -1);
  SetFocus(combo->Handle());
  Char('b');  // Beta: the first beginning with b, any case
  EXPECT_EQ(seen, std::vector<std::string>{"Beta"});
  Char('R');  // "bR": bravo
  EXPECT_EQ(seen, (std::vector<std::string>{"Beta", "bravo"}));
  Char('a');  // "bRa": still bravo, no change
  Char('q');  // "bRaq": nothing, no change
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(combo->Text(), "bravo");
  Char('\b');  // fires without changing the pick
  Char('\b');
  EXPECT_EQ(seen, (std::vector<std::string>{"Beta", "bravo", "bravo", "bravo"}));
  // After the backspaces the prefix is "b", yet the pick stays on bravo (index 2) rather than
  // going back to Beta.
  EXPECT_EQ(combo->ItemIndex(), 2);
  Key(VK_DOWN);  // the arrow keys pick too
  EXPECT_EQ(seen.back(), "charlie");
  EXPECT_EQ(seen.size(), 5u);
  // Index 3 is the last item, so a further Down moves nowhere and raises no OnChange.
  Key(VK_DOWN);  // already at the last item: nothing changes
  EXPECT_EQ(seen.size(), 5u);
  Key(VK_HOME);
  EXPECT_EQ(seen.back(), "alpha");
  // Arrow keys and Home leave the typed prefix as the backspaces left it.
  EXPECT_EQ(combo->AutoComplete().Prefix(), "b");
}

TEST_F(ComboList, RefillingAndPickingFromCodeRaiseNothing) {
  // Setting the index from code must not raise OnChange either; seen stays empty throughout.
  combo->SetItemIndex(1);
  {
    vcl::TStringsUpdate update(combo->Items());
    combo->Items().Clear();
    combo->Items().Reserve(3);
    for (const char* s : {"x", "y", "z"}) combo->Items().Add(s);
  }
  EXPECT_TRUE(seen.empty());
  // Refilling inside an update drops the earlier pick (index 1) to -1 and leaves Text empty.
  EXPECT_EQ(combo->ItemIndex(), -1) << "a refilled list picks nothing";
  EXPECT_EQ(combo->Text(), "");
  EXPECT_EQ(combo->Items().Count(), 3u);
  EXPECT_EQ(combo->Items().Get(2), "z");
  // Unsorted: items stay in the order they were added.
  combo->Items().Add("a");
  EXPECT_EQ(combo->Items().Get(3), "a");
  // Get checks its index: with four items, index 4 throws std::out_of_range.
  EXPECT_THROW(combo->Items().Get(4), std::out_of_range);
}

TEST_F(ComboList, ShowsEightItemsAtATimeWhenOpened) {
  {
    vcl::TStringsUpdate update(combo->Items());
    for (int i = 0; i < 20; ++i) combo->Items().Add("item " + std::to_string(i));
  }
  // With 20 items the open list can't show them all, so it is sized to a fixed number of rows and
  // scrolls.
  SendMessageA(combo->Handle(), CB_SHOWDROPDOWN, TRUE, 0);
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(combo->Handle(), &info));
  RECT list;
  GetClientRect(info.hwndList, &list);
  const int itemHeight = int(SendMessageA(combo->Handle(), CB_GETITEMHEIGHT, 0, 0));
  // The item height follows the DPI: 16 at 96 dpi, and MulDiv(16, 144, 96) = 24 at 144 dpi.
  EXPECT_EQ(itemHeight, MulDiv(16, vcl::ScreenPixelsPerInch(), 96));
  // Integer division lets the client height carry up to one item's height extra for borders: at 24
  // px per item, any height from 192 to 215 passes.
  EXPECT_EQ(list.bottom / itemHeight, 8) << "list client height " << list.bottom;
  EXPECT_TRUE(GetWindowLongA(info.hwndList, GWL_STYLE) & WS_VSCROLL);
  SendMessageA(combo->Handle(), CB_SHOWDROPDOWN, FALSE, 0);
}

TEST_F(ComboList, DrawsAnItemTwoPixelsInWithTheSelectionColours) {
  combo->Items().Clear();
  combo->Items().Add("WWWW");
  // Draw one cell into a bitmap of our own, as the list asks its parent to.
  const int w = 60, h = 16;
  BITMAPINFO bi{};
  // A negative height makes the DIB top-down, so row y starts at y * w. At 32 bits per pixel each
  // pixel is one DWORD.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bmp);
  auto pixel = [&](int x, int y) {
    DWORD p = static_cast<DWORD*>(bits)[y * w + x];
    // The DIB keeps blue in the low byte and red in the third, while a COLORREF keeps red low, so
    // the channels are swapped before comparing with GetSysColor.
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  };
  for (bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected" : "not selected");
    DRAWITEMSTRUCT d{};
    d.CtlType = ODT_COMBOBOX;
    d.CtlID = UINT(GetDlgCtrlID(combo->Handle()));
    d.itemID = 0;
    d.itemAction = ODA_DRAWENTIRE;
    d.itemState = selected ? ODS_SELECTED : 0;
    d.hwndItem = combo->Handle();
    d.hDC = dc;
    d.rcItem = {0, 0, w, h};
    // The form, as the owner-drawn box's parent, draws the cell on WM_DRAWITEM and must return
    // nonzero to say it handled it.
    ASSERT_TRUE(SendMessageA(form->Handle(), WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d)));
    // GDI may batch drawing calls, so they are flushed before the DIB's memory is read directly.
    GdiFlush();
    const COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    const COLORREF fore = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    int firstInk = w, inkRows = 0;
    for (int y = 0; y < h; ++y) {
      bool ink = false;
      for (int x = 0; x < w; ++x) {
        // Each pixel must be the background or exactly the text colour, so any blended,
        // anti-aliased pixel fails.
        if (pixel(x, y) == back) continue;
        EXPECT_EQ(pixel(x, y), fore) << "at " << x << "," << y;
        firstInk = std::min(firstInk, x);
        ink = true;
      }
      inkRows += ink;
    }
    // firstInk starts at w, so a cell drawn with no text at all also fails here.
    EXPECT_EQ(firstInk, 2) << "the text starts 2 pixels right of the cell's edge";
    EXPECT_GT(inkRows, 4);
    EXPECT_EQ(pixel(0, 0), back);
  }
  // The focused item gets a focus rectangle around the cell.
  DRAWITEMSTRUCT d{};
  d.CtlType = ODT_COMBOBOX;
  d.CtlID = UINT(GetDlgCtrlID(combo->Handle()));
  d.itemID = 0;
  d.itemState = ODS_SELECTED | ODS_FOCUS;
  d.hwndItem = combo->Handle();
  d.hDC = dc;
  d.rcItem = {0, 0, w, h};
  SendMessageA(form->Handle(), WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
  GdiFlush();
  int framed = 0;
  // Counts top-row and left-column pixels that are not the highlight colour. More than w/2, that
  // is 30, means a focus frame runs along the edges.
  for (int x = 0; x < w; ++x) framed += pixel(x, 0) != GetSysColor(COLOR_HIGHLIGHT);
  for (int y = 0; y < h; ++y) framed += pixel(0, y) != GetSysColor(COLOR_HIGHLIGHT);
  EXPECT_GT(framed, w / 2) << "no focus rectangle along the cell's edges";
  // Pixel (1,1) is still highlight, so the frame is one pixel wide and lies on the cell's
  // outermost pixels.
  EXPECT_EQ(pixel(1, 1), GetSysColor(COLOR_HIGHLIGHT)) << "the rectangle is the cell's edge";
  // The original bitmap goes back into the DC before the DIB is deleted, because a bitmap still
  // selected into a DC can't be deleted.
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
}
