#pragma once
// What the store's operations share: opening a command's key, listing subkeys.
#include <windows.h>

#include <string>
#include <string_view>

#include "store/app_paths.h"
#include "store/registry.h"

namespace store::detail {

inline constexpr char kCannotOpen[] = "Failed to open the command '%s'";

inline std::wstring ItemPath(std::wstring_view keyName) { return std::wstring(kItemPrefix).append(keyName); }

// An existing key, for reading.
inline UniqueHKey OpenForReading(HKEY root, std::wstring_view path) {
  UniqueHKey key;
  OpenRegistryKey(root, path, false, KEY_READ, key);
  return key;
}

// An empty key name names no command (not App Paths itself).
inline UniqueHKey OpenCommand(std::wstring_view keyName, HKEY root) {
  if (keyName.empty()) return {};
  return OpenForReading(root, ItemPath(keyName));
}

// Calls visit(name) for each subkey, in enumeration order; one call per index, with an
// empty name for an index whose key went away while we listed.
template <class Visit>
void EnumerateNames(HKEY key, NameSink* sink, Visit visit) {
  DWORD count = 0, longest = 0;
  if (!key || RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return;
  if (sink) sink->Reserve(count);
  // A key added since the query may be longer than the longest was: the buffer grows.
  std::wstring name(std::size_t(longest) + 1, L'\0');
  for (DWORD i = 0; i < count; ++i) {
    LONG status;
    DWORD len;
    for (;;) {
      len = DWORD(name.size());
      status = RegEnumKeyExW(key, i, name.data(), &len, nullptr, nullptr, nullptr, nullptr);
      if (status != ERROR_MORE_DATA || name.size() > 4096) break;
      name.resize(name.size() * 2);
    }
    visit(status == ERROR_SUCCESS ? std::wstring_view(name.data(), len) : std::wstring_view());
  }
}

}  // namespace store::detail
