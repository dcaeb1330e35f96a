#include "store/app_paths.h"

#include "store/command_keys.h"
#include "store/registry.h"

namespace store {

using namespace detail;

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
  const UniqueHKey list = OpenForReading(root, kListPath);
  EnumerateNames(list.get(), &out, [&](std::wstring_view name) { out.Add(name); });
}

std::wstring ReadCommandPath(std::wstring_view keyName, HKEY root) {
  return ReadRegistryString(OpenCommand(keyName, root).get(), L"").value_or(std::wstring());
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
  const UniqueHKey list = OpenForReading(root, kListPath);
  if (!list) return false;
  DeletionTree tree;
  LONG status = OpenRegistryKey(list.get(), keyName, false, kDeleteAccess, tree.key);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  std::wstring failed;
  if (status == ERROR_SUCCESS) status = OpenSubkeysForDeletion(tree, std::wstring(keyName), failed);
  if (status == ERROR_SUCCESS) status = DeleteTree(tree, list.get(), keyName);
  if (status != ERROR_SUCCESS)
    throw ERegistryException(RegistryMessage("Failed to remove the command '%s'", keyName), status);
  return true;
}

}  // namespace store
