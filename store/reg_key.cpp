/*
 * Opens, creates, lists, reads and deletes registry keys one name at a time, returning statuses
 * rather than throwing, except ReadString. OpenKey, OpenSubkey and CreateKey all go through Walk,
 * which descends handle by handle and keeps only the current key open. SubkeyNames is built on
 * EnumerateSubkeys and in turn feeds OpenSubtree. Deleting a tree first opens every key of it into
 * a DeletionTree, then DeleteOpened removes them deepest first, so a missing right is found before
 * any key is deleted.
 */
#include "store/reg_key.h"

#include <algorithm>
#include <iterator>
#include <utility>

// Splits on every backslash without trimming: "A\B" gives {A, B}, an empty path gives one empty
// name, and "A\" gives {A, ""}.
KeyNames SplitKeyPath(std::wstring_view path) {
  KeyNames names;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(path.find(L'\\', start), path.size());
    names.emplace_back(path.substr(start, end - start));
    if (end == path.size()) return names;
    start = end + 1;
  }
}

namespace {

bool NamesFit(std::span<const std::wstring> names) {
  return std::all_of(names.begin(), names.end(), [](const std::wstring& n) { return n.size() <= kMaxKeyName; });
}

// Each name is opened or created from the handle before it, so no call ever sees a longer path.
// Replacing cur closes the previous handle; on a failure the status is returned with no key.
OpenedKey Walk(HKEY base, std::span<const std::wstring> names, REGSAM access, bool create, DWORD options,
               bool* created) {
  OpenedKey out;
  if (created) *created = false;
  // A name over the registry's limit fails before anything on its way is created.
  if (!NamesFit(names)) {
    out.status = ERROR_FILENAME_EXCED_RANGE;
    return out;
  }
  // No names reopens base itself with the requested access, giving a handle the caller owns apart
  // from base.
  if (names.empty()) {
    HKEY h = nullptr;
    out.status = RegOpenKeyExW(base, L"", 0, access, &h);
    if (out.status == ERROR_SUCCESS) out.key.reset(h);
    return out;
  }
  UniqueHKey cur;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    const REGSAM want = last ? access : create ? KEY_CREATE_SUB_KEY : 0;
    HKEY h = nullptr;
    DWORD disposition = 0;
    const LONG status =
        create ? RegCreateKeyExW(cur ? cur.get() : base, names[i].c_str(), 0, nullptr, options, want, nullptr, &h,
                                 &disposition)
               : RegOpenKeyExW(cur ? cur.get() : base, names[i].c_str(), 0, want, &h);
    if (status != ERROR_SUCCESS) {
      out.status = status;
      return out;
    }
    cur.reset(h);
    // Only the last key's disposition is reported; keys created on the way are not.
    if (last && created) *created = disposition == REG_CREATED_NEW_KEY;
  }
  out.status = ERROR_SUCCESS;
  out.key = std::move(cur);
  return out;
}

}  // namespace

OpenedKey OpenKey(HKEY base, std::span<const std::wstring> names, REGSAM access) {
  return Walk(base, names, access, false, 0, nullptr);
}

OpenedKey OpenSubkey(HKEY parent, std::wstring_view name, REGSAM access) {
  const std::wstring one(name);
  return Walk(parent, std::span(&one, 1), access, false, 0, nullptr);
}

OpenedKey CreateKey(HKEY base, std::span<const std::wstring> names, REGSAM access, DWORD options, bool* created) {
  return Walk(base, names, access, true, options, created);
}

LONG EnumerateSubkeys(HKEY key, void* context, void (*reserve)(void*, DWORD),
                      void (*visit)(void*, std::wstring_view)) {
  DWORD count = 0, longest = 0;
  if (!key) return ERROR_INVALID_HANDLE;
  if (const LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr);
      status != ERROR_SUCCESS)
    return status;
  // reserve gets the count before any visit, so a caller can size its storage once.
  reserve(context, count);
  // A key added since the query may be longer than the longest was: the buffer grows, up
  // to the registry's limit.
  std::wstring name(std::max<std::size_t>(longest, 1) + 1, L'\0');
  for (DWORD i = 0; i < count; ++i) {
    LONG status;
    DWORD len;
    for (;;) {
      len = DWORD(name.size());
      status = RegEnumKeyExW(key, i, name.data(), &len, nullptr, nullptr, nullptr, nullptr);
      // ERROR_MORE_DATA grows the buffer once to kMaxKeyName + 1 units; a buffer already that
      // large stops retrying, and the status then ends the listing as a refusal.
      if (status != ERROR_MORE_DATA || name.size() > kMaxKeyName) break;
      name.resize(kMaxKeyName + 1);
    }
    if (status == ERROR_SUCCESS) {
      // len counts the units written without the terminator; the min keeps the view inside the
      // buffer.
      visit(context, std::wstring_view(name.data(), std::min<std::size_t>(len, name.size())));
    } else if (status == ERROR_NO_MORE_ITEMS) {
      visit(context, {});  // keys went away while we listed
    } else {
      return status;
    }
  }
  return ERROR_SUCCESS;
}

// Names are appended to what names already holds; empty names, which mark indices whose key
// vanished, are dropped.
LONG SubkeyNames(HKEY key, std::vector<std::wstring>& names) {
  return ForEachSubkey(
      key, [&](DWORD n) { names.reserve(names.size() + n); },
      [&](std::wstring_view name) {
        if (!name.empty()) names.emplace_back(name);
      });
}

