#pragma once
// A JPEG picture, decoded once into a DIB section that every paint blits from.
#include <windows.h>

#include <cstddef>

#include "vcl/resample.h"

namespace vcl {

class TJPEGImage {
public:
  TJPEGImage() = default;
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;
  ~TJPEGImage();

  // Decodes baseline or progressive JPEG data; throws on data that is not a JPEG.
  void LoadFromMemory(const unsigned char* data, std::size_t size);
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0; }
  // Draws at own size at dest's top-left, or scaled to fill dest (smoothly).
  void Draw(HDC dc, const RECT& dest, bool stretch) const;
  // One pixel as 0x00RRGGBB, for checks.
  unsigned long Pixel(int x, int y) const;
  TPixels Pixels() const;
  // Becomes a copy of source resampled to width x height (jpeg_resample.cpp).
  void AssignResampled(const TJPEGImage& source, int width, int height);

private:
  int width_ = 0, height_ = 0;
  std::size_t stride_ = 0;
  HBITMAP bitmap_ = nullptr;
  const unsigned char* bits_ = nullptr;  // the section's top-down BGR rows, 4-byte aligned
};

}  // namespace vcl
