#include "store/reg_tree.h"

#include "store/registry.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace store {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t");

std::wstring W(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }
std::u16string U(std::wstring_view s) { return std::u16string(s.begin(), s.end()); }

// How regedit names the key on Windows; the registry finds it case-blind.
constexpr wchar_t kExportPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
constexpr const wchar_t* kListNames[] = {L"software", L"microsoft", L"windows", L"currentversion", L"app paths"};
constexpr std::size_t kListDepth = std::size(kListNames);

const wchar_t* RootName(Scope s) { return s == Scope::User ? L"HKEY_CURRENT_USER" : L"HKEY_LOCAL_MACHINE"; }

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

std::vector<std::wstring> Split(std::wstring_view path) {
  std::vector<std::wstring> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(path.find(L'\\', start), path.size());
    names.emplace_back(path.substr(start, end - start));
    if (end == path.size()) return names;
    start = end + 1;
  }
}

// Opens (or creates) names[0, n) below base, a group of names at a time: Wine refuses a
// path of more than 260 characters. Keys on the way are opened with no access (the
// registry checks none for looking further) or, to create below them, KEY_CREATE_SUB_KEY.
LONG OpenNames(HKEY base, const std::vector<std::wstring>& names, std::size_t n, bool create, REGSAM access,
               UniqueHKey& out) {
  out.reset();
  UniqueHKey cur;
  for (std::size_t i = 0; i < n;) {
    std::wstring chunk = names[i++];
    while (i < n && chunk.size() + 1 + names[i].size() <= 250) chunk.append(L"\\").append(names[i++]);
    const REGSAM a = i == n ? access : create ? KEY_CREATE_SUB_KEY : 0;
    const HKEY parent = cur ? cur.get() : base;
    HKEY h = nullptr;
    const LONG status = create ? RegCreateKeyExW(parent, chunk.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, a,
                                                 nullptr, &h, nullptr)
                               : RegOpenKeyExW(parent, chunk.c_str(), 0, a, &h);
    if (status != ERROR_SUCCESS) return status;
    cur.reset(h);
  }
  out = std::move(cur);
  return ERROR_SUCCESS;
}

// ---- export

