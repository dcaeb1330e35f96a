/*
 * Name matching, key opening and raw reading shared by export, planning and import. Resolve checks
 * that a file's key lies inside App Paths and splits it into a Target: the App Paths names (kept
 * only where the file spells them otherwise), the names below, and their upper-case forms for
 * comparing as the registry does. OpenFromRoot and ListKeys open a Target's first n names from its
 * root, ListKeys keeping one App Paths handle per scope so that keys below it open from that
 * handle. ReadTree reads a key and everything below it, one ReadValues query per key, with every
 * value's type and bytes as stored.
 */
#include "store/reg_tree_detail.h"
#include "text/case_blind.h"

#include <algorithm>


namespace store::tree {

// ASCII case-blind: enough for our fixed names, and never matches more than the registry
// would, so a key we call inside App Paths is inside it.
bool SameAscii(std::wstring_view a, std::wstring_view b) {
  // Only A-Z fold, so "hklm" matches "HKLM" while any non-ASCII unit must be equal exactly.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x = wchar_t(x + 32);
    if (y >= L'A' && y <= L'Z') y = wchar_t(y + 32);
    if (x != y) return false;
  }
  return true;
}

namespace {

// Plain ASCII folds to upper case the same in every casing table: no call needed.
bool IsAscii(std::wstring_view s) {
  return std::all_of(s.begin(), s.end(), [](wchar_t c) { return c < 0x80; });
}
wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - 32) : c; }

}  // namespace

bool SameName(std::u16string_view a, std::u16string_view b) {
  // Unequal lengths are refused before any folding is tried.
  if (a.size() != b.size()) return false;
  const std::wstring_view x(reinterpret_cast<const wchar_t*>(a.data()), a.size()),
      y(reinterpret_cast<const wchar_t*>(b.data()), b.size());
  // Both plain ASCII: compared unit by unit after folding a-z, with no call; anything else goes to
  // text::CompareCaseBlind.
  if (IsAscii(x) && IsAscii(y))
    return std::equal(x.begin(), x.end(), y.begin(), [](wchar_t p, wchar_t q) { return UpperAscii(p) == UpperAscii(q); });
  return x.empty() || text::CompareCaseBlind(x, y) == 0;
}

regkey::Opened OpenFromRoot(const Target& t, std::size_t n, bool create, REGSAM access) {
  const KeyNames& list = t.List();
  // Within App Paths' own names (n up to their count), they open straight from the root in the
  // file's spelling.
  if (n <= list.size()) {
    const std::span<const std::wstring> first(list.data(), n);
    return create ? regkey::Create(t.root, first, access) : regkey::Open(t.root, first, access);
  }
  // App Paths, then the names below it from its handle: the same calls, name by name.
  const regkey::Opened appPaths = create ? regkey::Create(t.root, list, KEY_CREATE_SUB_KEY) : regkey::Open(t.root, list, 0);
  // App Paths itself failing ends here with its status and no handle.
  if (!appPaths) return {appPaths.status, {}};
  // With n two past App Paths' depth, rest is below[0] and below[1], opened from the App Paths
  // handle with the access asked.
  const std::span<const std::wstring> rest(t.below.data(), n - list.size());
  return create ? regkey::Create(appPaths.key.get(), rest, access) : regkey::Open(appPaths.key.get(), rest, access);
}

const regkey::Opened& ListKeys::List(const Target& t, bool create) {
  // One cache slot per scope, indexed by the scope's value; App Paths opens by ListNames(), not by
  // the file's spelling.
  const int s = int(t.scope);
  if (create) {
    // Creating is tried once per scope, and its result, success or failure, is kept for every
    // later creating call.
    if (!creatable_[s]) {
      create_[s] = regkey::Create(t.root, ListNames(), KEY_CREATE_SUB_KEY);
      creatable_[s] = true;
    }
    return create_[s];
  }
  // A handle that creating obtained also serves lookups, since it names the same key.
  if (creatable_[s] && create_[s]) return create_[s];
  // Looked up again while it is missing: a later write may create it.
  if (!looked_[s] || lookup_[s].status == ERROR_FILE_NOT_FOUND) {
    lookup_[s] = regkey::Open(t.root, ListNames(), 0);
    looked_[s] = true;
  }
  return lookup_[s];
}

