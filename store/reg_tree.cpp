#include "store/reg_tree.h"

#include "store/reg_key.h"
#include "text/codepage.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>

namespace store {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t");

std::wstring W(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }
std::u16string U(std::wstring_view s) { return std::u16string(s.begin(), s.end()); }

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

// names[0, n), opened (or created) from base name by name.
OpenedKey OpenNames(HKEY base, const std::vector<std::wstring>& names, std::size_t n, bool create, REGSAM access) {
  const std::span<const std::wstring> first(names.data(), n);
  return create ? CreateKey(base, first, access) : OpenKey(base, first, access);
}

// ---- export

void ReadValues(HKEY key, regfile::Key& out, const std::wstring& path) {
  // Buffers sized from the key's own longest name and data; they grow should a value
  // change while we read (a name never beyond the registry's limit of 16,383).
  DWORD count = 0, longestName = 0, longestData = 0;
  if (const LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                                           &longestName, &longestData, nullptr, nullptr);
      status != ERROR_SUCCESS)
    throw ERegistryException(RegistryMessage("Failed to read the values of '%s'", path), status);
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
      throw ERegistryException(RegistryMessage("A value of '%s' is too large for a .reg file", path),
                               ERROR_MORE_DATA);
    if (status != ERROR_SUCCESS)
      throw ERegistryException(RegistryMessage("Failed to read the values of '%s'", path), status);
    regfile::Value v;
    v.name = U(std::wstring_view(name.data(), std::min<std::size_t>(nameLen, name.size())));
    v.type = type;
    v.data.assign(data.begin(), data.begin() + std::min<std::size_t>(dataLen, data.size()));
    out.values.push_back(std::move(v));
  }
}

void ReadTree(HKEY key, const std::wstring& path, std::vector<regfile::Key>& out) {
  regfile::Key k;
  k.path = U(path);
  ReadValues(key, k, path);
  out.push_back(std::move(k));
  std::vector<std::wstring> names;
  if (const LONG status = SubkeyNames(key, names); status != ERROR_SUCCESS)
    throw ERegistryException(RegistryMessage("Failed to list the subkeys of '%s'", path), status);
  for (const std::wstring& name : names) {
    const std::wstring childPath = path + L'\\' + name;
    const OpenedKey child = OpenSubkey(key, name, KEY_READ);
    if (child.status == ERROR_FILE_NOT_FOUND) continue;  // removed while we read
    if (!child) throw ERegistryException(RegistryMessage("Failed to read the key '%s'", childPath), child.status);
    ReadTree(child.key.get(), childPath, out);
  }
}

// ---- import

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
  if (!inside)
    throw regfile::Error(key.line, "the key '" + codepage::Narrow(t.path, CP_UTF8) +
                                       "' lies outside App Paths (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER\\"
                                       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths)");
  if (key.deleted && names.size() == list.size() + 1)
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
    const LONG status = OpenNames(t.root, t.names, n, false, KEY_QUERY_VALUE).status;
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
    if (t.key->deleted) {
      if (sim.ReallyExists(t, n)) {
        const OpenedKey parent = OpenNames(t.root, t.names, n - 1, false, 0);
        TreeStatus check{parent.status, t.path};
        if (parent) check = CheckTreeDeletable(parent.key.get(), t.names.back(), t.path);
        if (!check && check.status != ERROR_FILE_NOT_FOUND)
          RefuseBeforeWriting(t, "Cannot delete the key '%s'", check.failedPath, check.status);
      }
      sim.Delete(t);
      continue;
    }
    if (sim.Exists(t, n)) {
      if (!sim.CreatedByFile(t, n) && !t.key->values.empty()) {
        const LONG status = OpenNames(t.root, t.names, n, false, KEY_SET_VALUE).status;
        if (status != ERROR_SUCCESS) RefuseBeforeWriting(t, "Cannot write to the key '%s'", t.path, status);
      }
    } else {
      std::size_t m = n - 1;
      while (m >= 1 && !sim.Exists(t, m)) --m;
      if (m >= 1 && !sim.CreatedByFile(t, m)) {
        const LONG status = OpenNames(t.root, t.names, m, false, KEY_CREATE_SUB_KEY).status;
        if (status != ERROR_SUCCESS) RefuseBeforeWriting(t, "Cannot create the key '%s'", t.path, status);
      }
    }
    sim.Create(t);
  }
}

}  // namespace

std::vector<regfile::Key> ExportTree(Scope scope, HKEY root) {
  std::vector<regfile::Key> keys;
  const std::wstring path = std::wstring(RootName(scope)) + L'\\' + kListPath;
  const OpenedKey list = OpenKey(root, ListNames(), KEY_READ);
  if (list.status == ERROR_FILE_NOT_FOUND) return keys;
  if (!list) throw ERegistryException(RegistryMessage("Failed to read the key '%s'", path), list.status);
  ReadTree(list.key.get(), path, keys);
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
      const OpenedKey parent = OpenNames(t.root, t.names, n - 1, false, 0);
      if (parent.status == ERROR_FILE_NOT_FOUND) continue;
      TreeStatus removed{parent.status, t.path};
      if (parent) removed = DeleteKeyTree(parent.key.get(), t.names.back(), t.path);
      if (removed.status == ERROR_FILE_NOT_FOUND) continue;
      if (!removed) fail(t.key->line, RegistryMessage("Failed to delete the key '%s'", removed.failedPath), removed.status);
      ++done.deletedKeys;
      continue;
    }
    // A key with nothing to write needs no rights on it when it exists (the check asked none).
    if (t.key->values.empty() && OpenNames(t.root, t.names, n, false, 0)) continue;
    const OpenedKey opened = OpenNames(t.root, t.names, n, true, t.key->values.empty() ? KEY_QUERY_VALUE : KEY_SET_VALUE);
    const HKEY key = opened.key.get();
    LONG status = opened.status;
    if (status != ERROR_SUCCESS) fail(t.key->line, RegistryMessage("Failed to create the key '%s'", t.path), status);
    ++done.keys;
    for (const regfile::Value& v : t.key->values) {
      const std::wstring name = W(v.name);
      if (v.deleted) {
        status = RegDeleteValueW(key, name.c_str());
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
      status = RegSetValueExW(key, name.c_str(), 0, v.type, buffer.data(), DWORD(v.data.size()));
      if (status != ERROR_SUCCESS) fail(v.line, RegistryMessage("Failed to set data for '%s'", name), status);
      ++done.values;
    }
  }
  return done;
}

}  // namespace store
