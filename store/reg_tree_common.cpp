#include "store/reg_tree_detail.h"

#include <algorithm>


namespace store::tree {

// ASCII case-blind: enough for our fixed names, and never matches more than the registry
// would, so a key we call inside App Paths is inside it.
bool SameAscii(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x = wchar_t(x + 32);
    if (y >= L'A' && y <= L'Z') y = wchar_t(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && (a.empty() || CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()), int(a.size()),
                                                                      reinterpret_cast<const wchar_t*>(b.data()), int(b.size()),
                                                                      TRUE) == CSTR_EQUAL);
}

// names[0, n), opened (or created) from base name by name.
OpenedKey OpenNames(HKEY base, const std::vector<std::wstring>& names, std::size_t n, bool create, REGSAM access) {
  const std::span<const std::wstring> first(names.data(), n);
  return create ? CreateKey(base, first, access) : OpenKey(base, first, access);
}

OpenedKey ListKeys::Open(const Target& t, std::size_t n, bool create, REGSAM access) {
  const std::size_t below = ListNames().size();
  if (n <= below) return OpenNames(t.root, t.names, n, create, access);
  const int s = int(t.scope);
  const OpenedKey* list = nullptr;
  if (create) {
    if (!creatable_[s]) {
      create_[s] = CreateKey(t.root, ListNames(), KEY_CREATE_SUB_KEY);
      creatable_[s] = true;
    }
    list = &create_[s];
  } else if (creatable_[s] && create_[s]) {
    list = &create_[s];
  } else {
    // Looked up again while it is missing: a later write may create it.
    if (!looked_[s] || lookup_[s].status == ERROR_FILE_NOT_FOUND) {
      lookup_[s] = OpenKey(t.root, ListNames(), 0);
      looked_[s] = true;
    }
    list = &lookup_[s];
  }
  if (!*list) return {list->status, {}};
  const std::span<const std::wstring> rest(t.names.data() + below, n - below);
  return create ? CreateKey(list->key.get(), rest, access) : OpenKey(list->key.get(), rest, access);
}

void ReadValues(HKEY key, regfile::Key& out, const std::wstring& path) {
  // Buffers sized from the key's own longest name and data; they grow should a value
  // change while we read (a name never beyond the registry's limit of 16,383).
  DWORD count = 0, longestName = 0, longestData = 0;
  if (const LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                                           &longestName, &longestData, nullptr, nullptr);
      status != ERROR_SUCCESS)
    throw ERegistryException("Failed to read the values of '%s'", path, status);
  if (count == 0) return;
  std::wstring name(std::size_t(longestName) + 1, L'\0');
  std::vector<BYTE> data(std::max<std::size_t>(longestData, 1));
  for (DWORD i = 0;; ++i) {
    DWORD nameLen, dataLen, type;
    LONG status;
    for (;;) {
      nameLen = DWORD(name.size());
      dataLen = DWORD(data.size());
      status = RegEnumValueW(key, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
      if (status != ERROR_MORE_DATA || dataLen > regfile::kMaxValueBytes) break;
      if (name.size() < 16384) name.resize(16384);
      data.resize(std::max<std::size_t>(data.size() * 2, dataLen));
    }
    if (status == ERROR_NO_MORE_ITEMS) return;
    // What the reader would refuse is never written.
    if ((status == ERROR_MORE_DATA || status == ERROR_SUCCESS) && dataLen > regfile::kMaxValueBytes)
      throw ERegistryException("A value of '%s' is too large for a .reg file", path, ERROR_MORE_DATA);
    if (status != ERROR_SUCCESS)
      throw ERegistryException("Failed to read the values of '%s'", path, status);
    regfile::Value v;
    v.name = U(std::wstring_view(name.data(), std::min<std::size_t>(nameLen, name.size())));
    v.type = type;
    v.data.assign(data.begin(), data.begin() + std::min<std::size_t>(dataLen, data.size()));
    out.values.push_back(std::move(v));
  }
}

void ReadTree(HKEY key, const std::wstring& path, std::vector<regfile::Key>& out, std::vector<LeftOut>* leftOut) {
  regfile::Key k;
  k.path = U(path);
  ReadValues(key, k, path);
  out.push_back(std::move(k));
  std::vector<std::wstring> names;
  if (const LONG status = SubkeyNames(key, names); status != ERROR_SUCCESS)
    throw ERegistryException("Failed to list the subkeys of '%s'", path, status);
  for (const std::wstring& name : names) {
    const std::wstring childPath = path + L'\\' + name;
    if (std::string why = regfile::KeyPathFault(U(childPath)); !why.empty()) {
      if (!leftOut) {
        Fault fault("The key '%s' cannot be written to a .reg file", childPath);
        fault.reason = why;
        throw ERegistryException(std::move(fault));
      }
      leftOut->push_back({U(childPath), std::move(why)});
      continue;
    }
    const OpenedKey child = OpenSubkey(key, name, KEY_READ);
    if (child.status == ERROR_FILE_NOT_FOUND) continue;  // removed while we read
    if (!child) throw ERegistryException("Failed to read the key '%s'", childPath, child.status);
    ReadTree(child.key.get(), childPath, out, leftOut);
  }
}

std::wstring ListPathOf(Scope scope) { return std::wstring(RootName(scope)) + L'\\' + kListPath; }

std::wstring Upper(std::wstring_view s) {
  if (s.empty()) return {};
  std::wstring out(s.size(), L'\0');
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, s.data(), int(s.size()), out.data(),
                              int(out.size()), nullptr, nullptr, 0);
  if (n <= 0) return std::wstring(s);
  out.resize(std::size_t(n));
  return out;
}

Target Resolve(const regfile::Key& key, const Roots& roots) {
  Target t{&key, Scope::Machine, nullptr, {}, {}, W(key.path)};
  std::vector<std::wstring> names = SplitKeyPath(t.path);
  const KeyNames& list = ListNames();
  const std::wstring& root = names.front();
  if (SameAscii(root, L"HKEY_LOCAL_MACHINE") || SameAscii(root, L"HKLM")) {
    t.scope = Scope::Machine;
    t.root = roots.machine;
  } else if (SameAscii(root, L"HKEY_CURRENT_USER") || SameAscii(root, L"HKCU")) {
    t.scope = Scope::User;
    t.root = roots.user;
  }
  bool inside = t.root && names.size() > list.size();
  for (std::size_t i = 0; inside && i < list.size(); ++i) inside = SameAscii(names[i + 1], list[i]);
  // The store's own rule, refused before anything is read or written.
  if (!inside)
    throw ERegistryException(Fault("the key '%s' lies outside App Paths (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER\\"
                                   "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths)",
                                   t.path, ERROR_SUCCESS, key.line, Outcome::NothingWritten));
  if (key.deleted && names.size() == list.size() + 1)
    throw ERegistryException(Fault("the file deletes the App Paths key itself; delete its commands instead", {},
                                   ERROR_SUCCESS, key.line, Outcome::NothingWritten));
  names.erase(names.begin());
  t.names = std::move(names);
  for (const auto& n : t.names) t.folded.push_back(Upper(n));
  return t;
}

}  // namespace store::tree
