#pragma once
// Raw registry access for the tests, past the code under test: exact bytes in and out, keys
// made, listed and locked. Every helper takes a path and a name either narrow (the ANSI
// entry points, as the window and another ANSI program use them) or wide (the Unicode
// ones); both go through one implementation.
#include <windows.h>

#include <sddl.h>

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct RawValue {
  LONG status = ERROR_FILE_NOT_FOUND;
  DWORD type = REG_NONE;
  std::string data;  // the bytes as stored
};

namespace raw_detail {

// The ANSI and Unicode entry points under one name each.
inline LONG Open(HKEY root, const char* path, REGSAM sam, HKEY* key) { return RegOpenKeyExA(root, path, 0, sam, key); }
inline LONG Open(HKEY root, const wchar_t* path, REGSAM sam, HKEY* key) { return RegOpenKeyExW(root, path, 0, sam, key); }
inline LONG Create(HKEY root, const char* path, REGSAM sam, HKEY* key) {
  return RegCreateKeyExA(root, path, 0, nullptr, 0, sam, nullptr, key, nullptr);
}
inline LONG Create(HKEY root, const wchar_t* path, REGSAM sam, HKEY* key) {
  return RegCreateKeyExW(root, path, 0, nullptr, 0, sam, nullptr, key, nullptr);
}
inline LONG Query(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size) {
  return RegQueryValueExA(key, name, nullptr, type, data, size);
}
inline LONG Query(HKEY key, const wchar_t* name, DWORD* type, BYTE* data, DWORD* size) {
  return RegQueryValueExW(key, name, nullptr, type, data, size);
}
inline LONG Set(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size) {
  return RegSetValueExA(key, name, 0, type, data, size);
}
inline LONG Set(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD size) {
  return RegSetValueExW(key, name, 0, type, data, size);
}
inline LONG EnumKey(HKEY key, DWORD index, char* name, DWORD* length) {
  return RegEnumKeyExA(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
}
inline LONG EnumKey(HKEY key, DWORD index, wchar_t* name, DWORD* length) {
  return RegEnumKeyExW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
}

inline LONG EnumValue(HKEY key, DWORD index, char* name, DWORD* length, DWORD* type, BYTE* data, DWORD* size) {
  return RegEnumValueA(key, index, name, length, nullptr, type, data, size);
}
inline LONG EnumValue(HKEY key, DWORD index, wchar_t* name, DWORD* length, DWORD* type, BYTE* data, DWORD* size) {
  return RegEnumValueW(key, index, name, length, nullptr, type, data, size);
}

// An open key, closed when it goes.
struct Key {
  HKEY h = nullptr;
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

template <class C>
RawValue QueryRaw(HKEY root, const std::basic_string<C>& path, const C* name, REGSAM view) {
  RawValue v;
  Key key;
  if ((v.status = Open(root, path.c_str(), KEY_READ | view, &key.h)) != ERROR_SUCCESS) return v;
  DWORD size = 0;
  v.status = Query(key.h, name, &v.type, nullptr, &size);
  if (v.status == ERROR_SUCCESS) {
    v.data.assign(size, '\0');
    v.status = Query(key.h, name, &v.type, reinterpret_cast<BYTE*>(v.data.data()), &size);
    v.data.resize(size);
  }
  return v;
}

template <class C>
bool KeyExists(HKEY root, const std::basic_string<C>& path, REGSAM view) {
  Key key;
  return Open(root, path.c_str(), KEY_READ | view, &key.h) == ERROR_SUCCESS;
}

template <class C>
LONG CreateRaw(HKEY root, const std::basic_string<C>& path, REGSAM view) {
  Key key;
  return Create(root, path.c_str(), KEY_ALL_ACCESS | view, &key.h);
}

template <class C>
LONG SetRaw(HKEY root, const std::basic_string<C>& path, const C* name, DWORD type, const void* data, DWORD size,
            REGSAM view) {
  Key key;
  LONG s = Create(root, path.c_str(), KEY_ALL_ACCESS | view, &key.h);
  if (s != ERROR_SUCCESS) return s;
  // Followed by bytes that are not NUL, so that the registry stores exactly these: it counts
  // a NUL that it finds just past a string's data as the string's forgotten end.
  std::string padded(static_cast<const char*>(data), size);
  padded.append(sizeof(C), '\xff');
  return Set(key.h, name, type, reinterpret_cast<const BYTE*>(padded.data()), size);
}

template <class C>
std::vector<std::basic_string<C>> Subkeys(HKEY key) {
  std::vector<std::basic_string<C>> names;
  C buf[1024];
  for (DWORD i = 0;; ++i) {
    DWORD len = DWORD(std::size(buf));
    if (EnumKey(key, i, buf, &len) != ERROR_SUCCESS) break;
    names.emplace_back(buf, len);
  }
  return names;
}

template <class C>
std::vector<std::basic_string<C>> SubkeysRaw(HKEY root, const std::basic_string<C>& path, REGSAM view) {
  Key key;
  if (Open(root, path.c_str(), KEY_READ | view, &key.h) != ERROR_SUCCESS) return {};
  return Subkeys<C>(key.h);
}

template <class C>
LONG SetKeyDacl(HKEY root, const std::basic_string<C>& path, const char* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr))
    return LONG(GetLastError());
  Key key;
  LONG s = Open(root, path.c_str(), WRITE_DAC, &key.h);
  if (s == ERROR_SUCCESS) s = RegSetKeySecurity(key.h, DACL_SECURITY_INFORMATION, sd);
  LocalFree(sd);
  return s;
}

}  // namespace raw_detail

