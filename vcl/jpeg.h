#pragma once
// A JPEG picture, decoded once into a device-independent bitmap.
#include <windows.h>

#include <cstddef>
#include <vector>

namespace vcl {

class TJPEGImage {
public:
  // Decodes baseline or progressive JPEG data; throws on data that is not a JPEG.
  void LoadFromMemory(const unsigned char* data, std::size_t size);
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0; }
  // Draws at own size at dest's top-left, or scaled to fill dest (smoothly).
  void Draw(HDC dc, const RECT& dest, bool stretch) const;
  // One pixel as 0x00RRGGBB, for checks.
  unsigned long Pixel(int x, int y) const;

private:
  int width_ = 0, height_ = 0;
  std::size_t stride_ = 0;
  std::vector<unsigned char> bgr_;  // top-down rows, 4-byte aligned
};

}  // namespace vcl
