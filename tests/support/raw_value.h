#pragma once
// Registry values written raw, past the code under test, so that a test can set up any bytes.
#include <windows.h>

#include <string>
#include <string_view>

namespace testing_support {

// Sets name under root\path (created if need be) to exactly these bytes of this type.
inline LONG SetRawValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type,
                        const std::string& data) {
  HKEY key;
  LONG s = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (s != ERROR_SUCCESS) return s;
  // Followed by a unit that is not NUL, so that the registry stores the bytes as they are
  // (it adds a NUL it finds just past a string's data).
  const std::string padded = data + "\xff\xff";
  s = RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(padded.data()), DWORD(data.size()));
  RegCloseKey(key);
  return s;
}

// A string's UTF-16LE bytes, with its terminating NUL unless nul is false.
inline std::string Le16(std::wstring_view s, bool nul = true) {
  std::string b;
  for (const wchar_t c : s) {
    b += char(c & 0xff);
    b += char(c >> 8);
  }
  if (nul) b.append(2, '\0');
  return b;
}

}  // namespace testing_support
