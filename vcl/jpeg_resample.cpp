// A picture drawn at another size than its own: resampled once, then blitted like any other.
#include <stdexcept>
#include <utility>

#include "vcl/jpeg.h"
#include "vcl/resample.h"

namespace vcl {

TPixels TJPEGImage::Pixels() const {
  GdiFlush();  // the section's bits are current once GDI has finished with them
  return {picture_.bits, picture_.width, picture_.height, picture_.stride};
}

namespace {

// A new top-down 24-bit DIB section, as the decoder makes them.
TJPEGImage::Picture NewPicture(int width, int height, unsigned char*& bits) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // top-down, as the decoder writes them
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* section = nullptr;
  TJPEGImage::Picture picture;
  picture.bitmap.reset(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &section, nullptr, 0));
  if (!picture.bitmap || !section) throw std::runtime_error("JPEG error: not enough memory for the picture");
  bits = static_cast<unsigned char*>(section);
  picture.bits = bits;
  picture.width = width, picture.height = height;
  picture.stride = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
  return picture;
}

}  // namespace

void TJPEGImage::AssignResampled(const TJPEGImage& source, int width, int height) {
  if (source.Empty() || width <= 0 || height <= 0) throw std::invalid_argument("nothing to resample");
  unsigned char* bits = nullptr;
  Picture picture = NewPicture(width, height, bits);
  Resample(source.Pixels(), bits, width, height, picture.stride);
  picture_ = std::move(picture);
}

void TJPEGImage::AssignStretched(const TJPEGImage& source, int width, int height) {
  if (source.Empty() || width <= 0 || height <= 0) throw std::invalid_argument("nothing to stretch");
  unsigned char* bits = nullptr;
  Picture picture = NewPicture(width, height, bits);
  {
    const win::UniqueMemoryDC dc(CreateCompatibleDC(nullptr));
    if (!dc) throw std::runtime_error("JPEG error: not enough memory for the picture");
    const win::Selected into(dc.get(), picture.bitmap.get());
    source.Draw(dc.get(), {0, 0, width, height}, true);
  }
  GdiFlush();  // the bits are whole before anything reads or blits them
  picture_ = std::move(picture);
}

}  // namespace vcl
