#pragma once
// One registry key at a time, as every part of the store opens, lists, reads and deletes
// keys: a handle that closes itself, statuses rather than exceptions (but for the string
// read, which raises the store's refusal), UTF-16 (W) entry points only.
#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/reg_error.h"
#include "win/unique.h"

using win::UniqueHKey;

// The longest name of one key, in UTF-16 units.
inline constexpr std::size_t kMaxKeyName = 255;

// A key path as the names on it, root side first.
using KeyNames = std::vector<std::wstring>;
KeyNames SplitKeyPath(std::wstring_view path);

// An opened key, or the registry's status for why there is none.
struct OpenedKey {
  LONG status = ERROR_INVALID_HANDLE;
  UniqueHKey key;
  explicit operator bool() const { return status == ERROR_SUCCESS; }
};

// Opens the key that names lead to from base, each child from its parent's handle (so no
// path is ever longer than one name; Wine refuses paths over 260 characters). The keys on
// the way are opened with no access: the registry checks none for looking further. No
// names opens base itself again. A name over kMaxKeyName fails with
// ERROR_FILENAME_EXCED_RANGE before anything is opened.
OpenedKey OpenKey(HKEY base, std::span<const std::wstring> names, REGSAM access);
// One subkey of an open key.
OpenedKey OpenSubkey(HKEY parent, std::wstring_view name, REGSAM access);
// The same, creating what is missing: the keys on the way are opened (or created) for
// KEY_CREATE_SUB_KEY, with options (REG_OPTION_NON_VOLATILE or _VOLATILE) for new ones.
// created says whether the last key is new.
OpenedKey CreateKey(HKEY base, std::span<const std::wstring> names, REGSAM access,
                    DWORD options = REG_OPTION_NON_VOLATILE, bool* created = nullptr);

// Lists a key's subkeys by index, up to the count the key had when asked: first
// reserve(count), then visit(name) once per index, with an empty name for an index whose
// key went away while we listed. The buffer grows for a key added meanwhile with a longer
// name. Returns the status of the count query, or of a refusal other than a vanished key,
// which ends the listing.
LONG EnumerateSubkeys(HKEY key, void* context, void (*reserve)(void*, DWORD),
                      void (*visit)(void*, std::wstring_view));
template <class Reserve, class Visit>
LONG ForEachSubkey(HKEY key, Reserve&& reserve, Visit&& visit) {
  struct Both {
    Reserve& r;
    Visit& v;
  } both{reserve, visit};
  return EnumerateSubkeys(
      key, &both, [](void* c, DWORD n) { static_cast<Both*>(c)->r(n); },
      [](void* c, std::wstring_view name) { static_cast<Both*>(c)->v(name); });
}
// The names of a key's subkeys that exist, in enumeration order.
LONG SubkeyNames(HKEY key, std::vector<std::wstring>& names);

// The string (REG_SZ or REG_EXPAND_SZ, unexpanded, up to its first NUL) held by the
// named value of an open key; none when key is null, the value is missing or it has no
// data. A value that keeps growing between the size query and the read is retried a few
// times, then refused. Raises "Failed to get data for '%s'" or "Invalid data type for '%s'".
std::optional<std::wstring> ReadString(HKEY key, std::wstring_view name);

// A key tree's deletion: the registry's status, and where it refused (empty on success).
struct TreeStatus {
  LONG status = ERROR_SUCCESS;
  std::wstring failedPath;
  explicit operator bool() const { return status == ERROR_SUCCESS; }
};
// Opens the key name below parent and every key below it with the access deleting needs;
// path names the key in failedPath. ERROR_FILE_NOT_FOUND when there is no such key; a
// key below it that went away meanwhile is left out.
TreeStatus CheckTreeDeletable(HKEY parent, std::wstring_view name, std::wstring_view path);
// Deletes the key name below parent with its whole subtree, all or nothing as far as the
// rights go: every key is opened for deletion before the first is deleted, so a refusal
// found then deletes nothing. Deepest first; one gone meanwhile counts as deleted.
TreeStatus DeleteKeyTree(HKEY parent, std::wstring_view name, std::wstring_view path);
