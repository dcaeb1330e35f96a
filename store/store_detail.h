#pragma once
// The command operations' private helpers: the key of one command, opened for reading or
// created for writing, and a value's text read and written as the operations raise it.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "store/app_paths.h"
#include "store/reg_error.h"
#include "store/regkey.h"
#include "text/case_blind.h"

namespace store::detail {

inline constexpr char kCannotOpen[] = "Failed to open the command '%s'";

// An empty key name names no command (not App Paths itself).
inline regkey::Opened OpenCommandKey(std::wstring_view keyName, HKEY root) {
  if (keyName.empty()) return {ERROR_FILE_NOT_FOUND, {}};
  return regkey::Open(root, ItemNames(keyName), KEY_READ);
}
inline win::UniqueHKey OpenCommand(std::wstring_view keyName, HKEY root) {
  return std::move(OpenCommandKey(keyName, root).key);
}

// regkey::ReadString's text; none when key is null or there is no such value. Raises
// "Failed to get data for '%s'" or "Invalid data type for '%s'".
std::optional<std::wstring> ReadValueText(HKEY key, std::wstring_view name);

// A command's values of ours (the default value, "Path", TelmoraTarget, TelmoraArguments)
// as one pass over an open key's values found them: one server call a value, where a query
// per name would cost one for each name that is absent too. Each front end's view of a
// command (Command, CommandValues) is made from these.
struct RawValue {
  bool present = false;
  DWORD type = REG_NONE;
  DWORD size = 0;               // bytes of data
  std::wstring text;            // the data as whole UTF-16 units, up to the first NUL
  LONG status = ERROR_SUCCESS;  // present, but its data could not be read
};
struct RawValues {
  RawValue path, dir, target, arguments;
  LONG unreadable = ERROR_SUCCESS;  // the key's values could not be listed
};
RawValues ReadRawValues(HKEY key);
// The last name of an open key's full path as the registry stores it; openedAs's last name
// when that is not known.
std::wstring StoredName(HKEY key, std::wstring_view openedAs);

// The command's key, created with the keys on its way when missing, with full access (as
// the window's registry object opens it, so that both front ends refuse alike). Raises
// "Failed to set data for '%s'" with valueName, the value it was opened to write.
regkey::Opened CreateCommandKey(std::wstring_view keyName, HKEY root, std::wstring_view valueName);
// Writes text with its NUL; raises "Failed to set data for '%s'".
void SetText(HKEY key, std::wstring_view name, std::wstring_view text, DWORD type = REG_SZ);

// Case-blind, as file names compare.
inline bool EndsWith(std::wstring_view s, std::wstring_view tail) {
  return s.size() >= tail.size() && text::SameCaseBlind(s.substr(s.size() - tail.size()), tail);
}
// The text inside one pair of quotes around the whole, else the text.
inline std::wstring_view Unquoted(std::wstring_view s) {
  if (s.size() >= 2 && s.front() == L'"' && s.back() == L'"') return s.substr(1, s.size() - 2);
  return s;
}
// The path a handle stands for, as the system resolved it: no \\?\ prefix; empty when the
// system cannot say.
std::wstring FinalPath(HANDLE h);

}  // namespace store::detail
