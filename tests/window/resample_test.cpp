// The resampler behind pictures drawn at more than their own size: tables of small pictures
// whose right answers are known without running the filter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "vcl/resample.h"

namespace {

// A BGR picture with padded rows, as a DIB section holds it.
struct Picture {
  int w, h;
  std::size_t stride;
  std::vector<unsigned char> bytes;
  Picture(int width, int height)
      : w(width), h(height), stride((std::size_t(width) * 3 + 3) & ~std::size_t(3)),
        bytes(stride * std::size_t(height), 0xEE) {}
  unsigned char* At(int x, int y) { return &bytes[stride * std::size_t(y) + std::size_t(x) * 3]; }
  const unsigned char* At(int x, int y) const { return &bytes[stride * std::size_t(y) + std::size_t(x) * 3]; }
  void Fill(const std::function<int(int x, int y, int channel)>& f) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) At(x, y)[c] = (unsigned char)f(x, y, c);
  }
  vcl::TPixels Pixels() const { return {bytes.data(), w, h, stride}; }
};

Picture Resampled(const Picture& src, int w, int h) {
  Picture out(w, h);
  vcl::Resample(src.Pixels(), out.bytes.data(), w, h, out.stride);
  return out;
}

struct Size {
  int w, h;
};
// Up and down, by whole and odd factors, including a single pixel each way.
const Size kSizes[][2] = {
    {{8, 6}, {8, 6}},     {{8, 6}, {10, 7}},   {{8, 6}, {16, 12}},  {{264, 63}, {462, 110}},
    {{8, 6}, {4, 3}},     {{9, 7}, {2, 5}},    {{1, 1}, {5, 3}},    {{7, 1}, {1, 4}},
    {{264, 63}, {528, 126}}, {{264, 63}, {198, 47}},
};

TEST(Resample, APlainColourStaysThatColourAtEverySize) {
  for (const auto& [from, to] : kSizes) {
    SCOPED_TRACE(testing::Message() << from.w << "x" << from.h << " to " << to.w << "x" << to.h);
    Picture src(from.w, from.h);
    src.Fill([](int, int, int c) { return c == 0 ? 200 : c == 1 ? 17 : 90; });
    const Picture out = Resampled(src, to.w, to.h);
    for (int y = 0; y < to.h; ++y)
      for (int x = 0; x < to.w; ++x) {
        ASSERT_EQ(out.At(x, y)[0], 200) << x << "," << y;
        ASSERT_EQ(out.At(x, y)[1], 17) << x << "," << y;
        ASSERT_EQ(out.At(x, y)[2], 90) << x << "," << y;
      }
    // The padding after each row is the caller's and stays as it was.
    for (int y = 0; y < to.h; ++y)
      for (std::size_t i = std::size_t(to.w) * 3; i < out.stride; ++i)
        ASSERT_EQ(out.bytes[out.stride * std::size_t(y) + i], 0xEE);
  }
}

TEST(Resample, AtItsOwnSizeThePictureIsCopiedExactly) {
  Picture src(13, 5);
  src.Fill([](int x, int y, int c) { return (x * 37 + y * 101 + c * 59) % 256; });
  const Picture out = Resampled(src, 13, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 13; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(out.At(x, y)[c], src.At(x, y)[c]) << x << "," << y << "," << c;
}

TEST(Resample, AMirroredPictureComesOutMirrored) {
  // A shift of half a pixel, or an edge handled on one side only, breaks the symmetry.
  for (const auto& [from, to] : kSizes) {
    SCOPED_TRACE(testing::Message() << from.w << "x" << from.h << " to " << to.w << "x" << to.h);
    Picture src(from.w, from.h);
    src.Fill([&](int x, int y, int c) {
      const int mx = std::min(x, from.w - 1 - x), my = std::min(y, from.h - 1 - y);
      return (mx * 53 + my * 29 + c * 70) % 256;
    });
    const Picture out = Resampled(src, to.w, to.h);
    for (int y = 0; y < to.h; ++y)
      for (int x = 0; x < to.w; ++x)
        for (int c = 0; c < 3; ++c) {
          ASSERT_NEAR(out.At(x, y)[c], out.At(to.w - 1 - x, y)[c], 1) << x << "," << y;
          ASSERT_NEAR(out.At(x, y)[c], out.At(x, to.h - 1 - y)[c], 1) << x << "," << y;
        }
  }
}

TEST(Resample, AStraightRampStaysStraightWhenEnlarged) {
  // Away from the edges (which repeat the last pixel) a ramp is interpolated exactly; a
  // nearest-pixel copy would give steps instead.
  Picture src(20, 3);
  src.Fill([](int x, int, int c) { return 10 + x * 10 + c; });
  const Picture out = Resampled(src, 40, 3);
  for (int x = 4; x < 36; ++x) {
    const double centre = (x + 0.5) / 2 - 0.5;  // where the output pixel lies in the source
    EXPECT_NEAR(out.At(x, 1)[0], 10 + centre * 10, 0.6) << x;
  }
}

TEST(Resample, ShrinkingAveragesInsteadOfDroppingPixels) {
  // A one-pixel checkerboard at a third of its size: every output pixel lies on one source
  // pixel, so a filter that only picks (or blends two) gives black and white again; one that
  // averages what it covers gives grey.
  Picture src(18, 18);
  src.Fill([](int x, int y, int) { return (x + y) % 2 ? 255 : 0; });
  const Picture out = Resampled(src, 6, 6);
  for (int y = 1; y < 5; ++y)
    for (int x = 1; x < 5; ++x) EXPECT_NEAR(out.At(x, y)[1], 128, 32) << x << "," << y;
}

TEST(Resample, ASharpEdgeStaysSharpWhenDoubled) {
  // Black to white between columns 9 and 10: doubled, the step lies between 19 and 20 and
  // stays steep (a box or bilinear blur would spread it over more pixels).
  Picture src(20, 2);
  src.Fill([](int x, int, int) { return x < 10 ? 0 : 255; });
  const Picture out = Resampled(src, 40, 2);
  EXPECT_LT(out.At(17, 0)[0], 16);
  EXPECT_GT(out.At(22, 0)[0], 239);
  EXPECT_LT(out.At(19, 0)[0], 128);
  EXPECT_GT(out.At(20, 0)[0], 127);
}

}  // namespace
