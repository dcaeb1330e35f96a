#pragma once
// The registry's own limits, in UTF-16 units: what a .reg file may hold, and what the store
// checks before it asks the registry. Plain C++, so that both take them from here.
#include <cstddef>

namespace regfile {

inline constexpr std::size_t kMaxKeyNameChars = 255;
inline constexpr std::size_t kMaxValueNameChars = 16383;
inline constexpr std::size_t kMaxKeyDepth = 512;

}  // namespace regfile
