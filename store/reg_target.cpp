// A file's key resolved to its scope and names, and opened from its root by them.
#include "store/reg_target.h"

#include <algorithm>

#include "text/case_blind.h"

namespace store::tree {

std::wstring ListPathOf(Scope scope) { return std::wstring(RootName(scope)) + L'\\' + kListPath; }

regkey::Opened OpenFromRoot(const Target& t, std::size_t n, bool create, REGSAM access) {
  const KeyNames& list = t.List();
  if (n <= list.size()) {
    const std::span<const std::wstring> first(list.data(), n);
    return create ? regkey::Create(t.root, first, access) : regkey::Open(t.root, first, access);
  }
  // App Paths, then the names below it from its handle: the same calls, name by name.
  const regkey::Opened appPaths = create ? regkey::Create(t.root, list, KEY_CREATE_SUB_KEY) : regkey::Open(t.root, list, 0);
  if (!appPaths) return {appPaths.status, {}};
  const std::span<const std::wstring> rest(t.below.data(), n - list.size());
  return create ? regkey::Create(appPaths.key.get(), rest, access) : regkey::Open(appPaths.key.get(), rest, access);
}

Target Resolve(const regfile::Key& key, const Roots& roots) {
  Target t{&key, Scope::Machine, nullptr, {}, {}, {}};
  const std::wstring spelled = W(key.path);
  const std::wstring_view path = spelled;
  const std::size_t root = std::min(path.find(L'\\'), path.size());
  const std::wstring_view rootName = path.substr(0, root);
  // Only plain ASCII names match: a name that only a casing table folds to one of ours may be
  // another key to the registry, and a key we call inside App Paths must be inside it.
  const auto is = [](std::wstring_view name, std::wstring_view ours) {
    return text::IsAscii(name) && text::SameCaseBlind(name, ours);
  };
  if (is(rootName, L"HKEY_LOCAL_MACHINE") || is(rootName, L"HKLM")) {
    t.scope = Scope::Machine;
    t.root = roots.machine;
  } else if (is(rootName, L"HKEY_CURRENT_USER") || is(rootName, L"HKCU")) {
    t.scope = Scope::User;
    t.root = roots.user;
  }
  // The names below the root: App Paths' checked (and kept only where the file spells them
  // otherwise), the rest as the file spells them.
  const KeyNames& list = ListNames();
  const std::size_t names = root < path.size() ? 1 + std::size_t(std::count(path.begin() + root + 1, path.end(), L'\\')) : 0;
  bool inside = t.root && names >= list.size(), asListed = true;
  if (inside) t.below.reserve(names - list.size());
  for (std::size_t start = root + 1, i = 0; inside && start <= path.size(); ++i) {
    const std::size_t end = std::min(path.find(L'\\', start), path.size());
    const std::wstring_view name = path.substr(start, end - start);
    if (i < list.size()) {
      inside = is(name, list[i]);
      asListed = asListed && name == list[i];
    } else {
      t.below.emplace_back(name);
    }
    start = end + 1;
  }
  if (!inside)
    throw ERegistryException(Fault("the key '%s' lies outside App Paths (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER\\"
                                   "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths)",
                                   spelled, ERROR_SUCCESS, key.line, Outcome::NothingWritten));
  if (key.deleted && t.below.empty())
    throw ERegistryException(Fault("the file deletes the App Paths key itself; delete its commands instead", {},
                                   ERROR_SUCCESS, key.line, Outcome::NothingWritten));
  if (!asListed) {
    const KeyNames all = SplitKeyPath(path);
    t.listSpelled.assign(all.begin() + 1, all.begin() + 1 + std::ptrdiff_t(list.size()));
  }
  if (!t.below.empty()) t.command = text::UpperCaseBlind(t.below.front());
  return t;
}

}  // namespace store::tree