template <class C>
struct RawNamedValue {
  std::basic_string<C> name;
  DWORD type = REG_NONE;
  std::string data;  // the bytes as stored
};

// The values of an open key, in the order the registry enumerates them.
template <class C>
std::vector<RawNamedValue<C>> ValuesRaw(HKEY key) {
  std::vector<RawNamedValue<C>> values;
  std::vector<C> name(16384);
  for (DWORD i = 0;; ++i) {
    RawNamedValue<C> v;
    DWORD nameLen = DWORD(name.size()), size = 0;
    if (raw_detail::EnumValue(key, i, name.data(), &nameLen, &v.type, nullptr, &size) != ERROR_SUCCESS) break;
    v.data.assign(size, '\0');
    nameLen = DWORD(name.size());
    if (raw_detail::EnumValue(key, i, name.data(), &nameLen, &v.type, reinterpret_cast<BYTE*>(v.data.data()),
                              &size) != ERROR_SUCCESS)
      break;
    v.data.resize(size);
    v.name.assign(name.data(), nameLen);
    values.push_back(std::move(v));
  }
  return values;
}

// Walks an open key and every key below it, each before its subkeys, in enumeration order:
// visit(path, key) for each key, unreadable(path) for a subkey that does not open. A subkey's
// path is its parent's, a backslash and its name (just its name below an empty path).
template <class C, class Visit, class Unreadable>
void WalkRaw(HKEY key, const std::basic_string<C>& path, Visit&& visit, Unreadable&& unreadable) {
  visit(path, key);
  for (const auto& sub : raw_detail::Subkeys<C>(key)) {
    std::basic_string<C> child = path;
    if (!child.empty()) child += C('\\');
    child += sub;
    raw_detail::Key k;
    if (raw_detail::Open(key, sub.c_str(), KEY_READ, &k.h) == ERROR_SUCCESS)
      WalkRaw(k.h, child, visit, unreadable);
    else
      unreadable(child);
  }
}

// A value as stored; name "" (or nullptr) is the key's default value.
inline RawValue QueryRaw(HKEY root, const std::string& path, const char* name = "", REGSAM view = 0) {
  return raw_detail::QueryRaw(root, path, name, view);
}
inline RawValue QueryRaw(HKEY root, const std::wstring& path, const wchar_t* name = L"", REGSAM view = 0) {
  return raw_detail::QueryRaw(root, path, name, view);
}

inline bool KeyExists(HKEY root, const std::string& path, REGSAM view = 0) {
  return raw_detail::KeyExists(root, path, view);
}
inline bool KeyExists(HKEY root, const std::wstring& path, REGSAM view = 0) {
  return raw_detail::KeyExists(root, path, view);
}

inline LONG CreateRaw(HKEY root, const std::string& path, REGSAM view = 0) {
  return raw_detail::CreateRaw(root, path, view);
}
inline LONG CreateRaw(HKEY root, const std::wstring& path, REGSAM view = 0) {
  return raw_detail::CreateRaw(root, path, view);
}

