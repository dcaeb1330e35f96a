// The two pictures: decoded from the description, and drawn where and how they belong.
#include <gtest/gtest.h>

#include <windows.h>

#include "main_form_test.h"
#include "window_support.h"

namespace {

int Luma(unsigned long rgb) { return int((rgb >> 16 & 0xFF) * 3 + (rgb >> 8 & 0xFF) * 6 + (rgb & 0xFF)); }

// A 32-bit top-down bitmap to draw into.
class Canvas {
public:
  Canvas(int w, int h) : w_(w) {
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc_ = CreateCompatibleDC(nullptr);
    bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bmp_);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  unsigned long At(int x, int y) const {
    GdiFlush();
    return static_cast<const DWORD*>(bits_)[y * w_ + x] & 0xFFFFFF;
  }

private:
  int w_;
  HDC dc_;
  HBITMAP bmp_;
  HGDIOBJ old_;
  void* bits_ = nullptr;
};

class Pictures : public testing_support::MainFormTest {
protected:
  void SetUp() override {
    MainFormTest::SetUp();
    Create();
  }
};

}  // namespace

TEST_F(Pictures, BothAreDecodedAtTheirOwnSizes) {
  const vcl::TJPEGImage& logo = form->Image1->Picture();
  const vcl::TJPEGImage& banner = form->Image2->Picture();
  EXPECT_EQ(logo.Width(), 264);
  EXPECT_EQ(logo.Height(), 63);
  EXPECT_EQ(banner.Width(), 773);
  EXPECT_EQ(banner.Height(), 134);
  // The banner runs from dark at the top to light at the bottom, and is blue.
  const unsigned long top = banner.Pixel(386, 2), bottom = banner.Pixel(386, 131);
  EXPECT_LT(Luma(top) + 200, Luma(bottom));
  EXPECT_GT(bottom & 0xFF, (bottom >> 16) & 0xFF) << "more blue than red";
}

TEST_F(Pictures, TheLogoIsDrawnAtItsScaledSizeAndTheBannerStretchedToFill) {
  Canvas canvas(form->ClientWidth(), form->Image1->Height() + 4);
  form->Image1->Paint(canvas.dc());
  const vcl::TJPEGImage& logo = form->Image1->Picture();
  const SIZE drawn = form->Image1->DrawnSize();
  if (vcl::ScreenPixelsPerInch() == 96) {  // as it always was: the picture itself, pixel for pixel
    ASSERT_EQ(drawn.cx, logo.Width());
    ASSERT_EQ(drawn.cy, logo.Height());
    for (int y = 0; y < logo.Height(); ++y)
      for (int x = 0; x < logo.Width(); ++x) ASSERT_EQ(canvas.At(x, y), logo.Pixel(x, y)) << x << "," << y;
  }
  // At any size the drawn logo has the picture's colours on average (a shifted, cut or
  // unscaled copy does not), and nothing is drawn beyond its scaled size.
  double own[3] = {}, shown[3] = {};
  for (int y = 0; y < logo.Height(); ++y)
    for (int x = 0; x < logo.Width(); ++x)
      for (int c = 0; c < 3; ++c) own[c] += double(logo.Pixel(x, y) >> (8 * c) & 0xFF) / (logo.Width() * logo.Height());
  for (int y = 0; y < drawn.cy; ++y)
    for (int x = 0; x < drawn.cx; ++x)
      for (int c = 0; c < 3; ++c) shown[c] += double(canvas.At(x, y) >> (8 * c) & 0xFF) / (drawn.cx * drawn.cy);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown[c], own[c], 1.5) << "channel " << c;
  EXPECT_EQ(canvas.At(0, drawn.cy), 0u) << "drawn below its size";
  EXPECT_EQ(canvas.At(drawn.cx, 0), 0u) << "drawn right of its size";
  form->Image2->Paint(canvas.dc());
  // The banner fills its control: its top row at the top, its bottom row at the bottom.
  const vcl::TJPEGImage& banner = form->Image2->Picture();
  const int left = form->Image2->Left(), w = form->Image2->Width(), h = form->Image2->Height();
  auto similar = [](unsigned long a, unsigned long b) {
    for (int shift : {0, 8, 16})
      if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 24) return false;
    return true;
  };
  EXPECT_TRUE(similar(canvas.At(left + w / 2, 0), banner.Pixel(386, 0)));
  EXPECT_TRUE(similar(canvas.At(left + w / 2, h - 1), banner.Pixel(386, 133)));
  EXPECT_TRUE(similar(canvas.At(left + w - 1, h / 2), banner.Pixel(772, 67)));
}

