#pragma once
// Names and paths compare as the registry and the file system compare them: ordinal, case-blind
// (no locale, so "I" and "i" match in every language and nothing else is folded).
#include <windows.h>

#include <string_view>

namespace text {

// Below zero, zero or above zero, as a sort wants it.
inline int CompareCaseBlind(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) - CSTR_EQUAL;
}

inline bool SameCaseBlind(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && CompareCaseBlind(a, b) == 0;
}
// A name as a .reg file holds it (UTF-16 units), against a wide one.
inline bool SameCaseBlind(std::u16string_view a, std::wstring_view b) {
  return SameCaseBlind(std::wstring_view(reinterpret_cast<const wchar_t*>(a.data()), a.size()), b);
}

}  // namespace text
