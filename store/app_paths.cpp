#include "store/app_paths.h"

#include "store/registry.h"

namespace store {

namespace {

// Full access first; where that is refused for want of rights, reading is still allowed
// (a standard user's view of the per-machine key). A read-only open creates nothing.
void OpenForReading(TRegistry& reg, std::string_view path) {
  if (!reg.OpenKey(path, true) && reg.LastOpenStatus() == ERROR_ACCESS_DENIED)
    reg.OpenKeyReadOnly(path);
}

}  // namespace

std::string KeyNameFor(std::string_view name) {
  // Count characters, not bytes: in a double-byte code page a character can be two.
  std::size_t chars = 0, fourthFromEnd[4] = {};
  for (std::size_t i = 0; i < name.size(); ++chars) {
    fourthFromEnd[chars % 4] = i;
    i += (IsDBCSLeadByte(BYTE(name[i])) && i + 1 < name.size()) ? 2 : 1;
  }
  // After the loop, the slot of index chars-4 holds that character's start.
  if (chars >= 4 && name[fourthFromEnd[chars % 4]] == '.') return std::string(name);
  std::string key(name);
  key += kDefaultExtension;
  return key;
}

void ListCommands(vcl::TStrings& list, HKEY root) {
  TRegistry reg;
  reg.SetRootKey(root);
  OpenForReading(reg, kListPath);
  reg.GetKeyNames(list);
}

std::string ReadCommandPath(std::string_view keyName, HKEY root) {
  TRegistry reg;
  reg.SetRootKey(root);
  OpenForReading(reg, std::string(kItemPrefix).append(keyName));
  return reg.ReadString("");
}

void DefineCommand(std::string_view commandName, std::string_view path, HKEY root) {
  const std::string keyName = KeyNameFor(commandName);
  TRegistry reg;
  reg.SetRootKey(root);
  reg.OpenKey(std::string(kItemPrefix).append(keyName), true);
  reg.WriteString("", path);
}

}  // namespace store
