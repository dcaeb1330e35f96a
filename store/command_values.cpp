// The desired-state resource's view of a command: its four values read by enumerating the
// key's values (one server call each, where a query per name would cost one for each name
// that is absent too), and written together with everything put back on a late refusal.
#include "store/command_values.h"

#include <algorithm>
#include <iterator>

#include "store/store_detail.h"
#include "text/case_blind.h"

namespace store {

using namespace detail;

namespace {

// Text as the registry returned it: whole UTF-16 units, up to the first NUL.
std::wstring TextOf(const BYTE* data, DWORD size) {
  std::wstring text(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
  if (const auto nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
  return text;
}

void Take(CommandValues& c, std::wstring_view name, DWORD type, const BYTE* data, DWORD size) {
  const bool text = type == REG_SZ || type == REG_EXPAND_SZ;
  if (name.empty()) {
    if (text) c.path = TextOf(data, size);
  } else if (text::SameCaseBlind(name, kDirValue)) {
    if (text) c.dir = TextOf(data, size);
  } else if (text::SameCaseBlind(name, kTargetValue)) {
    if (text) c.target = TextOf(data, size);
  } else if (text::SameCaseBlind(name, kArgumentsValue)) {
    if (type == REG_SZ) c.arguments = TextOf(data, size);
  }
}

bool Ours(std::wstring_view name) {
  return name.empty() || text::SameCaseBlind(name, kDirValue) || text::SameCaseBlind(name, kTargetValue) || text::SameCaseBlind(name, kArgumentsValue);
}

// Reads the values of an open key; a refusal leaves the command unreadable.
void ReadValues(HKEY key, CommandValues& c) {
  // Room for the longest of our names; a longer name is no value of ours.
  wchar_t name[24];
  alignas(wchar_t) BYTE data[1024];
  for (DWORD i = 0;; ++i) {
    DWORD nameLen = DWORD(std::size(name)), type = REG_NONE, size = sizeof data;
    LONG status = RegEnumValueW(key, i, name, &nameLen, nullptr, &type, data, &size);
    if (status == ERROR_NO_MORE_ITEMS) return;
    if (status == ERROR_SUCCESS) {
      Take(c, std::wstring_view(name, nameLen), type, data, size);
      continue;
    }
    if (status != ERROR_MORE_DATA) {
      c.unreadable = status;
      return;
    }
    // The name or the data is longer: the name first, then the data of ours by name.
    std::wstring longName(16384, L'\0');
    nameLen = DWORD(longName.size());
    status = RegEnumValueW(key, i, longName.data(), &nameLen, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return;
    if (status != ERROR_SUCCESS) {
      c.unreadable = status;
      return;
    }
    longName.resize(nameLen);
    if (!Ours(longName)) continue;
    std::vector<BYTE> big;
    for (int attempt = 0; attempt < 4; ++attempt) {
      size = 0;
      status = RegQueryValueExW(key, longName.c_str(), nullptr, &type, nullptr, &size);
      if (status != ERROR_SUCCESS) break;
      big.assign(size + sizeof(wchar_t), 0);
      size = DWORD(big.size());
      status = RegQueryValueExW(key, longName.c_str(), nullptr, &type, big.data(), &size);
      if (status != ERROR_MORE_DATA) break;
    }
    if (status == ERROR_FILE_NOT_FOUND) continue;  // gone meanwhile
    if (status != ERROR_SUCCESS) {
      c.unreadable = status;
      return;
    }
    Take(c, longName, type, big.data(), size);
  }
}

}  // namespace

namespace detail {

LONG VisitCommandValues(HKEY root, void* context, void (*visit)(void*, const CommandValues&)) {
  const OpenedKey list = OpenKey(root, ListNames(), KEY_READ);
  if (!list) return list.status;
  CommandValues c;
  return ForEachSubkey(list.key.get(), [](DWORD) {}, [&](std::wstring_view name) {
    if (name.empty()) return;
    const OpenedKey key = OpenSubkey(list.key.get(), name, KEY_QUERY_VALUE);
    if (key.status == ERROR_FILE_NOT_FOUND) return;  // gone while we listed
    c = CommandValues{};
    c.keyName = name;
    if (key) ReadValues(key.key.get(), c);
    else c.unreadable = key.status;
    visit(context, c);
  });
}

}  // namespace detail

std::optional<CommandValues> ReadCommandValues(std::wstring_view keyName, HKEY root) {
  // The name as stored comes from the store's own reader, which also says when the key
  // refuses reading.
  const std::optional<Command> c = ReadCommand(keyName, root);
  if (!c) return std::nullopt;
  CommandValues v;
  v.keyName = c->name;
  const OpenedKey key = OpenCommandKey(keyName, root);
  if (key.status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (!key) throw ERegistryException(kCannotOpen, keyName, key.status);
  ReadValues(key.key.get(), v);
  if (v.unreadable != ERROR_SUCCESS) throw ERegistryException(kCannotOpen, keyName, v.unreadable);
  return v;
}

namespace {

// A value as it was before, to put back.
struct Saved {
  bool existed = false;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

LONG Save(HKEY key, const std::wstring& name, Saved& out) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &out.type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    out.data.assign(size, 0);
    status = RegQueryValueExW(key, name.c_str(), nullptr, &out.type, out.data.data(), &size);
    if (status == ERROR_MORE_DATA) continue;  // grew meanwhile
    if (status != ERROR_SUCCESS) return status;
    out.data.resize(size);
    out.existed = true;
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

LONG Write(HKEY key, const ValueWrite& w) {
  if (!w.text) {
    const LONG status = RegDeleteValueW(key, w.name.c_str());
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
  }
  return RegSetValueExW(key, w.name.c_str(), 0, w.type, reinterpret_cast<const BYTE*>(w.text->c_str()),
                        DWORD((w.text->size() + 1) * sizeof(wchar_t)));
}

LONG PutBack(HKEY key, const std::wstring& name, const Saved& s) {
  if (!s.existed) {
    const LONG status = RegDeleteValueW(key, name.c_str());
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
  }
  return RegSetValueExW(key, name.c_str(), 0, s.type, s.data.data(), DWORD(s.data.size()));
}

}  // namespace

void WriteCommandValues(std::wstring_view keyName, const std::vector<ValueWrite>& writes, HKEY root) {
  if (keyName.empty()) throw ERegistryException("Failed to write the command '%s'", keyName, ERROR_INVALID_NAME);
  bool created = false;
  const OpenedKey key = CreateKey(root, ItemNames(keyName), KEY_QUERY_VALUE | KEY_SET_VALUE, REG_OPTION_NON_VOLATILE,
                                  &created);
  if (!key) {
    store::Fault f("Failed to write the command '%s'", keyName, key.status);
    f.outcome = Outcome::NothingWritten;
    throw ERegistryException(std::move(f));
  }
  std::vector<Saved> saved(writes.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (const LONG status = Save(key.key.get(), writes[i].name, saved[i])) {
      store::Fault f("Failed to get data for '%s'", writes[i].name, status);
      f.outcome = Outcome::NothingWritten;
      throw ERegistryException(std::move(f));
    }
  }
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const LONG status = Write(key.key.get(), writes[i]);
    if (status == ERROR_SUCCESS) continue;
    // Back to how it was: the values written so far, latest first, then a key made here.
    bool putBack = true;
    for (std::size_t j = i; j-- > 0;) putBack = PutBack(key.key.get(), writes[j].name, saved[j]) == ERROR_SUCCESS && putBack;
    if (putBack && created) {
      const OpenedKey list = OpenKey(root, ListNames(), KEY_READ);
      putBack = list && RegDeleteKeyW(list.key.get(), std::wstring(keyName).c_str()) == ERROR_SUCCESS;
    }
    store::Fault f(writes[i].text ? "Failed to set data for '%s'" : "Failed to delete the value '%s'",
                   writes[i].name.empty() ? std::wstring_view(L"(default)") : std::wstring_view(writes[i].name), status);
    f.outcome = putBack ? Outcome::NothingChanged : Outcome::PartlyApplied;
    if (!putBack) f.leftChanged.push_back(ItemPath(keyName));
    throw ERegistryException(std::move(f));
  }
}

}  // namespace store