void ReadValues(HKEY key, regfile::Key& out, const std::wstring& path) {
  std::wstring name(16384, L'\0');  // the registry's longest value name, and its NUL
  std::vector<BYTE> data(4096);
  for (DWORD i = 0;; ++i) {
    DWORD nameLen, dataLen, type;
    LONG status;
    for (;;) {
      nameLen = DWORD(name.size());
      dataLen = DWORD(data.size());
      status = RegEnumValueW(key, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
      if (status != ERROR_MORE_DATA || data.size() > regfile::kMaxValueBytes) break;
      data.resize(std::max<std::size_t>(data.size() * 2, dataLen));
    }
    if (status == ERROR_NO_MORE_ITEMS) return;
    if (status == ERROR_MORE_DATA)
      throw ERegistryException(RegistryMessage("A value of '%s' is too large for a .reg file", path), status);
    if (status != ERROR_SUCCESS)
      throw ERegistryException(RegistryMessage("Failed to read the values of '%s'", path), status);
    regfile::Value v;
    v.name = U(std::wstring_view(name.data(), std::min<std::size_t>(nameLen, name.size())));
    v.type = type;
    v.data.assign(data.begin(), data.begin() + std::min<std::size_t>(dataLen, data.size()));
    out.values.push_back(std::move(v));
  }
}

std::vector<std::wstring> SubkeyNames(HKEY key, const std::wstring& path) {
  std::vector<std::wstring> names;
  std::wstring name(256, L'\0');  // the longest key name, and its NUL
  for (DWORD i = 0;; ++i) {
    DWORD len = DWORD(name.size());
    const LONG status = RegEnumKeyExW(key, i, name.data(), &len, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return names;
    if (status != ERROR_SUCCESS)
      throw ERegistryException(RegistryMessage("Failed to list the subkeys of '%s'", path), status);
    names.emplace_back(name.data(), std::min<std::size_t>(len, name.size()));
  }
}

void ReadTree(HKEY key, const std::wstring& path, std::vector<regfile::Key>& out) {
  regfile::Key k;
  k.path = U(path);
  ReadValues(key, k, path);
  out.push_back(std::move(k));
  for (const std::wstring& name : SubkeyNames(key, path)) {
    const std::wstring childPath = path + L'\\' + name;
    HKEY h = nullptr;
    const LONG status = RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, &h);
    if (status == ERROR_FILE_NOT_FOUND) continue;  // removed while we read
    if (status != ERROR_SUCCESS)
      throw ERegistryException(RegistryMessage("Failed to read the key '%s'", childPath), status);
    const UniqueHKey child(h);
    ReadTree(child.get(), childPath, out);
  }
}

// ---- import

// A key opened for deletion with its whole subtree, so that a refusal anywhere is known
// before anything goes.
struct DeletionTree {
  UniqueHKey key;
  std::vector<std::pair<std::wstring, DeletionTree>> children;
};

constexpr REGSAM kDeleteAccess = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;

// On failure, failedPath names the key that refused.
LONG OpenSubtree(DeletionTree& tree, const std::wstring& path, std::wstring& failedPath) {
  std::vector<std::wstring> names;
  try {
    names = SubkeyNames(tree.key.get(), path);
  } catch (const ERegistryException& e) {
    failedPath = path;
    return e.Status();
  }
  for (auto& name : names) {
    DeletionTree child;
    HKEY h = nullptr;
    const std::wstring childPath = path + L'\\' + name;
    LONG status = RegOpenKeyExW(tree.key.get(), name.c_str(), 0, kDeleteAccess, &h);
    if (status == ERROR_FILE_NOT_FOUND) continue;
    if (status != ERROR_SUCCESS) {
      failedPath = childPath;
      return status;
    }
    child.key.reset(h);
    if ((status = OpenSubtree(child, childPath, failedPath)) != ERROR_SUCCESS) return status;
    tree.children.emplace_back(std::move(name), std::move(child));
  }
  return ERROR_SUCCESS;
}

LONG DeleteChildren(DeletionTree& tree) {
  for (auto& [name, child] : tree.children) {
    LONG status = DeleteChildren(child);
    child.key.reset();
    if (status == ERROR_SUCCESS) status = RegDeleteKeyW(tree.key.get(), name.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
  }
  return ERROR_SUCCESS;
}

// One key of the file, resolved to its scope and the names below the root.
struct Target {
  const regfile::Key* key;
  Scope scope;
  HKEY root;
  std::vector<std::wstring> names;
  std::vector<std::wstring> folded;  // upper case, for comparing as the registry does
  std::wstring path;                 // as the file names it, for messages
};

std::wstring Upper(const std::wstring& s) {
  if (s.empty()) return s;
  std::wstring out(s.size(), L'\0');
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, s.data(), int(s.size()), out.data(),
                              int(out.size()), nullptr, nullptr, 0);
  if (n <= 0) return s;
  out.resize(std::size_t(n));
  return out;
}

Target Resolve(const regfile::Key& key, const Roots& roots) {
  Target t{&key, Scope::Machine, nullptr, {}, {}, W(key.path)};
  std::vector<std::wstring> names = Split(t.path);
  const std::wstring& root = names.front();
  if (SameAscii(root, L"HKEY_LOCAL_MACHINE") || SameAscii(root, L"HKLM")) {
    t.scope = Scope::Machine;
    t.root = roots.machine;
  } else if (SameAscii(root, L"HKEY_CURRENT_USER") || SameAscii(root, L"HKCU")) {
    t.scope = Scope::User;
    t.root = roots.user;
  }
  bool inside = t.root && names.size() > kListDepth;
  for (std::size_t i = 0; inside && i < kListDepth; ++i) inside = SameAscii(names[i + 1], kListNames[i]);
  if (!inside)
    throw regfile::Error(key.line, "the key '" + RegistryMessage("%s", t.path) +
                                       "' lies outside App Paths (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER\\"
                                       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths)");
  if (key.deleted && names.size() == kListDepth + 1)
    throw regfile::Error(key.line, "the file deletes the App Paths key itself; delete its commands instead");
  names.erase(names.begin());
  t.names = std::move(names);
  for (const auto& n : t.names) t.folded.push_back(Upper(n));
  return t;
}

std::string LineMessage(std::size_t line, const std::string& text) {
  return line ? "line " + std::to_string(line) + ": " + text : text;
}

// The registry as it will be when the file's earlier lines have been applied, for the
// checks: which keys exist then, and which of them the file itself created.
class Simulation {
public:
  // The key of names[0, n) (n >= 1).
  bool Exists(const Target& t, std::size_t n) {
    const std::wstring p = Prefix(t, n);
    if (const auto it = override_.find(p); it != override_.end()) return it->second;
    for (std::size_t m = n - 1; m >= 1; --m) {
      const std::wstring q = Prefix(t, m);
      if (tombstones_.count(q)) return false;
      if (const auto it = override_.find(q); it != override_.end() && !it->second) return false;
    }
    return ReallyExists(t, n, p);
  }
  bool CreatedByFile(const Target& t, std::size_t n) { return created_.count(Prefix(t, n)) != 0; }
  bool ReallyExists(const Target& t, std::size_t n) { return ReallyExists(t, n, Prefix(t, n)); }

  void Create(const Target& t) {
    for (std::size_t n = 1; n <= t.names.size(); ++n) {
      const std::wstring p = Prefix(t, n);
      if (!Exists(t, n)) created_.insert(p);
      override_[p] = true;
    }
  }
  void Delete(const Target& t) {
    const std::wstring p = Prefix(t, t.names.size());
    const std::wstring below = p + L'\\';
    for (auto it = override_.lower_bound(below); it != override_.end() && it->first.starts_with(below);)
      it = override_.erase(it);
    for (auto it = created_.lower_bound(below); it != created_.end() && it->starts_with(below);) it = created_.erase(it);
    created_.erase(p);
    override_[p] = false;
    tombstones_.insert(p);
  }

private:
  static std::wstring Prefix(const Target& t, std::size_t n) {
    std::wstring p(t.scope == Scope::User ? L"U" : L"M");
    for (std::size_t i = 0; i < n; ++i) p.append(L"\\").append(t.folded[i]);
    return p;
  }
  bool ReallyExists(const Target& t, std::size_t n, const std::wstring& p) {
    if (const auto it = real_.find(p); it != real_.end()) return it->second;
    UniqueHKey key;
    const LONG status = OpenNames(t.root, t.names, n, false, KEY_QUERY_VALUE, key);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && status != ERROR_ACCESS_DENIED)
      throw ERegistryException(LineMessage(t.key->line, RegistryMessage("Failed to open the key '%s'", t.path) +
                                                            "; nothing was written"),
                               status);
    return real_[p] = status != ERROR_FILE_NOT_FOUND;
  }

  std::map<std::wstring, bool> override_;  // true: exists once the file wrote it; false: deleted
  std::set<std::wstring> tombstones_;      // deleted by the file: what was below is gone
  std::set<std::wstring> created_;         // made by the file where no key was: ours, unchecked
  std::map<std::wstring, bool> real_;      // exists before the file
};

