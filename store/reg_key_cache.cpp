/*
 * Keeps each scope's App Paths key open, once for looking and once for creating below it, and
 * opens deeper keys by their names relative to it. Parent hands out the kept handle when App Paths
 * is the parent, else a key opened into the caller's holder.
 */
#include "store/reg_key_cache.h"

namespace store::tree {

const regkey::Opened& ListKeys::List(const Target& t, bool create) {
  const int s = int(t.scope);
  if (create) {
    if (!creatable_[s]) {
      create_[s] = regkey::Create(t.root, ListNames(), KEY_CREATE_SUB_KEY);
      creatable_[s] = true;
    }
    return create_[s];
  }
  // A handle made for creating also serves lookups, so App Paths is not opened a second time.
  if (creatable_[s] && create_[s]) return create_[s];
  // Looked up again while it is missing: a later write may create it.
  if (!looked_[s] || lookup_[s].status == ERROR_FILE_NOT_FOUND) {
    lookup_[s] = regkey::Open(t.root, ListNames(), 0);
    looked_[s] = true;
  }
  return lookup_[s];
}

regkey::Opened ListKeys::Open(const Target& t, std::size_t n, bool create, REGSAM access) {
  const std::size_t below = ListNames().size();
  if (n <= below) return OpenFromRoot(t, n, create, access);
  const regkey::Opened& list = List(t, create);
  if (!list) return {list.status, {}};
  // Only the names below App Paths: with n of 6 and 4 names above, two names are opened.
  const std::span<const std::wstring> rest(t.below.data(), n - below);
  return create ? regkey::Create(list.key.get(), rest, access) : regkey::Open(list.key.get(), rest, access);
}

LONG ListKeys::Parent(const Target& t, regkey::Opened& holder, HKEY& parent) {
  // When the parent's name count equals App Paths' own, the cached handle is used without opening
  // anything.
  const std::size_t n = t.Depth() - 1;
  if (n == ListNames().size()) {
    const regkey::Opened& list = List(t, false);
    parent = list.key.get();
    return list.status;
  }
  holder = Open(t, n, false, 0);
  parent = holder.key.get();
  return holder.status;
}

}  // namespace store::tree
