/*
 * Carries out TRegistry over the key layer: OpenKey walks a path and keeps the opened key, or why
 * it failed, in current_, which every read and write acts on.
 */
#include "store/registry.h"

#include <utility>

#include "store/store_detail.h"

bool TRegistry::OpenKey(std::wstring_view path, bool create) {
  // Paths nest: with A open, OpenKey("B") reaches A\B; CloseKey first to start from the root
  // again.
  const HKEY base = current_ ? current_.key.get() : root_;
  const store::KeyNames names = store::SplitKeyPath(path);
  store::regkey::Opened opened = create ? store::regkey::Create(base, names, KEY_ALL_ACCESS)
                                        : store::regkey::Open(base, names, KEY_ALL_ACCESS);
  current_ = std::move(opened);
  return bool(current_);
}

std::optional<std::wstring> TRegistry::ReadString(std::wstring_view name) const {
  return store::detail::ReadValueText(current_.key.get(), name);
}

void TRegistry::WriteString(std::wstring_view name, std::wstring_view value) const {
  // No key open: the open's status is the write's.
  if (!current_) throw ERegistryException("Failed to set data for '%s'", name, current_.status);
  store::detail::SetText(current_.key.get(), name, value);
}
