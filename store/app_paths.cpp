#include "store/app_paths.h"

#include "store/registry.h"
#include "store/store_detail.h"
#include "text/utf16.h"

namespace store {

using namespace detail;

HKEY RootOf(Scope scope) { return scope == Scope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

const wchar_t* ScopeName(Scope scope) { return scope == Scope::User ? L"user" : L"machine"; }

const wchar_t* RootName(Scope scope) { return scope == Scope::User ? L"HKEY_CURRENT_USER" : L"HKEY_LOCAL_MACHINE"; }

namespace {
// Made before main; nothing calls ListNames from a static initializer.
const std::vector<std::wstring> listNames = SplitKeyPath(kListPath);
}  // namespace

const std::vector<std::wstring>& ListNames() { return listNames; }

std::wstring KeyNameFor(std::wstring_view name) {
  // Count characters, not UTF-16 units: a surrogate pair is one character.
  std::size_t chars = 0, fourthFromEnd[4] = {};
  for (std::size_t i = 0; i < name.size(); ++chars) {
    fourthFromEnd[chars % 4] = i;
    i += text::PairAt(name, i) ? 2 : 1;
  }
  // After the loop, the slot of index chars-4 holds that character's start.
  if (chars >= 4 && name[fourthFromEnd[chars % 4]] == L'.') return std::wstring(name);
  return std::wstring(name).append(kDefaultExtension);
}

const char* KeyNameFault(std::wstring_view name) {
  if (name.empty()) return "the name is empty";
  if (name == L"." || name == L"..") return "the name is '.' or '..', which names no key of its own";
  for (const wchar_t c : name) {
    if (c == L'\\') return "the name holds a backslash, which would make a key inside another";
    if (c == L'\r' || c == L'\n') return "the name holds a line break";
    if (c == L'\0') return "the name holds a NUL";
  }
  if (name.size() > kMaxKeyName) return "registry key names hold at most 255 characters (with .EXE appended)";
  return nullptr;
}

const char* CommandNameFault(std::wstring_view name) {
  if (const char* fault = KeyNameFault(name)) return fault;
  return KeyNameFault(KeyNameFor(name));
}

void ListCommands(NameSink& out, HKEY root) {
  const OpenedKey list = OpenKey(root, ListNames(), KEY_READ);
  if (list) ForEachSubkey(list.key.get(), [&](DWORD n) { out.Reserve(n); }, [&](std::wstring_view name) { out.Add(name); });
}

std::wstring ReadCommandPath(std::wstring_view keyName, HKEY root) {
  return ReadString(OpenCommand(keyName, root).get(), L"").value_or(std::wstring());
}

std::wstring DefineCommand(std::wstring_view commandName, std::wstring_view path, HKEY root) {
  std::wstring keyName = KeyNameFor(commandName);
  TRegistry reg;
  reg.SetRootKey(root);
  reg.OpenKey(ItemPath(keyName), true);
  reg.WriteString(L"", path);
  return keyName;
}

bool RemoveCommand(std::wstring_view keyName, HKEY root) {
  if (keyName.empty()) return false;
  const OpenedKey list = OpenKey(root, ListNames(), KEY_READ);
  if (!list) return false;
  const TreeStatus removed = DeleteKeyTree(list.key.get(), keyName, keyName);
  if (removed.status == ERROR_FILE_NOT_FOUND && removed.failedPath == keyName) return false;
  if (!removed)
    throw ERegistryException("Failed to remove the command '%s'", keyName, removed.status);
  return true;
}

}  // namespace store