std::optional<std::wstring> ReadString(HKEY key, std::wstring_view name) {
  if (!key) return std::nullopt;
  const std::wstring n(name);
  // Most paths fit a small buffer: one query reads them (a listing reads thousands).
  wchar_t small[256];
  DWORD type = REG_NONE, size = sizeof small;
  LONG status = RegQueryValueExW(key, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(small), &size);
  std::wstring data;
  if (status == ERROR_SUCCESS) {
    if (size == 0) return std::wstring();
    // Only what the registry returned counts; an odd last byte is dropped.
    data.assign(small, std::min<std::size_t>(size / 2, std::size(small)));
  } else if (status == ERROR_MORE_DATA) {
    // Another writer may grow the value between the queries: a few tries, each sized from
    // the size the last one reported.
    constexpr int kTries = 4;
    // Example: a first query reporting 1001 bytes allocates 501 units (1002 bytes); if the value
    // grew meanwhile the next try uses the newly reported size, and still ERROR_MORE_DATA after
    // four tries is raised as a refusal.
    for (int attempt = 0; status == ERROR_MORE_DATA && attempt < kTries; ++attempt) {
      // Room for every byte in whole UTF-16 units; an odd last byte is dropped below.
      data.assign((std::size_t(size) + 1) / 2, L'\0');
      size = DWORD(data.size() * sizeof(wchar_t));
      status = RegQueryValueExW(key, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    }
    if (status != ERROR_SUCCESS)
      throw ERegistryException("Failed to get data for '%s'", name, status);
    // size / 2 drops an odd last byte: 1001 bytes keep 500 units.
    data.resize(std::min<std::size_t>(size / 2, data.size()));
  } else {
    return std::nullopt;  // no such value
  }
  // The type is checked only after the read, so a value of another type is refused rather than
  // reported missing.
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    throw ERegistryException("Invalid data type for '%s'", name);
  // The text ends at its first NUL, if any.
  if (const auto nul = data.find(L'\0'); nul != std::wstring::npos) data.resize(nul);
  return data;
}

namespace {

// DELETE removes the key itself; listing needs KEY_QUERY_VALUE for RegQueryInfoKeyW and
// KEY_ENUMERATE_SUB_KEYS for RegEnumKeyExW.
constexpr REGSAM kDeleteAccess = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;

// A key opened for deletion with its whole subtree.
struct DeletionTree {
  UniqueHKey key;
  // Each subkey's name, kept with its own opened tree in enumeration order, so deletion uses the
  // very names that were opened.
  std::vector<std::pair<std::wstring, DeletionTree>> children;
};

// Recursively opens every subkey with kDeleteAccess and holds all the handles in tree; the first
// refusal stops the walk and names that key in failedPath.
LONG OpenSubtree(DeletionTree& tree, const std::wstring& path, std::wstring& failedPath) {
  std::vector<std::wstring> names;
  if (const LONG status = SubkeyNames(tree.key.get(), names); status != ERROR_SUCCESS) {
    failedPath = path;
    return status;
  }
  for (auto& name : names) {
    const std::wstring childPath = path + L'\\' + name;
    HKEY h = nullptr;
    LONG status = RegOpenKeyExW(tree.key.get(), name.c_str(), 0, kDeleteAccess, &h);
    if (status == ERROR_FILE_NOT_FOUND) continue;  // gone meanwhile
    if (status != ERROR_SUCCESS) {
      failedPath = childPath;
      return status;
    }
    DeletionTree child{UniqueHKey(h), {}};
    if ((status = OpenSubtree(child, childPath, failedPath)) != ERROR_SUCCESS) return status;
    tree.children.emplace_back(std::move(name), std::move(child));
  }
  return ERROR_SUCCESS;
}

// A name over kMaxKeyName is refused before the registry is called; when the top key cannot be
// opened, failedPath is path itself.
TreeStatus OpenTree(HKEY parent, std::wstring_view name, std::wstring_view path, DeletionTree& tree) {
  TreeStatus result;
  HKEY h = nullptr;
  result.status = name.size() > kMaxKeyName
                      ? LONG(ERROR_FILENAME_EXCED_RANGE)
                      : RegOpenKeyExW(parent, std::wstring(name).c_str(), 0, kDeleteAccess, &h);
  if (result.status == ERROR_SUCCESS) {
    tree.key.reset(h);
    result.status = OpenSubtree(tree, std::wstring(path), result.failedPath);
  } else {
    result.failedPath = path;
  }
  return result;
}

// Children go before their parent, since RegDeleteKeyW refuses a key that still has subkeys; a
// child already gone counts as deleted and the walk goes on.
LONG DeleteOpened(DeletionTree& tree, HKEY parent, const std::wstring& name, const std::wstring& path,
                  std::wstring& failedPath) {
  for (auto& [childName, child] : tree.children) {
    const LONG status = DeleteOpened(child, tree.key.get(), childName, path + L'\\' + childName, failedPath);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
  }
  // This key's own handle is closed first; only the parent's handle and the name are used to
  // delete it.
  tree.key.reset();
  const LONG status = RegDeleteKeyW(parent, name.c_str());
  // ERROR_FILE_NOT_FOUND reaches the caller with failedPath left unset.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) failedPath = path;
  return status;
}

}  // namespace

// Opens the whole tree exactly as a deletion would and closes every handle again on return,
// deleting nothing.
TreeStatus CheckTreeDeletable(HKEY parent, std::wstring_view name, std::wstring_view path) {
  DeletionTree tree;
  return OpenTree(parent, name, path, tree);
}

TreeStatus DeleteKeyTree(HKEY parent, std::wstring_view name, std::wstring_view path) {
  DeletionTree tree;
  // A refusal while opening returns here, before the first key is deleted.
  TreeStatus result = OpenTree(parent, name, path, tree);
  if (!result) return result;
  result.status = DeleteOpened(tree, parent, std::wstring(name), std::wstring(path), result.failedPath);
  return result;
}
