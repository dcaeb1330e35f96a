#pragma once
// The window's registry object, in the shape the command store needs: a root key and at
// most one open key, which it closes on every path. Over the key layer (store/regkey.h); it
// raises the command operations' refusals (store/reg_error.h).
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "store/regkey.h"

class TRegistry {
public:
  TRegistry() = default;  // root HKEY_CURRENT_USER, no key open
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  void SetRootKey(HKEY root) { CloseKey(); root_ = root; }
  HKEY CurrentKey() const { return current_.key.get(); }

  // Opens path (relative to the open key, or to the root when none is open) with full
  // access, creating it and the keys on its way when create is set. On failure no key is
  // current, and the open's status is kept: a write then fails with it.
  bool OpenKey(std::wstring_view path, bool create);
  void CloseKey() { current_ = {}; }

  // The string held by the named value, as regkey::ReadString reads it; none when no key is
  // open or there is no such value. Raises "Failed to get data for '%s'" or "Invalid data
  // type for '%s'".
  std::optional<std::wstring> ReadString(std::wstring_view name) const;
  // Raises "Failed to set data for '%s'", also when no key is open.
  void WriteString(std::wstring_view name, std::wstring_view value) const;

private:
  HKEY root_ = HKEY_CURRENT_USER;
  store::regkey::Opened current_;  // the open key, or why none is (ERROR_INVALID_HANDLE: none asked for)
};
