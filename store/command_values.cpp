// The desired-state resource's view of a command: its four values, read by the command
// operations' one reader (detail::ReadRawValues), and written together with everything put
// back on a late refusal.
#include "store/command_values.h"

#include "store/store_detail.h"

namespace store {

using namespace detail;

namespace {

// The desired-state resource's view: text where the value is of a text type (arguments only
// as REG_SZ, as the launcher takes them); a value that could not be read leaves the command
// unreadable.
void ValuesOf(const RawValues& r, CommandValues& c) {
  const auto text = [](const RawValue& v, bool expandable) -> std::optional<std::wstring> {
    if (!v.present || v.status != ERROR_SUCCESS) return std::nullopt;
    if (v.type == REG_SZ || (expandable && v.type == REG_EXPAND_SZ)) return v.text;
    return std::nullopt;
  };
  c.path = text(r.path, true);
  c.dir = text(r.dir, true);
  c.target = text(r.target, true);
  c.arguments = text(r.arguments, false);
  c.unreadable = r.unreadable;
  for (const RawValue* v : {&r.path, &r.dir, &r.target, &r.arguments})
    if (c.unreadable == ERROR_SUCCESS && v->status != ERROR_SUCCESS) c.unreadable = v->status;
}

}  // namespace

namespace detail {

LONG VisitCommandValues(HKEY root, void* context, void (*visit)(void*, const CommandValues&)) {
  const regkey::Opened list = regkey::Open(root, ListNames(), KEY_READ);
  if (!list) return list.status;
  CommandValues c;
  return regkey::ForEachSubkey(list.key.get(), [](DWORD) {}, [&](std::wstring_view name) {
    if (name.empty()) return;
    const regkey::Opened key = regkey::OpenSubkey(list.key.get(), name, KEY_QUERY_VALUE);
    if (key.status == ERROR_FILE_NOT_FOUND) return;  // gone while we listed
    c = CommandValues{};
    c.keyName = name;
    if (key) ValuesOf(ReadRawValues(key.key.get()), c);
    else c.unreadable = key.status;
    visit(context, c);
  });
}

}  // namespace detail

std::optional<CommandValues> ReadCommandValues(std::wstring_view keyName, HKEY root) {
  const regkey::Opened key = OpenCommandKey(keyName, root);
  if (key.status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (!key) throw ERegistryException(kCannotOpen, keyName, key.status);
  CommandValues v;
  // The name as the registry stores it, as ReadCommand gives it.
  v.keyName = StoredName(key.key.get(), keyName);
  ValuesOf(ReadRawValues(key.key.get()), v);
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
  const LONG status = regkey::ReadRaw(key, name.c_str(), out.type, out.data);
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  out.existed = status == ERROR_SUCCESS;
  return status;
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
  const regkey::Opened key = regkey::Create(root, ItemNames(keyName), KEY_QUERY_VALUE | KEY_SET_VALUE,
                                            REG_OPTION_NON_VOLATILE, &created);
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
      const regkey::Opened list = regkey::Open(root, ListNames(), KEY_READ);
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
