// A picture drawn at another size than its own: resampled once, then blitted like any other.
#include <stdexcept>

#include "vcl/jpeg.h"
#include "vcl/resample.h"

namespace vcl {

TPixels TJPEGImage::Pixels() const {
  GdiFlush();  // the section's bits are current once GDI has finished with them
  return {bits_, width_, height_, stride_};
}

void TJPEGImage::AssignResampled(const TJPEGImage& source, int width, int height) {
  if (source.Empty() || width <= 0 || height <= 0) throw std::invalid_argument("nothing to resample");
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // top-down, as the decoder writes them
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* section = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &section, nullptr, 0);
  if (!bitmap || !section) {
    if (bitmap) DeleteObject(bitmap);
    throw std::runtime_error("JPEG error: not enough memory for the picture");
  }
  const std::size_t stride = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
  Resample(source.Pixels(), static_cast<unsigned char*>(section), width, height, stride);
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = bitmap, bits_ = static_cast<const unsigned char*>(section);
  width_ = width, height_ = height, stride_ = stride;
}

}  // namespace vcl
