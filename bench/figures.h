#pragma once
// What the benchmark harnesses share: the clock, the median of runs, and a figure's row.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Milliseconds on the performance counter.
inline double Now() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) * 1000.0 / double(freq.QuadPart);
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One figure: its value, the floor's, their ratio and the goal.
inline void Row(const std::string& figure, double value, double floor, const char* unit, const std::string& goal) {
  const double ratio = floor > 0 ? value / floor : 0;
  std::printf("%-46s %11.1f %11.1f %-3s %7.3f   %s\n", figure.c_str(), value, floor, unit, ratio, goal.c_str());
}

}  // namespace bench