[[noreturn]] void RefuseBeforeWriting(const Target& t, const char* what, const std::wstring& path, LONG status) {
  throw ERegistryException(
      LineMessage(t.key->line, RegistryMessage(what, path) + "; nothing was written"), status);
}

// Opens, with the access each write needs, every key the file writes or deletes.
void CheckRights(const std::vector<Target>& targets) {
  Simulation sim;
  for (const Target& t : targets) {
    const std::size_t n = t.names.size();
    UniqueHKey key;
    if (t.key->deleted) {
      if (sim.ReallyExists(t, n)) {
        DeletionTree tree;
        LONG status = OpenNames(t.root, t.names, n, false, kDeleteAccess, tree.key);
        std::wstring failed = t.path;
        if (status == ERROR_SUCCESS) status = OpenSubtree(tree, t.path, failed);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
          RefuseBeforeWriting(t, "Cannot delete the key '%s'", failed, status);
      }
      sim.Delete(t);
      continue;
    }
    if (sim.Exists(t, n)) {
      if (!sim.CreatedByFile(t, n) && !t.key->values.empty()) {
        const LONG status = OpenNames(t.root, t.names, n, false, KEY_SET_VALUE, key);
        if (status != ERROR_SUCCESS) RefuseBeforeWriting(t, "Cannot write to the key '%s'", t.path, status);
      }
    } else {
      std::size_t m = n - 1;
      while (m >= 1 && !sim.Exists(t, m)) --m;
      if (m >= 1 && !sim.CreatedByFile(t, m)) {
        const LONG status = OpenNames(t.root, t.names, m, false, KEY_CREATE_SUB_KEY, key);
        if (status != ERROR_SUCCESS) RefuseBeforeWriting(t, "Cannot create the key '%s'", t.path, status);
      }
    }
    sim.Create(t);
  }
}

}  // namespace