regkey::Opened ListKeys::Open(const Target& t, std::size_t n, bool create, REGSAM access) {
  // below is App Paths' depth: up to it, names open from the root; past it, from the cached App
  // Paths handle.
  const std::size_t below = ListNames().size();
  if (n <= below) return OpenFromRoot(t, n, create, access);
  const regkey::Opened& list = List(t, create);
  // App Paths missing or refused: its status, no handle.
  if (!list) return {list.status, {}};
  const std::span<const std::wstring> rest(t.below.data(), n - below);
  return create ? regkey::Create(list.key.get(), rest, access) : regkey::Open(list.key.get(), rest, access);
}

LONG ListKeys::Parent(const Target& t, regkey::Opened& holder, HKEY& parent) {
  // n is the depth of the parent of t's deepest key.
  const std::size_t n = t.Depth() - 1;
  // Parent is App Paths: the cached handle is lent and holder is left untouched; the handle stays
  // in the cache.
  if (n == ListNames().size()) {
    const regkey::Opened& list = List(t, false);
    parent = list.key.get();
    return list.status;
  }
  // Otherwise the parent opens with no access rights into holder, which keeps the handle that
  // parent borrows open.
  holder = Open(t, n, false, 0);
  parent = holder.key.get();
  return holder.status;
}

void ReadValues(HKEY key, regfile::Key& out, const std::wstring& path, DWORD* subkeys) {
  // Buffers sized from the key's own longest name and data; they grow should a value
  // change while we read (a name never beyond the registry's limit of 16,383).
  DWORD count = 0, longestName = 0, longestData = 0;
  // subkeys, when given, gets the key's subkey count from this same query; longestName excludes
  // the terminating NUL, hence the +1 below.
  if (const LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, subkeys, nullptr, nullptr, &count,
                                           &longestName, &longestData, nullptr, nullptr);
      status != ERROR_SUCCESS)
    throw ERegistryException("Failed to read the values of '%s'", path, status);
  if (count == 0) return;
  std::wstring name(std::size_t(longestName) + 1, L'\0');
  // At least one byte, so the buffer handed to RegEnumValueW is never empty even when every value
  // is.
  std::vector<BYTE> data(std::max<std::size_t>(longestData, 1));
  // As many as it held when asked: one call fewer a key than reading to the end.
  for (DWORD i = 0; i < count; ++i) {
    DWORD nameLen, dataLen, type;
    LONG status;
    for (;;) {
      nameLen = DWORD(name.size());
      dataLen = DWORD(data.size());
      status = RegEnumValueW(key, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
      // Retry only on ERROR_MORE_DATA within the size a .reg file takes; a 100-byte buffer meeting
      // a value grown to 300 bytes grows to max(200, 300) = 300.
      if (status != ERROR_MORE_DATA || dataLen > regfile::kMaxValueBytes) break;
      if (name.size() < 16384) name.resize(16384);
      data.resize(std::max<std::size_t>(data.size() * 2, dataLen));
    }
    // Values deleted since the count was taken end the read early.
    if (status == ERROR_NO_MORE_ITEMS) return;
    // What the reader would refuse is never written.
    if ((status == ERROR_MORE_DATA || status == ERROR_SUCCESS) && dataLen > regfile::kMaxValueBytes)
      throw ERegistryException("A value of '%s' is too large for a .reg file", path, ERROR_MORE_DATA);
    if (status != ERROR_SUCCESS)
      throw ERegistryException("Failed to read the values of '%s'", path, status);
    regfile::Value v;
    // The min keeps each length within its buffer.
    v.name = U(std::wstring_view(name.data(), std::min<std::size_t>(nameLen, name.size())));
    v.type = type;
    v.data.assign(data.begin(), data.begin() + std::min<std::size_t>(dataLen, data.size()));
    out.values.push_back(std::move(v));
  }
}

