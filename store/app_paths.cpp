#include "store/app_paths.h"

#include "store/command_keys.h"
#include "store/registry.h"
#include "text/utf16.h"

namespace store {

using namespace detail;

HKEY RootOf(Scope scope) { return scope == Scope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

const char* NameOf(Scope scope) { return scope == Scope::User ? "user" : "machine"; }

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
