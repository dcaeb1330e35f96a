// The window as shown at the screen's DPI (scripts/test runs these at 96 to 192 dpi): the logo
// scaled with the layout, no strip of the window's face around it, and every label's text whole.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <vector>

#include "main_form_test.h"
#include "window_support.h"

namespace {

// What a window's client area shows, as 0x00RRGGBB values, row by row.
class Shot {
public:
  Shot(HWND window, int w, int h) : w_(w), h_(h), px_(std::size_t(w) * std::size_t(h)) {
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC screen = GetDC(window);
    HDC mem = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* p = static_cast<const DWORD*>(bits);
    for (std::size_t i = 0; i < px_.size(); ++i) px_[i] = p[i] & 0xFFFFFF;
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(window, screen);
  }
  unsigned long At(int x, int y) const { return px_[std::size_t(y) * std::size_t(w_) + std::size_t(x)]; }

private:
  int w_, h_;
  std::vector<unsigned long> px_;
};

// BGR of the screen's colour as a DIB reads it back.
unsigned long Rgb(COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

class AtThisDpi : public testing_support::MainFormTest {
protected:
  void SetUp() override {
    MainFormTest::SetUp();
    Open();
    UpdateWindow(form->Handle());
  }
  int Scaled(int v) const { return MulDiv(v, vcl::ScreenPixelsPerInch(), 96); }
};

}  // namespace

TEST_F(AtThisDpi, TheLogoIsScaledWithTheLayout) {
  const SIZE drawn = form->Image1->DrawnSize();
  EXPECT_EQ(drawn.cx, Scaled(264));
  EXPECT_EQ(drawn.cy, Scaled(63));
  EXPECT_GE(drawn.cx, form->Image2->Left()) << "the logo reaches the banner";
  EXPECT_GE(drawn.cy, form->Image2->Height()) << "the logo is as high as the banner";
}

TEST_F(AtThisDpi, NoColumnOrRowOfTheWindowsFaceSeparatesLogoBannerAndEdges) {
  const int w = form->ClientWidth(), band = form->Image2->Height(), split = form->Image2->Left();
  const Shot shot(form->Handle(), w, band);
  const unsigned long face = Rgb(GetSysColor(COLOR_BTNFACE));
  // Across the whole top band: every column shows picture somewhere.
  for (int x = 0; x < w; ++x) {
    bool picture = false;
    for (int y = 0; y < band && !picture; ++y) picture = shot.At(x, y) != face;
    EXPECT_TRUE(picture) << "column " << x << " is the window's face from top to " << band;
  }
  // Every row, under the logo and under the banner alike.
  for (auto [from, to] : {std::pair{0, split}, std::pair{split, w}})
    for (int y = 0; y < band; ++y) {
      bool picture = false;
      for (int x = from; x < to && !picture; ++x) picture = shot.At(x, y) != face;
      EXPECT_TRUE(picture) << "row " << y << " is the window's face from x " << from << " to " << to;
    }
}

TEST_F(AtThisDpi, EveryLabelsTextShowsWholeInsideItsBox) {
  // Each label's text drawn without clipping, on its own, gives the pixels it needs; each of
  // them must lie inside the label's box and show in the label's colour on the screen.
  for (vcl::TComponent* c : form->Components()) {
    auto* label = dynamic_cast<vcl::TLabel*>(c);
    if (!label) continue;
    SCOPED_TRACE(label->Name());
    HWND parent = label->Parent()->Handle();
    RECT client;
    GetClientRect(parent, &client);
    const Shot shown(parent, client.right, client.bottom);
    const int w = client.right + label->Width(), h = client.bottom + label->Height();
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC mem = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBmp = SelectObject(mem, bmp);
    const COLORREF ink = vcl::ColorToRGB(label->Font().color), paper = ink ^ 0x808080;
    HBRUSH brush = CreateSolidBrush(paper);
    RECT all{0, 0, w, h};
    FillRect(mem, &all, brush);
    DeleteObject(brush);
    SetBkMode(mem, TRANSPARENT);
    SetTextColor(mem, ink);
    HGDIOBJ oldFont = SelectObject(mem, label->FontHandle());
    RECT box = label->BoundsRect();
    DrawTextA(mem, label->Caption().c_str(), -1, &box,
              DT_LEFT | DT_EXPANDTABS | DT_NOCLIP | (label->WordWrap() ? DT_WORDBREAK : 0));
    SelectObject(mem, oldFont);
    GdiFlush();
    const auto* p = static_cast<const DWORD*>(bits);
    const RECT bounds = label->BoundsRect();
    int needed = 0, outside = 0, missing = 0;
    RECT inked{w, h, 0, 0};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if ((p[std::size_t(y) * std::size_t(w) + std::size_t(x)] & 0xFFFFFF) != Rgb(ink)) continue;
        ++needed;
        inked = {std::min(inked.left, LONG(x)), std::min(inked.top, LONG(y)), std::max(inked.right, LONG(x + 1)),
                 std::max(inked.bottom, LONG(y + 1))};
        if (x < bounds.left || x >= bounds.right || y < bounds.top || y >= bounds.bottom ||
            x >= client.right || y >= client.bottom) {
          ++outside;
          continue;
        }
        if (shown.At(x, y) != Rgb(ink)) ++missing;
      }
    SelectObject(mem, oldBmp);
    DeleteObject(bmp);
    DeleteDC(mem);
    EXPECT_GT(needed, 20) << "the text draws";
    EXPECT_EQ(outside, 0) << "pixels of the text outside the label's box or its parent: the text takes "
                          << inked.left << "," << inked.top << "-" << inked.right << "," << inked.bottom
                          << ", the box is " << bounds.left << "," << bounds.top << "-" << bounds.right << ","
                          << bounds.bottom << ", its parent " << client.right << "x" << client.bottom;
    EXPECT_EQ(missing, 0) << "pixels of the text that the window does not show (cut or covered)";
  }
}
