#include "store/regkey.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>

#include "regfile/limits.h"

namespace store::regkey {

namespace {

// How often a value that grows between the size query and the read is asked again.
constexpr int kReadTries = 4;

bool NamesFit(std::span<const std::wstring> names) {
  return std::all_of(names.begin(), names.end(), [](const std::wstring& n) { return n.size() <= regfile::kMaxKeyNameChars; });
}

Opened Walk(HKEY base, std::span<const std::wstring> names, REGSAM access, bool create, DWORD options,
            bool* created) noexcept {
  Opened out;
  if (created) *created = false;
  // A name over the registry's limit fails before anything on its way is created.
  if (!NamesFit(names)) {
    out.status = ERROR_FILENAME_EXCED_RANGE;
    return out;
  }
  if (names.empty()) {
    HKEY h = nullptr;
    out.status = RegOpenKeyExW(base, L"", 0, access, &h);
    if (out.status == ERROR_SUCCESS) out.key.reset(h);
    return out;
  }
  win::UniqueHKey cur;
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
    if (last && created) *created = disposition == REG_CREATED_NEW_KEY;
  }
  out.status = ERROR_SUCCESS;
  out.key = std::move(cur);
  return out;
}

}  // namespace

Opened Open(HKEY base, std::span<const std::wstring> names, REGSAM access) noexcept {
  return Walk(base, names, access, false, 0, nullptr);
}

Opened OpenSubkey(HKEY parent, std::wstring_view name, REGSAM access) noexcept {
  Opened out;
  if (name.size() > regfile::kMaxKeyNameChars) {
    out.status = ERROR_FILENAME_EXCED_RANGE;
    return out;
  }
  // A name that fits the registry fits here, NUL and all: nothing to allocate.
  wchar_t one[regfile::kMaxKeyNameChars + 1];
  *std::copy(name.begin(), name.end(), one) = L'\0';
  HKEY h = nullptr;
  out.status = RegOpenKeyExW(parent, one, 0, access, &h);
  if (out.status == ERROR_SUCCESS) out.key.reset(h);
  return out;
}

Opened Create(HKEY base, std::span<const std::wstring> names, REGSAM access, DWORD options, bool* created) noexcept {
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
  reserve(context, count);
  // A key added since the query may be longer than the longest was: the buffer grows, up
  // to the registry's limit. Room for the longest name there can be: nothing to allocate.
  wchar_t name[regfile::kMaxKeyNameChars + 1];
  DWORD room = std::min<DWORD>(std::max<DWORD>(longest, 1) + 1, DWORD(std::size(name)));
  for (DWORD i = 0; i < count; ++i) {
    LONG status;
    DWORD len;
    for (;;) {
      len = room;
      status = RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
      if (status != ERROR_MORE_DATA || room == std::size(name)) break;
      room = DWORD(std::size(name));
    }
    if (status == ERROR_SUCCESS) {
      visit(context, std::wstring_view(name, std::min<DWORD>(len, room)));
    } else if (status == ERROR_NO_MORE_ITEMS) {
      visit(context, {});  // keys went away while we listed
    } else {
      return status;
    }
  }
  return ERROR_SUCCESS;
}

