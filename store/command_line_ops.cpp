// Commands with all their values, for the command line: listing in one pass, one command,
// the "Path" value. Kept apart from the window's operations so that the window links none of it.
#include "store/app_paths.h"
#include "store/launcher_copies.h"
#include "store/registry.h"
#include "store/store_detail.h"
#include "text/case_blind.h"

#include <algorithm>
#include <utility>

namespace store {

using namespace detail;

namespace {

// An alias command's values; a target that is no text still marks it as one.
void ReadLauncherValues(HKEY key, Command& c) {
  try {
    c.target = ReadString(key, kTargetValue);
  } catch (const ERegistryException&) {
    c.target = std::wstring();
  }
  if (!c.target && RegQueryValueExW(key, kTargetValue, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
    c.target = std::wstring();
  if (!c.target) return;
  try {
    c.arguments = ReadString(key, kArgumentsValue);
  } catch (const ERegistryException&) {
  }
}

void ReadValues(HKEY key, Command& c) {
  try {
    c.path = ReadString(key, L"");
  } catch (const ERegistryException& e) {
    c.pathError = e.Fault();
  }
  try {
    c.dir = ReadString(key, kDirValue);
  } catch (const ERegistryException& e) {
    // It puts no folder in front of PATH, which the user is told rather than shown nothing.
    c.dirError = e.Fault();
  }
  ReadLauncherValues(key, c);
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
  if (text::SameCaseBlind(stored, last)) return std::wstring(stored);
  return std::wstring(last);
}

}  // namespace

LONG ListStatus(HKEY root) {
  return OpenKey(root, ListNames(), KEY_READ).status;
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
  const OpenedKey list = OpenKey(root, ListNames(), KEY_READ);
  if (!list) return commands;
  ForEachSubkey(list.key.get(), [&](DWORD n) { commands.reserve(n); }, [&](std::wstring_view name) {
    // Each command key is opened relative to the list, never by its full path again.
    const OpenedKey key = name.empty() ? OpenedKey{ERROR_FILE_NOT_FOUND, {}}
                                       : OpenSubkey(list.key.get(), name, KEY_READ);
    if (key.status == ERROR_FILE_NOT_FOUND) return;  // gone while we listed
    Command& c = commands.emplace_back();
    c.name = name;
    if (key) ReadValues(key.key.get(), c);
    // A key that refuses reading may well have a path: say so rather than list it as none.
    else {
      c.pathError = Fault(kCannotOpen, name, key.status);
      c.unreadable = true;
    }
  });
  return commands;
}

std::optional<Command> ReadCommand(std::wstring_view keyName, HKEY root) {
  if (keyName.empty()) return std::nullopt;
  const OpenedKey key = OpenCommandKey(keyName, root);
  if (key.status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (!key) throw ERegistryException(kCannotOpen, keyName, key.status);
  Command c;
  c.name = StoredName(key.key.get(), keyName);
  ReadValues(key.key.get(), c);
  return c;
}

std::optional<std::wstring> ReadCommandDir(std::wstring_view keyName, HKEY root) {
  return ReadString(OpenCommand(keyName, root).get(), kDirValue);
}

void WriteCommandDir(std::wstring_view keyName, std::wstring_view dir, HKEY root) {
  TRegistry reg;
  reg.SetRootKey(root);
  reg.OpenKey(ItemPath(keyName), true);
  reg.WriteString(kDirValue, dir);
}

void DeleteCommandDir(std::wstring_view keyName, HKEY root) {
  const OpenedKey key = OpenKey(root, ItemNames(keyName), KEY_SET_VALUE);
  LONG status = key.status;
  if (key) status = RegDeleteValueW(key.key.get(), kDirValue);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    throw ERegistryException("Failed to delete the value '%s'", kDirValue, status);
}

}  // namespace store
