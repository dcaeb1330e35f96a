#pragma once
// A fresh key under HKEY_CURRENT_USER\Software\TelmoraTests that stands in for
// HKEY_LOCAL_MACHINE, removed again (rights restored first) when the test ends.
#include <windows.h>

#include <sddl.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "store/app_paths.h"

namespace testing_support {

inline std::string UniqueScratchName() {
  static std::atomic<unsigned> counter{0};
  return "Software\\TelmoraTests\\" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount()) + "-" + std::to_string(counter++);
}

// Raw registry access, independent of the code under test.
struct RawValue {
  LONG status = ERROR_FILE_NOT_FOUND;
  DWORD type = REG_NONE;
  std::string data;  // the bytes as stored
};

inline RawValue QueryRaw(HKEY root, const std::string& path, const char* name = "") {
  RawValue v;
  HKEY key;
  if ((v.status = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key)) != ERROR_SUCCESS) return v;
  DWORD size = 0;
  v.status = RegQueryValueExA(key, name, nullptr, &v.type, nullptr, &size);
  if (v.status == ERROR_SUCCESS) {
    v.data.assign(size, '\0');
    v.status = RegQueryValueExA(key, name, nullptr, &v.type,
                                reinterpret_cast<BYTE*>(v.data.data()), &size);
    v.data.resize(size);
  }
  RegCloseKey(key);
  return v;
}

inline bool KeyExists(HKEY root, const std::string& path) {
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

inline LONG SetRaw(HKEY root, const std::string& path, const char* name, DWORD type,
                   const void* data, DWORD size) {
  HKEY key;
  LONG s = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (s != ERROR_SUCCESS) return s;
  s = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return s;
}

inline LONG CreateRaw(HKEY root, const std::string& path) {
  HKEY key;
  LONG s = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (s == ERROR_SUCCESS) RegCloseKey(key);
  return s;
}

// Names of the direct subkeys, in the order the registry enumerates them.
inline std::vector<std::string> SubkeysRaw(HKEY root, const std::string& path) {
  std::vector<std::string> names;
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  char buf[1024];
  for (DWORD i = 0;; ++i) {
    DWORD len = sizeof buf;
    if (RegEnumKeyExA(key, i, buf, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(buf, len);
  }
  RegCloseKey(key);
  return names;
}

// Gives the key the DACL of an SDDL string, such as "D:(A;;KR;;;WD)" (everyone may read).
inline LONG SetKeyDacl(HKEY root, const std::string& path, const char* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr))
    return LONG(GetLastError());
  HKEY key;
  LONG s = RegOpenKeyExA(root, path.c_str(), 0, WRITE_DAC, &key);
  if (s == ERROR_SUCCESS) {
    s = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd);
    RegCloseKey(key);
  }
  LocalFree(sd);
  return s;
}

class ScratchKey {
public:
  ScratchKey() : path_(UniqueScratchName()) {
    RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &root_, nullptr);
  }
  ~ScratchKey() {
    for (const auto& p : locked_) SetKeyDacl(root_, p, "D:(A;;KA;;;WD)");
    if (root_) RegCloseKey(root_);
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
  }
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  HKEY root() const { return root_; }
  const std::string& path() const { return path_; }
  // Restricts a key under the root to an SDDL DACL; lifted again at the end.
  LONG Lock(const std::string& sub, const char* sddl) {
    locked_.push_back(sub);
    return SetKeyDacl(root_, sub, sddl);
  }

private:
  std::string path_;
  HKEY root_ = nullptr;
  std::vector<std::string> locked_;
};

// The store's key paths are ASCII, so a plain narrowing keeps them.
inline std::string Ascii(std::wstring_view w) { return std::string(w.begin(), w.end()); }
inline std::string ListPath() { return Ascii(store::kListPath); }
inline std::string ItemPath(const std::string& keyName) { return ListPath() + "\\" + keyName; }
inline std::wstring ItemPathW(std::wstring_view keyName) {
  return std::wstring(store::kListPath).append(L"\\").append(keyName);
}

// A value as stored, read with the wide calls (names outside the ANSI code page).
inline RawValue QueryRawW(HKEY root, const std::wstring& path, const wchar_t* name = L"") {
  RawValue v;
  HKEY key;
  if ((v.status = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key)) != ERROR_SUCCESS) return v;
  DWORD size = 0;
  v.status = RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &size);
  if (v.status == ERROR_SUCCESS) {
    v.data.assign(size, '\0');
    v.status = RegQueryValueExW(key, name, nullptr, &v.type,
                                reinterpret_cast<BYTE*>(v.data.data()), &size);
    v.data.resize(size);
  }
  RegCloseKey(key);
  return v;
}

inline bool KeyExistsW(HKEY root, const std::wstring& path) {
  HKEY key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The bytes of a REG_SZ holding text, with its NUL.
inline std::string SzBytes(std::wstring_view text) {
  std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  return bytes.append(2, '\0');
}

}  // namespace testing_support
