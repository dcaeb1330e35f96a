#pragma once
// A JPEG picture, decoded once into a DIB section that every paint blits from.
#include <windows.h>

#include <cstddef>

#include "vcl/resample.h"
#include "win/unique.h"

namespace vcl {

class TJPEGImage {
public:
  TJPEGImage() = default;
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  // Decodes JPEG data (baseline, progressive, arithmetic-coded); throws on data that is not a JPEG.
  void LoadFromMemory(const unsigned char* data, std::size_t size);
  int Width() const { return picture_.width; }
  int Height() const { return picture_.height; }
  bool Empty() const { return picture_.width == 0; }
  // Draws at own size at dest's top-left, or scaled to fill dest (smoothly).
  void Draw(HDC dc, const RECT& dest, bool stretch) const;
  // One pixel as 0x00RRGGBB, for checks.
  unsigned long Pixel(int x, int y) const;
  TPixels Pixels() const;
  // Becomes a copy of source resampled to width x height.
  void AssignResampled(const TJPEGImage& source, int width, int height);
  // Becomes source as Draw stretches it into width x height, drawn once.
  void AssignStretched(const TJPEGImage& source, int width, int height);
  // Lets the decoded picture go.
  void Clear() { picture_ = Picture{}; }

  // A decoded picture: a DIB section and where its rows are.
  struct Picture {
    win::UniqueBitmap bitmap;
    const unsigned char* bits = nullptr;  // the section's top-down BGR rows, 4-byte aligned
    int width = 0, height = 0;
    std::size_t stride = 0;  // bytes from one row to the next
  };

private:
  Picture picture_;
};

}  // namespace vcl
