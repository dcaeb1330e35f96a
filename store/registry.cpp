#include "store/registry.h"

#include <algorithm>
#include <iterator>

#include "text/codepage.h"

namespace {

LONG OpenOne(HKEY base, const wchar_t* path, bool create, REGSAM access, HKEY* key) {
  return create ? RegCreateKeyExW(base, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                  key, nullptr)
                : RegOpenKeyExW(base, path, 0, access, key);
}

}  // namespace

std::string RegistryMessage(const char* templ, std::wstring_view name) {
  // The templates carry one %s.
  std::string message(templ);
  message.replace(message.find("%s"), 2, codepage::Narrow(name, CP_UTF8));
  return message;
}

LONG OpenRegistryKey(HKEY base, std::wstring_view path, bool create, REGSAM access, UniqueHKey& out) {
  out.reset();
  // A name over the registry's limit fails before anything on its way is created.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(L'\\', start), path.size());
    if (end - start > kMaxKeyName) return ERROR_FILENAME_EXCED_RANGE;
    start = end + 1;
  }
  UniqueHKey cur;
  for (std::size_t start = 0;;) {
    // Every name is within kMaxKeyName, so a group ends at a backslash no further than that.
    const std::size_t end =
        path.size() - start > kMaxKeyName ? path.rfind(L'\\', start + kMaxKeyName) : path.size();
    const bool last = end == path.size();
    const std::wstring group(path.substr(start, end - start));
    HKEY h = nullptr;
    const LONG status = OpenOne(cur ? cur.get() : base, group.c_str(), create,
                                last ? access : create ? KEY_CREATE_SUB_KEY : 0, &h);
    if (status != ERROR_SUCCESS) return status;
    cur.reset(h);
    if (last) break;
    start = end + 1;
  }
  out = std::move(cur);
  return ERROR_SUCCESS;
}

LONG SubkeyNames(HKEY key, std::vector<std::wstring>& names) {
  wchar_t name[kMaxKeyName + 1];
  for (DWORD i = 0;; ++i) {
    DWORD len = DWORD(std::size(name));
    const LONG status = RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    names.emplace_back(name, std::min<std::size_t>(len, std::size(name)));
  }
}

LONG OpenSubkeysForDeletion(DeletionTree& tree, const std::wstring& path, std::wstring& failedPath) {
  std::vector<std::wstring> names;
  if (const LONG status = SubkeyNames(tree.key.get(), names); status != ERROR_SUCCESS) {
    failedPath = path;
    return status;
  }
  for (auto& name : names) {
    DeletionTree child;
    const std::wstring childPath = path + L'\\' + name;
    LONG status = OpenRegistryKey(tree.key.get(), name, false, kDeleteAccess, child.key);
    if (status == ERROR_FILE_NOT_FOUND) continue;  // gone meanwhile
    if (status != ERROR_SUCCESS) {
      failedPath = childPath;
      return status;
    }
    if ((status = OpenSubkeysForDeletion(child, childPath, failedPath)) != ERROR_SUCCESS) return status;
    tree.children.emplace_back(std::move(name), std::move(child));
  }
  return ERROR_SUCCESS;
}

namespace {
LONG DeleteSubkeys(DeletionTree& tree) {
  for (auto& [name, child] : tree.children) {
    const LONG status = DeleteTree(child, tree.key.get(), name);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
  }
  return ERROR_SUCCESS;
}
}  // namespace

LONG DeleteTree(DeletionTree& tree, HKEY parent, std::wstring_view name) {
  const LONG status = DeleteSubkeys(tree);
  if (status != ERROR_SUCCESS) return status;
  tree.key.reset();
  return RegDeleteKeyW(parent, std::wstring(name).c_str());
}

std::optional<std::wstring> ReadRegistryString(HKEY key, std::wstring_view name) {
  const std::wstring n(name);
  if (!key) return std::nullopt;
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
    // Room for every byte in whole UTF-16 units; an odd last byte is dropped below.
    data.assign((size + 1) / 2, L'\0');
    DWORD got = DWORD(data.size() * sizeof(wchar_t));
    status = RegQueryValueExW(key, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
    if (status != ERROR_SUCCESS)
      throw ERegistryException(RegistryMessage("Failed to get data for '%s'", name), status);
    data.resize(std::min<std::size_t>(got / 2, data.size()));
  } else {
    return std::nullopt;  // no such value
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    throw ERegistryException(RegistryMessage("Invalid data type for '%s'", name));
  // The text ends at its first NUL, if any.
  if (const auto nul = data.find(L'\0'); nul != std::wstring::npos) data.resize(nul);
  return data;
}

bool TRegistry::OpenKey(std::wstring_view path, bool create) {
  lastOpen_ = OpenRegistryKey(current_ ? current_.get() : root_, path, create, access_, current_);
  return lastOpen_ == ERROR_SUCCESS;
}

std::optional<std::wstring> TRegistry::ReadString(std::wstring_view name) const {
  return ReadRegistryString(current_.get(), name);
}

void TRegistry::WriteString(std::wstring_view name, std::wstring_view value) const {
  const std::wstring n(name), v(value);
  const LONG status =
      current_ ? RegSetValueExW(current_.get(), n.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(v.c_str()),
                                DWORD((v.size() + 1) * sizeof(wchar_t)))
               : lastOpen_ != ERROR_SUCCESS ? lastOpen_ : ERROR_INVALID_HANDLE;
  if (status != ERROR_SUCCESS)
    throw ERegistryException(RegistryMessage("Failed to set data for '%s'", name), status);
}