std::vector<regfile::Key> ExportTree(Scope scope, HKEY root) {
  std::vector<regfile::Key> keys;
  UniqueHKey list;
  const std::wstring path = std::wstring(RootName(scope)) + L'\\' + kExportPath;
  const LONG status = OpenRegistryKey(root, kListPath, false, KEY_READ, list);
  if (status == ERROR_FILE_NOT_FOUND) return keys;
  if (status != ERROR_SUCCESS) throw ERegistryException(RegistryMessage("Failed to read the key '%s'", path), status);
  ReadTree(list.get(), path, keys);
  return keys;
}

ImportCounts ImportTree(const std::vector<regfile::Key>& keys, const Roots& roots) {
  std::vector<Target> targets;
  targets.reserve(keys.size());
  for (const auto& k : keys) targets.push_back(Resolve(k, roots));
  CheckRights(targets);

  ImportCounts done;
  std::vector<BYTE> buffer;
  auto fail = [&](std::size_t line, const std::string& what, LONG status) {
    throw ERegistryException(
        LineMessage(line, what + "; the lines before it were applied (" + std::to_string(done.keys) + " keys and " +
                              std::to_string(done.values) + " values written, " +
                              std::to_string(done.deletedKeys + done.deletedValues) + " deletions)"),
        status);
  };
  for (const Target& t : targets) {
    const std::size_t n = t.names.size();
    if (t.key->deleted) {
      DeletionTree tree;
      LONG status = OpenNames(t.root, t.names, n, false, kDeleteAccess, tree.key);
      if (status == ERROR_FILE_NOT_FOUND) continue;
      std::wstring failed = t.path;
      if (status == ERROR_SUCCESS) status = OpenSubtree(tree, t.path, failed);
      if (status == ERROR_SUCCESS) status = DeleteChildren(tree);
      if (status == ERROR_SUCCESS) {
        tree.key.reset();
        UniqueHKey parent;
        status = OpenNames(t.root, t.names, n - 1, false, 0, parent);
        if (status == ERROR_SUCCESS) status = RegDeleteKeyW(parent.get(), t.names.back().c_str());
      }
      if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        fail(t.key->line, RegistryMessage("Failed to delete the key '%s'", failed), status);
      ++done.deletedKeys;
      continue;
    }
    UniqueHKey key;
    LONG status;
    // A key with nothing to write needs no rights on it when it exists (the check asked none).
    if (t.key->values.empty() && OpenNames(t.root, t.names, n, false, 0, key) == ERROR_SUCCESS) continue;
    status = OpenNames(t.root, t.names, n, true, t.key->values.empty() ? KEY_QUERY_VALUE : KEY_SET_VALUE, key);
    if (status != ERROR_SUCCESS) fail(t.key->line, RegistryMessage("Failed to create the key '%s'", t.path), status);
    ++done.keys;
    for (const regfile::Value& v : t.key->values) {
      const std::wstring name = W(v.name);
      if (v.deleted) {
        status = RegDeleteValueW(key.get(), name.c_str());
        if (status == ERROR_SUCCESS) ++done.deletedValues;
        else if (status != ERROR_FILE_NOT_FOUND)
          fail(v.line, RegistryMessage("Failed to delete the value '%s'", name), status);
        continue;
      }
      // For string types the registry reads one unit past the data and, finding a NUL
      // there, stores it too ("the caller forgot the terminator"). A unit that is not NUL
      // after the data keeps it exactly as the file gives it, terminator or not.
      buffer.assign(v.data.begin(), v.data.end());
      buffer.insert(buffer.end(), {0xFF, 0xFF});
      status = RegSetValueExW(key.get(), name.c_str(), 0, v.type, buffer.data(), DWORD(v.data.size()));
      if (status != ERROR_SUCCESS) fail(v.line, RegistryMessage("Failed to set data for '%s'", name), status);
      ++done.values;
    }
  }
  return done;
}

}  // namespace store
