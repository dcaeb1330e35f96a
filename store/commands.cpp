#include "store/commands.h"

#include <algorithm>
#include <utility>

#include "regfile/limits.h"
#include "store/alias_commands.h"
#include "store/store_detail.h"
#include "text/case_blind.h"

namespace store {

using namespace detail;

std::optional<std::wstring> detail::ReadValueText(HKEY key, std::wstring_view name) {
  if (!key) return std::nullopt;
  std::wstring text;
  switch (const LONG status = regkey::ReadString(key, name, text)) {
    case ERROR_SUCCESS: return text;
    case ERROR_FILE_NOT_FOUND: return std::nullopt;
    case ERROR_DATATYPE_MISMATCH: throw ERegistryException("Invalid data type for '%s'", name);
    default: throw ERegistryException("Failed to get data for '%s'", name, status);
  }
}

regkey::Opened detail::CreateCommandKey(std::wstring_view keyName, HKEY root, std::wstring_view valueName) {
  regkey::Opened key = regkey::Create(root, ItemNames(keyName), KEY_ALL_ACCESS);
  if (!key) throw ERegistryException("Failed to set data for '%s'", valueName, key.status);
  return key;
}

void detail::SetText(HKEY key, std::wstring_view name, std::wstring_view text, DWORD type) {
  const std::wstring n(name), t(text);
  const LONG status = RegSetValueExW(key, n.c_str(), 0, type, reinterpret_cast<const BYTE*>(t.c_str()),
                                     DWORD((t.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) throw ERegistryException("Failed to set data for '%s'", name, status);
}

namespace {

// Text as the registry returned it: whole UTF-16 units, up to the first NUL.
std::wstring TextOf(const BYTE* data, DWORD size) {
  std::wstring text(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
  if (const auto nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
  return text;
}

RawValue* Slot(RawValues& r, std::wstring_view name) {
  if (name.empty()) return &r.path;
  if (text::SameCaseBlind(name, kDirValue)) return &r.dir;
  if (text::SameCaseBlind(name, kTargetValue)) return &r.target;
  if (text::SameCaseBlind(name, kArgumentsValue)) return &r.arguments;
  return nullptr;
}

void Take(RawValue& v, DWORD type, const BYTE* data, DWORD size) {
  v.present = true;
  v.type = type;
  v.size = size;
  v.text = TextOf(data, size);
}

}  // namespace

RawValues detail::ReadRawValues(HKEY key) {
  RawValues r;
  // Room for the longest of our names; a longer name is no value of ours.
  wchar_t name[24];
  alignas(wchar_t) BYTE data[1024];
  for (DWORD i = 0;; ++i) {
    DWORD nameLen = DWORD(std::size(name)), type = REG_NONE, size = sizeof data;
    LONG status = RegEnumValueW(key, i, name, &nameLen, nullptr, &type, data, &size);
    if (status == ERROR_NO_MORE_ITEMS) return r;
    if (status == ERROR_SUCCESS) {
      if (RawValue* v = Slot(r, std::wstring_view(name, nameLen))) Take(*v, type, data, size);
      continue;
    }
    if (status != ERROR_MORE_DATA) {
      r.unreadable = status;
      return r;
    }
    // The name or the data is longer: the name first, then the data of ours by name.
    std::wstring longName(regfile::kMaxValueNameChars + 1, L'\0');
    nameLen = DWORD(longName.size());
    status = RegEnumValueW(key, i, longName.data(), &nameLen, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return r;
    if (status != ERROR_SUCCESS) {
      r.unreadable = status;
      return r;
    }
    longName.resize(nameLen);
    RawValue* v = Slot(r, longName);
    if (!v) continue;
    std::vector<BYTE> big;
    status = regkey::ReadRaw(key, longName.c_str(), type, big);
    if (status == ERROR_FILE_NOT_FOUND) continue;  // gone meanwhile
    if (status != ERROR_SUCCESS) {
      v->present = true;
      v->status = status;
      continue;
    }
    Take(*v, type, big.data(), DWORD(big.size()));
  }
}

namespace {

bool IsText(const RawValue& v) { return v.type == REG_SZ || v.type == REG_EXPAND_SZ; }

// A value's text as the command operations read it: a value with no data is empty text,
// whatever its type; one of another type, or one that could not be read, says why in error.
std::optional<std::wstring> TextOrFault(const RawValue& v, std::wstring_view name, std::optional<Fault>& error) {
  if (!v.present) return std::nullopt;
  if (v.status != ERROR_SUCCESS) {
    error = Fault("Failed to get data for '%s'", name, v.status);
    return std::nullopt;
  }
  if (v.size == 0) return std::wstring();
  if (!IsText(v)) {
    error = Fault("Invalid data type for '%s'", name);
    return std::nullopt;
  }
  return v.text;
}

void ReadValues(HKEY key, Command& c) {
  const RawValues r = ReadRawValues(key);
  c.path = TextOrFault(r.path, L"", c.pathError);
  if (!c.path && !c.pathError && r.unreadable != ERROR_SUCCESS)
    c.pathError = Fault("Failed to get data for '%s'", L"", r.unreadable);
  // It puts no folder in front of PATH, which the user is told rather than shown nothing.
  c.dir = TextOrFault(r.dir, kDirValue, c.dirError);
  // An alias command's values; a target that is no text still marks it as one.
  std::optional<Fault> ignored;
  if (r.target.present) c.target = TextOrFault(r.target, kTargetValue, ignored).value_or(std::wstring());
  if (c.target) c.arguments = TextOrFault(r.arguments, kArgumentsValue, ignored);
}

}  // namespace

// ntdll's NtQueryKey, KeyNameInformation.
std::wstring detail::StoredName(HKEY key, std::wstring_view openedAs) {
  using QueryKey = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  // Looked up per call (one a ReadCommand): a static here would link the run time's guards
  // into the window, which links this file for its own operations.
  const auto query = reinterpret_cast<QueryKey>(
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

void ListCommands(NameSink& out, HKEY root) {
  const regkey::Opened list = regkey::Open(root, ListNames(), KEY_READ);
  if (list) regkey::ForEachSubkey(list.key.get(), [&](DWORD n) { out.Reserve(n); }, [&](std::wstring_view name) { out.Add(name); });
}

LONG ListStatus(HKEY root) {
  return regkey::Open(root, ListNames(), KEY_READ).status;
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
  const regkey::Opened list = regkey::Open(root, ListNames(), KEY_READ);
  if (!list) return commands;
  regkey::ForEachSubkey(list.key.get(), [&](DWORD n) { commands.reserve(n); }, [&](std::wstring_view name) {
    // Each command key is opened relative to the list, never by its full path again.
    const regkey::Opened key = name.empty() ? regkey::Opened{ERROR_FILE_NOT_FOUND, {}}
                                            : regkey::OpenSubkey(list.key.get(), name, KEY_READ);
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

std::wstring ReadCommandPath(std::wstring_view keyName, HKEY root) {
  return ReadValueText(OpenCommand(keyName, root).get(), L"").value_or(std::wstring());
}

std::optional<Command> ReadCommand(std::wstring_view keyName, HKEY root) {
  if (keyName.empty()) return std::nullopt;
  const regkey::Opened key = OpenCommandKey(keyName, root);
  if (key.status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (!key) throw ERegistryException(kCannotOpen, keyName, key.status);
  Command c;
  c.name = StoredName(key.key.get(), keyName);
  ReadValues(key.key.get(), c);
  return c;
}

std::wstring DefineCommand(std::wstring_view commandName, std::wstring_view path, HKEY root) {
  std::wstring keyName = KeyNameFor(commandName);
  SetText(CreateCommandKey(keyName, root, L"").key.get(), L"", path);
  return keyName;
}

void WriteCommandDir(std::wstring_view keyName, std::wstring_view dir, HKEY root) {
  SetText(CreateCommandKey(keyName, root, kDirValue).key.get(), kDirValue, dir);
}

void DeleteCommandDir(std::wstring_view keyName, HKEY root) {
  const regkey::Opened key = regkey::Open(root, ItemNames(keyName), KEY_SET_VALUE);
  LONG status = key.status;
  if (key) status = RegDeleteValueW(key.key.get(), kDirValue);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    throw ERegistryException("Failed to delete the value '%s'", kDirValue, status);
}

Removal RemoveCommand(std::wstring_view keyName, HKEY root) {
  Removal r;
  if (keyName.empty()) return r;
  const regkey::Opened list = regkey::Open(root, ListNames(), KEY_READ);
  if (list.status == ERROR_FILE_NOT_FOUND) return r;  // no App Paths: no commands
  if (!list) {
    r.result = Removal::ListRefused;
    r.status = list.status;
    return r;
  }
  const regkey::TreeStatus removed = regkey::DeleteTree(list.key.get(), keyName, keyName);
  // The key layer names the command's own key when that is what is missing.
  if (removed.status == ERROR_FILE_NOT_FOUND && removed.failedPath == keyName) return r;
  if (!removed) throw ERegistryException("Failed to remove the command '%s'", keyName, removed.status);
  r.result = Removal::Removed;
  return r;
}

}  // namespace store
