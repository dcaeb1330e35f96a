#pragma once
// Resampling of 24-bit BGR pixel rows (a DIB's top-down layout) to another size, with a
// separable bicubic filter that widens into an averaging one when it shrinks.
#include <cstddef>

namespace vcl {

struct TPixels {
  const unsigned char* bits;
  int width, height;
  std::size_t stride;  // bytes from one row to the next
};

// Writes src resampled to dst's width and height into dst's rows; same size copies exactly.
void Resample(const TPixels& src, unsigned char* dst, int width, int height, std::size_t stride);

}  // namespace vcl
