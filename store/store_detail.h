#pragma once
// The store's private helpers: the key of one command, opened for reading.
#include <windows.h>

#include <string>
#include <string_view>

#include "store/app_paths.h"
#include "store/reg_key.h"

namespace store::detail {

inline constexpr char kCannotOpen[] = "Failed to open the command '%s'";

// A command's key below the root, as a path (for TRegistry) and as names.
inline std::wstring ItemPath(std::wstring_view keyName) {
  return std::wstring(kListPath).append(L"\\").append(keyName);
}
inline KeyNames ItemNames(std::wstring_view keyName) {
  KeyNames names = ListNames();
  names.emplace_back(keyName);
  return names;
}

// An empty key name names no command (not App Paths itself).
inline OpenedKey OpenCommandKey(std::wstring_view keyName, HKEY root) {
  if (keyName.empty()) return {ERROR_FILE_NOT_FOUND, {}};
  return OpenKey(root, ItemNames(keyName), KEY_READ);
}
inline UniqueHKey OpenCommand(std::wstring_view keyName, HKEY root) {
  return std::move(OpenCommandKey(keyName, root).key);
}

}  // namespace store::detail
