#include "store/app_paths.h"

#include <algorithm>

#include "regfile/limits.h"
#include "text/utf16.h"

namespace store {

HKEY RootOf(Scope scope) { return scope == Scope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

const wchar_t* ScopeName(Scope scope) { return scope == Scope::User ? L"user" : L"machine"; }

const wchar_t* RootName(Scope scope) { return scope == Scope::User ? L"HKEY_CURRENT_USER" : L"HKEY_LOCAL_MACHINE"; }

KeyNames SplitKeyPath(std::wstring_view path) {
  KeyNames names;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(path.find(L'\\', start), path.size());
    names.emplace_back(path.substr(start, end - start));
    if (end == path.size()) return names;
    start = end + 1;
  }
}

namespace {
// Made before main; nothing calls ListNames from a static initializer.
const KeyNames listNames = SplitKeyPath(kListPath);
}  // namespace

const KeyNames& ListNames() { return listNames; }

std::wstring ItemPath(std::wstring_view keyName) { return std::wstring(kListPath).append(L"\\").append(keyName); }

KeyNames ItemNames(std::wstring_view keyName) {
  KeyNames names = ListNames();
  names.emplace_back(keyName);
  return names;
}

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
  static_assert(regfile::kMaxKeyNameChars == 255, "the message says 255");
  if (name.size() > regfile::kMaxKeyNameChars)
    return "registry key names hold at most 255 characters (with .EXE appended)";
  return nullptr;
}

const char* CommandNameFault(std::wstring_view name) {
  if (const char* fault = KeyNameFault(name)) return fault;
  return KeyNameFault(KeyNameFor(name));
}

}  // namespace store
