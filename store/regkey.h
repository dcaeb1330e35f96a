#pragma once
// The key layer: one registry key at a time, as every part of the store opens, lists, reads
// and deletes keys. Every function here returns the registry's status (a LONG, or a result
// holding one) and never throws: each is noexcept, and a lack of memory is
// ERROR_NOT_ENOUGH_MEMORY. EnumerateSubkeys and ForEachSubkey, which call back, pass on what
// their callbacks throw and throw nothing of their own.
// UTF-16 (W) entry points only; the handles close themselves.
#include <windows.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win/unique.h"

namespace store::regkey {

// An opened key, or the registry's status for why there is none.
struct Opened {
  LONG status = ERROR_INVALID_HANDLE;
  win::UniqueHKey key;
  explicit operator bool() const noexcept { return status == ERROR_SUCCESS; }
};

// Opens the key that names lead to from base, each child from its parent's handle (so no
// path is ever longer than one name; Wine refuses paths over 260 characters). The keys on
// the way are opened with no access: the registry checks none for looking further. No
// names opens base itself again. A name over the registry's limit fails with
// ERROR_FILENAME_EXCED_RANGE before anything is opened.
Opened Open(HKEY base, std::span<const std::wstring> names, REGSAM access) noexcept;
// One subkey of an open key.
Opened OpenSubkey(HKEY parent, std::wstring_view name, REGSAM access) noexcept;
// The same as Open, creating what is missing: the keys on the way are opened (or created)
// for KEY_CREATE_SUB_KEY, with options (REG_OPTION_NON_VOLATILE or _VOLATILE) for new ones.
// created says whether the last key is new.
Opened Create(HKEY base, std::span<const std::wstring> names, REGSAM access,
              DWORD options = REG_OPTION_NON_VOLATILE, bool* created = nullptr) noexcept;

// Lists a key's subkeys by index, up to the count the key had when asked: first
// reserve(count), then visit(name) once per index, with an empty name for an index whose
// key went away while we listed. The buffer grows for a key added meanwhile with a longer
// name. Returns the status of the count query, or of a refusal other than a vanished key,
// which ends the listing. What reserve or visit throw passes through; nothing else is thrown.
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
// Appends the names of a key's subkeys that exist, in enumeration order.
LONG SubkeyNames(HKEY key, std::vector<std::wstring>& names) noexcept;

// The string (REG_SZ or REG_EXPAND_SZ, unexpanded, up to its first NUL) held by the named
// value of an open key, into text. A value with no data is the empty string, whatever its
// type. ERROR_FILE_NOT_FOUND when there is no such value, ERROR_DATATYPE_MISMATCH when it is
// not text. A value that keeps growing between the size query and the read is retried a few
// times, then refused with ERROR_MORE_DATA. text is changed on success only.
LONG ReadString(HKEY key, std::wstring_view name, std::wstring& text) noexcept;

// The named value's type and data, raw, into type and data: sized by a query, then read. A
// value that keeps growing between the two is retried a few times, then refused with
// ERROR_MORE_DATA; ERROR_FILE_NOT_FOUND when there is no such value. type and data are
// changed on success only.
LONG ReadRaw(HKEY key, const wchar_t* name, DWORD& type, std::vector<BYTE>& data) noexcept;

// A key tree's deletion: the registry's status, and where it refused (empty on success).
struct TreeStatus {
  LONG status = ERROR_SUCCESS;
  std::wstring failedPath;
  explicit operator bool() const noexcept { return status == ERROR_SUCCESS; }
};
// Opens the key name below parent and every key below it with the access deleting needs;
// path names the key in failedPath. ERROR_FILE_NOT_FOUND, with path, when there is no such
// key; a key below it that went away meanwhile is left out.
TreeStatus CheckTreeDeletable(HKEY parent, std::wstring_view name, std::wstring_view path) noexcept;
// Deletes the key that key is a handle of (opened with DELETE; it must have no subkeys) in
// one call: ntdll's NtDeleteKey, the user-mode name of the driver kit's ZwDeleteKey. The
// handle still needs closing. A status other than ERROR_SUCCESS deleted nothing;
// ERROR_CALL_NOT_IMPLEMENTED where the system has no such call.
LONG DeleteOpenedKey(HKEY key) noexcept;
// Deletes the key name below parent with its whole subtree, all or nothing as far as the
// rights go: every key is opened for deletion before the first is deleted, so a refusal
// found then deletes nothing. Deepest first; a key below it gone meanwhile counts as deleted.
// ERROR_FILE_NOT_FOUND, with path, when the key is not there or goes before it is deleted.
TreeStatus DeleteTree(HKEY parent, std::wstring_view name, std::wstring_view path) noexcept;

}  // namespace store::regkey