TEST(Picture, DataThatIsNotAJpegIsAnError) {
  vcl::TJPEGImage picture;
  const unsigned char truncated[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'};
  EXPECT_THROW(picture.LoadFromMemory(truncated, sizeof truncated), std::runtime_error);
  const unsigned char text[] = "GIF89a";
  EXPECT_THROW(picture.LoadFromMemory(text, sizeof text), std::runtime_error);
  EXPECT_TRUE(picture.Empty());
}

namespace {

// What the window shows, copied from its own device context.
std::vector<COLORREF> Capture(HWND hwnd, int w, int h) {
  HDC win = GetDC(hwnd);
  Canvas canvas(w, h);
  BitBlt(canvas.dc(), 0, 0, w, h, win, 0, 0, SRCCOPY);
  ReleaseDC(hwnd, win);
  std::vector<COLORREF> px(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[std::size_t(y) * std::size_t(w) + std::size_t(x)] = canvas.At(x, y);
  return px;
}

}  // namespace

TEST_F(Pictures, NoticeLabelsStandInWhiteOnTheBannerAndLabelsPaintInTheirBoxes) {
  form->Show();
  UpdateWindow(form->Handle());
  const int w = form->ClientWidth(), h = form->ClientHeight();
  std::vector<COLORREF> px = Capture(form->Handle(), w, h);
  auto at = [&](int x, int y) { return px[std::size_t(y) * std::size_t(w) + std::size_t(x)] & 0xFFFFFF; };
  const unsigned long face = GetSysColor(COLOR_BTNFACE);
  for (vcl::TLabel* label : {form->Label1, form->Label2}) {
    SCOPED_TRACE(label->Name());
    int white = 0, face_ = 0;
    for (int y = label->Top(); y < label->Top() + label->Height(); ++y)
      for (int x = label->Left(); x < label->Left() + label->Width(); ++x) {
        white += at(x, y) == 0xFFFFFF;
        face_ += at(x, y) == face;
      }
    EXPECT_GT(white, 20) << "the text is white";
    EXPECT_EQ(face_, 0) << "transparent: the banner shows between the letters";
  }
  // An opaque label paints its text in the window's colours over the window's face.
  vcl::TLabel* l = form->Label4;
  int ink = 0, other = 0;
  for (int y = l->Top(); y < l->Top() + l->Height(); ++y)
    for (int x = l->Left(); x < l->Left() + l->Width(); ++x) {
      const unsigned long c = at(x, y);
      if (c == face) continue;
      if (c == GetSysColor(COLOR_WINDOWTEXT)) ++ink;
      else ++other;
    }
  EXPECT_GT(ink, 20);
  EXPECT_EQ(other, 0);
  // The group box's own labels are drawn by the box.
  HWND box = form->GroupBox2->Handle();
  RECT r;
  GetClientRect(box, &r);
  std::vector<COLORREF> inBox = Capture(box, r.right, r.bottom);
  int boxInk = 0;
  for (int y = form->Label5->Top(); y < form->Label5->Top() + form->Label5->Height(); ++y)
    for (int x = form->Label5->Left(); x < form->Label5->Left() + form->Label5->Width(); ++x)
      boxInk += (inBox[std::size_t(y) * std::size_t(r.right) + std::size_t(x)] & 0xFFFFFF) ==
                GetSysColor(COLOR_WINDOWTEXT);
  EXPECT_GT(boxInk, 20) << "Label5 (\"Command\") is not painted";
}
