#include "vcl/resample.h"

#include <algorithm>
#include <vector>

namespace vcl {

namespace {

// Catmull-Rom: sharp, passes through the samples, and keeps straight ramps straight.
double Cubic(double x) {
  if (x < 0) x = -x;
  if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
  if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
  return 0;
}

// floor, ceil and lround for the small values here, exact, without linking the C library's
// versions (1.2 KB on x86_64): a conversion truncates, and v - trunc(v) is exact.
int Floor(double v) {
  const int t = int(v);
  return t > v ? t - 1 : t;
}

int Ceil(double v) {
  const int t = int(v);
  return t < v ? t + 1 : t;
}

int Round(double v) {  // halves away from zero, as lround
  const int t = int(v);
  const double rest = v - t;
  return rest >= 0.5 ? t + 1 : rest <= -0.5 ? t - 1 : t;
}

// The source samples and their weights behind each of n output samples.
struct Taps {
  int first;                    // first source index, before clamping
  std::vector<double> weights;  // sum 1
};

std::vector<Taps> MakeTaps(int from, int to) {
  std::vector<Taps> taps(static_cast<std::size_t>(to));
  const double ratio = double(from) / to;
  const double widen = std::max(1.0, ratio);  // shrinking averages over more samples
  const double reach = 2 * widen;
  for (int i = 0; i < to; ++i) {
    const double centre = (i + 0.5) * ratio - 0.5;  // pixel centres line up
    const int first = Floor(centre - reach) + 1;
    const int last = Ceil(centre + reach) - 1;
    Taps& t = taps[std::size_t(i)];
    t.first = first;
    double sum = 0;
    for (int j = first; j <= last; ++j) {
      const double w = Cubic((j - centre) / widen);
      t.weights.push_back(w);
      sum += w;
    }
    for (double& w : t.weights) w /= sum;
  }
  return taps;
}

// A channel's value: within a few hundred of 0..255 (the cubic overshoots a little).
unsigned char ToByte(double v) { return (unsigned char)std::clamp(Round(v), 0, 255); }

}  // namespace

void Resample(const TPixels& src, unsigned char* dst, int width, int height, std::size_t stride) {
  if (src.width <= 0 || src.height <= 0 || width <= 0 || height <= 0) return;
  const std::vector<Taps> across = MakeTaps(src.width, width), down = MakeTaps(src.height, height);
  auto clampTo = [](int i, int n) { return std::clamp(i, 0, n - 1); };  // edges repeat
  // Across first, into rows of the source's height at the new width.
  std::vector<double> mid(std::size_t(src.height) * std::size_t(width) * 3);
  for (int y = 0; y < src.height; ++y) {
    const unsigned char* row = src.bits + src.stride * std::size_t(y);
    for (int x = 0; x < width; ++x) {
      const Taps& t = across[std::size_t(x)];
      double b = 0, g = 0, r = 0;
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const unsigned char* p = row + std::size_t(clampTo(t.first + int(k), src.width)) * 3;
        b += t.weights[k] * p[0], g += t.weights[k] * p[1], r += t.weights[k] * p[2];
      }
      double* out = &mid[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
      out[0] = b, out[1] = g, out[2] = r;
    }
  }
  for (int y = 0; y < height; ++y) {
    const Taps& t = down[std::size_t(y)];
    unsigned char* row = dst + stride * std::size_t(y);
    for (int x = 0; x < width; ++x) {
      double b = 0, g = 0, r = 0;
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const std::size_t sy = std::size_t(clampTo(t.first + int(k), src.height));
        const double* p = &mid[(sy * std::size_t(width) + std::size_t(x)) * 3];
        b += t.weights[k] * p[0], g += t.weights[k] * p[1], r += t.weights[k] * p[2];
      }
      row[std::size_t(x) * 3] = ToByte(b);
      row[std::size_t(x) * 3 + 1] = ToByte(g);
      row[std::size_t(x) * 3 + 2] = ToByte(r);
    }
  }
}

}  // namespace vcl
