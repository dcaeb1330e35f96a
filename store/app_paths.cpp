#include "store/app_paths.h"

#include "store/registry.h"

#include <algorithm>
#include <utility>

namespace store {

namespace {

std::wstring ItemPath(std::wstring_view keyName) { return std::wstring(kItemPrefix).append(keyName); }

// An existing key, for reading; an empty key name names no command (not App Paths itself).
UniqueHKey OpenForReading(HKEY root, std::wstring_view path) {
  UniqueHKey key;
  OpenRegistryKey(root, path, false, KEY_READ, key);
  return key;
}

UniqueHKey OpenCommand(std::wstring_view keyName, HKEY root) {
  if (keyName.empty()) return {};
  return OpenForReading(root, ItemPath(keyName));
}

// Calls visit(name) for each subkey, in enumeration order; one call per index, with an
// empty name for an index whose key went away while we listed.
template <class Visit>
void EnumerateNames(HKEY key, NameSink* sink, Visit visit) {
  DWORD count = 0, longest = 0;
  if (!key || RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return;
  if (sink) sink->Reserve(count);
  // A key added since the query may be longer than the longest was: the buffer grows.
  std::wstring name(std::size_t(longest) + 1, L'\0');
  for (DWORD i = 0; i < count; ++i) {
    LONG status;
    DWORD len;
    for (;;) {
      len = DWORD(name.size());
      status = RegEnumKeyExW(key, i, name.data(), &len, nullptr, nullptr, nullptr, nullptr);
      if (status != ERROR_MORE_DATA || name.size() > 4096) break;
      name.resize(name.size() * 2);
    }
    visit(status == ERROR_SUCCESS ? std::wstring_view(name.data(), len) : std::wstring_view());
  }
}

void ReadValues(HKEY key, Command& c) {
  try {
    c.path = ReadRegistryString(key, L"");
  } catch (const ERegistryException& e) {
    c.pathError = e.what();
  }
  try {
    c.dir = ReadRegistryString(key, kDirValue);
  } catch (const ERegistryException&) {
    // A "Path" value that is not text puts no folder in front of PATH.
  }
}

// The last name of an open key's full path as the registry stores it (ntdll's
// NtQueryKey, KeyNameInformation); the name it was opened by when that is not known.
std::wstring StoredName(HKEY key, std::wstring_view openedAs) {
  using QueryKey = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<QueryKey>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryKey")));
  const std::wstring_view last = openedAs.substr(openedAs.rfind(L'\\') + 1);
  if (!query) return std::wstring(last);
  constexpr int kKeyNameInformation = 3;
  std::vector<ULONG> info(1 + 2048);  // the length in bytes, then the path in UTF-16
  ULONG got = 0;
  if (query(key, kKeyNameInformation, info.data(), ULONG(info.size() * sizeof(ULONG)), &got) != 0)
    return std::wstring(last);
  const std::wstring_view full(reinterpret_cast<const wchar_t*>(info.data() + 1),
                               std::min<std::size_t>(info[0], (info.size() - 1) * sizeof(ULONG)) / 2);
  const std::wstring_view stored = full.substr(full.rfind(L'\\') + 1);
  // Only a case-blind match of the same name is taken, never a name from elsewhere.
  if (stored.size() == last.size() &&
      CompareStringOrdinal(stored.data(), int(stored.size()), last.data(), int(last.size()), TRUE) == CSTR_EQUAL)
    return std::wstring(stored);
  return std::wstring(last);
}

// A key opened for deletion, with its subtree: opening all of it first means that a
// refusal anywhere is known before anything is deleted.
struct DeletionTree {
  UniqueHKey key;
  std::vector<std::pair<std::wstring, DeletionTree>> children;
};

LONG OpenForDeletion(HKEY parent, std::wstring_view name, DeletionTree& tree) {
  LONG status = OpenRegistryKey(parent, name, false, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE,
                                tree.key);
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::wstring> names;
  EnumerateNames(tree.key.get(), nullptr, [&](std::wstring_view n) { if (!n.empty()) names.emplace_back(n); });
  for (auto& n : names) {
    DeletionTree child;
    status = OpenForDeletion(tree.key.get(), n, child);
    if (status == ERROR_FILE_NOT_FOUND) continue;  // gone meanwhile
    if (status != ERROR_SUCCESS) return status;
    tree.children.emplace_back(std::move(n), std::move(child));
  }
  return ERROR_SUCCESS;
}

// Deletes the subkeys of an opened tree, deepest first.
LONG DeleteChildren(DeletionTree& tree) {
  for (auto& [name, child] : tree.children) {
    LONG status = DeleteChildren(child);
    if (status == ERROR_SUCCESS) status = RegDeleteKeyW(tree.key.get(), name.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
  }
  return ERROR_SUCCESS;
}

}  // namespace

HKEY RootOf(Scope scope) { return scope == Scope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

const char* NameOf(Scope scope) { return scope == Scope::User ? "user" : "machine"; }

std::wstring KeyNameFor(std::wstring_view name) {
  // Count characters, not UTF-16 units: a surrogate pair is one character.
  std::size_t chars = 0, fourthFromEnd[4] = {};
  for (std::size_t i = 0; i < name.size(); ++chars) {
    fourthFromEnd[chars % 4] = i;
    const bool pair = IS_HIGH_SURROGATE(name[i]) && i + 1 < name.size() && IS_LOW_SURROGATE(name[i + 1]);
    i += pair ? 2 : 1;
  }
  // After the loop, the slot of index chars-4 holds that character's start.
  if (chars >= 4 && name[fourthFromEnd[chars % 4]] == L'.') return std::wstring(name);
  return std::wstring(name).append(kDefaultExtension);
}

void ListCommands(NameSink& out, HKEY root) {
  const UniqueHKey list = OpenForReading(root, kListPath);
  EnumerateNames(list.get(), &out, [&](std::wstring_view name) { out.Add(name); });
}

LONG ListStatus(HKEY root) {
  UniqueHKey list;
  return OpenRegistryKey(root, kListPath, false, KEY_READ, list);
}

std::vector<std::wstring> ListCommands(HKEY root) {
  struct : NameSink {
    std::vector<std::wstring> names;
    void Reserve(std::size_t n) override { names.reserve(n); }
    void Add(std::wstring_view name) override { names.emplace_back(name); }
  } sink;
  ListCommands(sink, root);
  return std::move(sink.names);
}

std::vector<Command> ListCommandsWithValues(HKEY root) {
  std::vector<Command> commands;
  const UniqueHKey list = OpenForReading(root, kListPath);
  EnumerateNames(list.get(), nullptr, [&](std::wstring_view name) {
    Command& c = commands.emplace_back();
    c.name = name;
    // Each command key is opened relative to the list, never by its full path again.
    const UniqueHKey key = name.empty() ? UniqueHKey() : OpenForReading(list.get(), name);
    if (key) ReadValues(key.get(), c);
  });
  return commands;
}

std::optional<Command> ReadCommand(std::wstring_view keyName, HKEY root) {
  const UniqueHKey key = OpenCommand(keyName, root);
  if (!key) return std::nullopt;
  Command c;
  c.name = StoredName(key.get(), keyName);
  ReadValues(key.get(), c);
  return c;
}

std::wstring ReadCommandPath(std::wstring_view keyName, HKEY root) {
  return ReadRegistryString(OpenCommand(keyName, root).get(), L"").value_or(std::wstring());
}

std::optional<std::wstring> ReadCommandDir(std::wstring_view keyName, HKEY root) {
  return ReadRegistryString(OpenCommand(keyName, root).get(), kDirValue);
}

bool CommandExists(std::wstring_view keyName, HKEY root) { return bool(OpenCommand(keyName, root)); }

std::wstring DefineCommand(std::wstring_view commandName, std::wstring_view path, HKEY root) {
  std::wstring keyName = KeyNameFor(commandName);
  TRegistry reg;
  reg.SetRootKey(root);
  reg.OpenKey(ItemPath(keyName), true);
  reg.WriteString(L"", path);
  return keyName;
}

void WriteCommandDir(std::wstring_view keyName, std::wstring_view dir, HKEY root) {
  TRegistry reg;
  reg.SetRootKey(root);
  reg.OpenKey(ItemPath(keyName), true);
  reg.WriteString(kDirValue, dir);
}

bool RemoveCommand(std::wstring_view keyName, HKEY root) {
  if (keyName.empty()) return false;
  const UniqueHKey list = OpenForReading(root, kListPath);
  if (!list) return false;
  DeletionTree tree;
  LONG status = OpenForDeletion(list.get(), keyName, tree);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status == ERROR_SUCCESS) status = DeleteChildren(tree);
  if (status == ERROR_SUCCESS) {
    tree.key.reset();
    status = RegDeleteKeyW(list.get(), std::wstring(keyName).c_str());
  }
  if (status != ERROR_SUCCESS)
    throw ERegistryException(RegistryMessage("Failed to remove the command '%s'", keyName), status);
  return true;
}

}  // namespace store