LONG SubkeyNames(HKEY key, std::vector<std::wstring>& names) noexcept {
  try {
    return ForEachSubkey(
        key, [&](DWORD n) { names.reserve(names.size() + n); },
        [&](std::wstring_view name) {
          if (!name.empty()) names.emplace_back(name);
        });
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

LONG ReadString(HKEY key, std::wstring_view name, std::wstring& text) noexcept {
  try {
    const std::wstring n(name);
    // Most paths fit a small buffer: one query reads them (a listing reads thousands).
    wchar_t small[256];
    DWORD type = REG_NONE, size = sizeof small;
    LONG status = RegQueryValueExW(key, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(small), &size);
    std::wstring data;
    if (status == ERROR_SUCCESS) {
      if (size == 0) {
        text.clear();
        return ERROR_SUCCESS;
      }
      // Only what the registry returned counts; an odd last byte is dropped.
      data.assign(small, std::min<std::size_t>(size / 2, std::size(small)));
    } else if (status == ERROR_MORE_DATA) {
      // Another writer may grow the value between the queries: a few tries, each sized from
      // the size the last one reported.
      for (int attempt = 0; status == ERROR_MORE_DATA && attempt < kReadTries; ++attempt) {
        // Room for every byte in whole UTF-16 units; an odd last byte is dropped below.
        data.assign((std::size_t(size) + 1) / 2, L'\0');
        size = DWORD(data.size() * sizeof(wchar_t));
        status = RegQueryValueExW(key, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
      }
      if (status != ERROR_SUCCESS) return status;
      data.resize(std::min<std::size_t>(size / 2, data.size()));
    } else {
      return status;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_DATATYPE_MISMATCH;
    // The text ends at its first NUL, if any.
    if (const auto nul = data.find(L'\0'); nul != std::wstring::npos) data.resize(nul);
    text = std::move(data);
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

LONG ReadRaw(HKEY key, const wchar_t* name, DWORD& type, std::vector<BYTE>& data) noexcept {
  try {
    std::vector<BYTE> read;
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
      DWORD got = REG_NONE, size = 0;
      LONG status = RegQueryValueExW(key, name, nullptr, &got, nullptr, &size);
      if (status != ERROR_SUCCESS) return status;
      read.assign(size ? size : 1, 0);  // never null: that would ask the size again, not read
      status = RegQueryValueExW(key, name, nullptr, &got, read.data(), &size);
      if (status == ERROR_MORE_DATA) continue;  // grew meanwhile
      if (status != ERROR_SUCCESS) return status;
      read.resize(size);
      type = got;
      data = std::move(read);
      return ERROR_SUCCESS;
    }
    return ERROR_MORE_DATA;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

namespace {

constexpr REGSAM kDeleteAccess = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;

// A key opened for deletion with its whole subtree.
struct DeletionTree {
  win::UniqueHKey key;
  std::vector<std::pair<std::wstring, DeletionTree>> children;
};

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
    DeletionTree child{win::UniqueHKey(h), {}};
    if ((status = OpenSubtree(child, childPath, failedPath)) != ERROR_SUCCESS) return status;
    tree.children.emplace_back(std::move(name), std::move(child));
  }
  return ERROR_SUCCESS;
}

TreeStatus OpenTree(HKEY parent, std::wstring_view name, std::wstring_view path, DeletionTree& tree) {
  TreeStatus result;
  HKEY h = nullptr;
  result.status = name.size() > regfile::kMaxKeyNameChars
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

LONG DeleteOpened(DeletionTree& tree, HKEY parent, const std::wstring& name, const std::wstring& path,
                  std::wstring& failedPath) {
  for (auto& [childName, child] : tree.children) {
    const LONG status = DeleteOpened(child, tree.key.get(), childName, path + L'\\' + childName, failedPath);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
  }
  tree.key.reset();
  const LONG status = RegDeleteKeyW(parent, name.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) failedPath = path;
  return status;
}

// Out of memory on the way: the status says so; where is not known.
TreeStatus OutOfMemory() noexcept {
  TreeStatus result;
  result.status = ERROR_NOT_ENOUGH_MEMORY;
  return result;
}

}  // namespace

LONG DeleteOpenedKey(HKEY key) noexcept {
  using DeleteKey = LONG(WINAPI*)(HANDLE);
  using ToWin32 = ULONG(WINAPI*)(LONG);
  // Looked up per call: a static here would link the run time's guards into the window.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto remove = ntdll ? reinterpret_cast<DeleteKey>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDeleteKey"))) : nullptr;
  const auto toWin32 =
      ntdll ? reinterpret_cast<ToWin32>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError"))) : nullptr;
  if (!remove || !toWin32) return ERROR_CALL_NOT_IMPLEMENTED;
  const LONG status = remove(key);
  if (status == 0) return ERROR_SUCCESS;
  const ULONG error = toWin32(status);
  return error ? LONG(error) : LONG(ERROR_CAN_NOT_COMPLETE);  // a failure never reads as success
}

TreeStatus CheckTreeDeletable(HKEY parent, std::wstring_view name, std::wstring_view path) noexcept {
  try {
    DeletionTree tree;
    return OpenTree(parent, name, path, tree);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

TreeStatus DeleteTree(HKEY parent, std::wstring_view name, std::wstring_view path) noexcept {
  try {
    DeletionTree tree;
    TreeStatus result = OpenTree(parent, name, path, tree);
    if (!result) return result;
    result.status = DeleteOpened(tree, parent, std::wstring(name), std::wstring(path), result.failedPath);
    // The key itself gone since it was opened: no such key, as when it was never there.
    if (result.status == ERROR_FILE_NOT_FOUND) result.failedPath = path;
    return result;
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

}  // namespace store::regkey