void ReadTree(HKEY key, const std::wstring& path, std::vector<regfile::Key>& out, std::vector<LeftOut>* leftOut) {
  regfile::Key k;
  k.path = U(path);
  DWORD subkeys = 0;
  ReadValues(key, k, path, &subkeys);
  out.push_back(std::move(k));
  if (subkeys == 0) return;  // most commands: no second query for their subkeys
  std::vector<std::wstring> names;
  if (const LONG status = regkey::SubkeyNames(key, names); status != ERROR_SUCCESS)
    throw ERegistryException("Failed to list the subkeys of '%s'", path, status);
  for (const std::wstring& name : names) {
    const std::wstring childPath = path + L'\\' + name;
    // A child whose full path no .reg file can hold is skipped before it is opened, so nothing
    // below it is read either; without leftOut the export stops with the reason.
    if (std::string why = regfile::KeyPathFault(U(childPath)); !why.empty()) {
      if (!leftOut) {
        Fault fault("The key '%s' cannot be written to a .reg file", childPath);
        fault.reason = why;
        throw ERegistryException(std::move(fault));
      }
      leftOut->push_back({U(childPath), std::move(why)});
      continue;
    }
    // Read access on each child; the recursion puts every key before its subkeys, depth first.
    const regkey::Opened child = regkey::OpenSubkey(key, name, KEY_READ);
    if (child.status == ERROR_FILE_NOT_FOUND) continue;  // removed while we read
    if (!child) throw ERegistryException("Failed to read the key '%s'", childPath, child.status);
    ReadTree(child.key.get(), childPath, out, leftOut);
  }
}

// The scope's root name and kListPath, joined by a backslash.
std::wstring ListPathOf(Scope scope) { return std::wstring(RootName(scope)) + L'\\' + kListPath; }

std::wstring Upper(std::wstring_view s) {
  if (s.empty()) return {};
  std::wstring out(s.size(), L'\0');
  // ASCII folds without a call; other names go through the invariant locale, and if that call
  // fails the name is returned as given.
  if (IsAscii(s)) {
    std::transform(s.begin(), s.end(), out.begin(), UpperAscii);
    return out;
  }
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, s.data(), int(s.size()), out.data(),
                              int(out.size()), nullptr, nullptr, 0);
  if (n <= 0) return std::wstring(s);
  out.resize(std::size_t(n));
  return out;
}

const std::vector<std::wstring>& FoldedListNames() {
  // Computed once, on first use; a function-local static is initialised thread-safely.
  static const std::vector<std::wstring> folded = [] {
    std::vector<std::wstring> out;
    for (const std::wstring& n : ListNames()) out.push_back(Upper(n));
    return out;
  }();
  return folded;
}

Target Resolve(const regfile::Key& key, const Roots& roots) {
  // Scope Machine holds only until a root name matches; a root that matches neither leaves root
  // null, so the key is refused below.
  Target t{&key, Scope::Machine, nullptr, {}, {}, {}};
  const std::wstring spelled = W(key.path);
  const std::wstring_view path = spelled;
  // root is the first backslash's index, or the length when there is none: "HKCU" alone gives 4
  // and no names.
  const std::size_t root = std::min(path.find(L'\\'), path.size());
  const std::wstring_view rootName = path.substr(0, root);
  if (SameAscii(rootName, L"HKEY_LOCAL_MACHINE") || SameAscii(rootName, L"HKLM")) {
    t.scope = Scope::Machine;
    t.root = roots.machine;
  } else if (SameAscii(rootName, L"HKEY_CURRENT_USER") || SameAscii(rootName, L"HKCU")) {
    t.scope = Scope::User;
    t.root = roots.user;
  }
  // The names below the root: App Paths' checked (and kept only where the file spells them
  // otherwise), the rest as the file spells them.
  const KeyNames& list = ListNames();
  // Counts the names after the root: "HKLM\A\B" has 2, and a trailing backslash counts an empty
  // last name, so "HKLM\A\" has 2 too.
  const std::size_t names = root < path.size() ? 1 + std::size_t(std::count(path.begin() + root + 1, path.end(), L'\\')) : 0;
  bool inside = t.root && names >= list.size(), asListed = true;
  if (inside) t.below.reserve(names - list.size());
  // start may equal the length so that the empty last name is read; after the last name start
  // passes the length and the loop ends, and a mismatch stops it at once.
  for (std::size_t start = root + 1, i = 0; inside && start <= path.size(); ++i) {
    const std::size_t end = std::min(path.find(L'\\', start), path.size());
    const std::wstring_view name = path.substr(start, end - start);
    if (i < list.size()) {
      inside = SameAscii(name, list[i]);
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
  // Only a spelling other than ListNames() is stored, so List() falls back to the shared names
  // otherwise.
  if (!asListed) {
    const KeyNames all = SplitKeyPath(path);
    t.listSpelled.assign(all.begin() + 1, all.begin() + 1 + std::ptrdiff_t(list.size()));
  }
  // folded holds one upper-case name per entry of below, in the same order.
  t.folded.reserve(t.below.size());
  for (const std::wstring& n : t.below) t.folded.push_back(Upper(n));
  return t;
}

}  // namespace store::tree