// Sets name under root\path (created if need be) to exactly these bytes of this type.
inline LONG SetRaw(HKEY root, const std::string& path, const char* name, DWORD type, const void* data, DWORD size,
                   REGSAM view = 0) {
  return raw_detail::SetRaw(root, path, name, type, data, size, view);
}
inline LONG SetRaw(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type, const void* data,
                   DWORD size, REGSAM view = 0) {
  return raw_detail::SetRaw(root, path, name, type, data, size, view);
}
inline LONG SetRaw(HKEY root, const std::string& path, const char* name, DWORD type, std::string_view bytes,
                   REGSAM view = 0) {
  return SetRaw(root, path, name, type, bytes.data(), DWORD(bytes.size()), view);
}
inline LONG SetRaw(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type, std::string_view bytes,
                   REGSAM view = 0) {
  return SetRaw(root, path, name, type, bytes.data(), DWORD(bytes.size()), view);
}

// Names of the direct subkeys, in the order the registry enumerates them.
inline std::vector<std::string> SubkeysRaw(HKEY root, const std::string& path, REGSAM view = 0) {
  return raw_detail::SubkeysRaw(root, path, view);
}
inline std::vector<std::wstring> SubkeysRaw(HKEY root, const std::wstring& path, REGSAM view = 0) {
  return raw_detail::SubkeysRaw(root, path, view);
}

// Gives the key the DACL of an SDDL string, such as "D:(A;;KR;;;WD)" (everyone may read).
inline LONG SetKeyDacl(HKEY root, const std::string& path, const char* sddl) {
  return raw_detail::SetKeyDacl(root, path, sddl);
}
inline LONG SetKeyDacl(HKEY root, const std::wstring& path, const char* sddl) {
  return raw_detail::SetKeyDacl(root, path, sddl);
}

// Full access again, then the key with everything below it (what a test denied included).
template <class C>
void ForceDelete(HKEY root, const std::basic_string<C>& path) {
  raw_detail::SetKeyDacl(root, path, "D:(A;;KA;;;WD)");
  for (const auto& child : raw_detail::SubkeysRaw(root, path, 0)) ForceDelete(root, path + C('\\') + child);
  if constexpr (sizeof(C) == 1) RegDeleteKeyA(root, path.c_str());
  else RegDeleteKeyW(root, path.c_str());
}
inline void ForceDelete(HKEY root, const char* path) { ForceDelete(root, std::string(path)); }
inline void ForceDelete(HKEY root, const wchar_t* path) { ForceDelete(root, std::wstring(path)); }

// Holds a key's DACL and puts it back when it goes.
template <class C>
class BasicDaclGuard {
public:
  BasicDaclGuard(HKEY root, std::basic_string<C> path) : root_(root), path_(std::move(path)) {
    raw_detail::Key key;
    if (raw_detail::Open(root_, path_.c_str(), READ_CONTROL, &key.h) != ERROR_SUCCESS) return;
    DWORD size = 0;
    RegGetKeySecurity(key.h, DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<BYTE> sd(size);
    if (size && RegGetKeySecurity(key.h, DACL_SECURITY_INFORMATION, sd.data(), &size) == ERROR_SUCCESS)
      saved_ = std::move(sd);
  }
  ~BasicDaclGuard() {
    raw_detail::Key key;
    if (saved_.empty() || raw_detail::Open(root_, path_.c_str(), WRITE_DAC, &key.h) != ERROR_SUCCESS) return;
    RegSetKeySecurity(key.h, DACL_SECURITY_INFORMATION, saved_.data());
  }
  BasicDaclGuard(const BasicDaclGuard&) = delete;
  BasicDaclGuard& operator=(const BasicDaclGuard&) = delete;
  bool Saved() const { return !saved_.empty(); }
  // Gives the key the DACL of an SDDL string until the guard goes.
  LONG Set(const char* sddl) { return raw_detail::SetKeyDacl(root_, path_, sddl); }

private:
  HKEY root_;
  std::basic_string<C> path_;
  std::vector<BYTE> saved_;
};
using DaclGuard = BasicDaclGuard<wchar_t>;

// A string's UTF-16LE bytes as a REG_SZ holds them, with its terminating NUL unless nul is false.
inline std::string Le16(std::wstring_view s, bool nul = true) {
  std::string b;
  for (const wchar_t c : s) {
    b += char(c & 0xff);
    b += char(c >> 8);
  }
  if (nul) b.append(2, '\0');
  return b;
}

}  // namespace testing_support
