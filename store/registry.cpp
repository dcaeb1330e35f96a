#include "store/registry.h"

#include <utility>

bool TRegistry::OpenKey(std::wstring_view path, bool create) {
  const HKEY base = current_ ? current_.key.get() : root_;
  const KeyNames names = SplitKeyPath(path);
  OpenedKey opened = create ? CreateKey(base, names, KEY_ALL_ACCESS) : ::OpenKey(base, names, KEY_ALL_ACCESS);
  current_ = std::move(opened);
  return bool(current_);
}

std::optional<std::wstring> TRegistry::ReadString(std::wstring_view name) const {
  return ::ReadString(current_.key.get(), name);
}

void TRegistry::WriteString(std::wstring_view name, std::wstring_view value) const {
  const std::wstring n(name), v(value);
  const LONG status = current_ ? RegSetValueExW(current_.key.get(), n.c_str(), 0, REG_SZ,
                                                reinterpret_cast<const BYTE*>(v.c_str()),
                                                DWORD((v.size() + 1) * sizeof(wchar_t)))
                               : current_.status;
  if (status != ERROR_SUCCESS)
    throw ERegistryException("Failed to set data for '%s'", name, status);
}
