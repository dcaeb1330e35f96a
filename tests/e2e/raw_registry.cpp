#include "raw_registry.h"

#include <sddl.h>

#include "telmora_window.h"
#include "tests/scratch_key.h"

namespace e2e {

std::string CommandKey(const std::string& keyName) {
  return std::string(kAppPaths) + "\\" + keyName;
}

bool CommandExists(const std::string& keyName, REGSAM view) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, CommandKey(keyName).c_str(), 0, KEY_READ | view, &key) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

static Value Query(const std::string& keyName, const char* name, REGSAM view) {
  Value v;
  HKEY key;
  v.status =
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, CommandKey(keyName).c_str(), 0, KEY_READ | view, &key);
  if (v.status != ERROR_SUCCESS) return v;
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

Value DefaultValue(const std::string& keyName, REGSAM view) { return Query(keyName, "", view); }
Value NamedValue(const std::string& keyName, const char* name) { return Query(keyName, name, 0); }

std::vector<std::string> SubkeyNames() {
  std::vector<std::string> names;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppPaths, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return names;
  char name[1024];
  for (DWORD i = 0;; ++i) {
    DWORD len = sizeof name;
    if (RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.emplace_back(name, len);
  }
  RegCloseKey(key);
  return names;
}

LONG CreateCommand(const std::string& keyName) {
  HKEY key;
  LONG s = RegCreateKeyExA(HKEY_LOCAL_MACHINE, CommandKey(keyName).c_str(), 0, nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (s == ERROR_SUCCESS) RegCloseKey(key);
  return s;
}

LONG SetValue(const std::string& keyName, const char* name, DWORD type, const std::string& data) {
  HKEY key;
  LONG s = RegCreateKeyExA(HKEY_LOCAL_MACHINE, CommandKey(keyName).c_str(), 0, nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (s != ERROR_SUCCESS) return s;
  s = RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                     DWORD(data.size()));
  RegCloseKey(key);
  return s;
}

static LONG SetKeyDacl(const std::string& path, const char* sddl) {
  return testing_support::SetKeyDacl(HKEY_LOCAL_MACHINE, path, sddl);
}

LONG SetDacl(const std::string& keyName, const char* sddl) {
  return SetKeyDacl(CommandKey(keyName), sddl);
}

AppPathsDaclGuard::AppPathsDaclGuard() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppPaths, 0, READ_CONTROL, &key) != ERROR_SUCCESS) return;
  DWORD size = 0;
  RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
  std::vector<BYTE> sd(size);
  if (size && RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, sd.data(), &size) == ERROR_SUCCESS)
    saved_ = std::move(sd);
  RegCloseKey(key);
}

AppPathsDaclGuard::~AppPathsDaclGuard() {
  if (saved_.empty()) return;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppPaths, 0, WRITE_DAC, &key) != ERROR_SUCCESS) return;
  RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, saved_.data());
  RegCloseKey(key);
}

LONG AppPathsDaclGuard::Set(const char* sddl) { return SetKeyDacl(kAppPaths, sddl); }

// Full access for everyone on the key and every key below it.
static void Unlock(const std::string& path) {
  SetKeyDacl(path, "D:(A;;KA;;;WD)");
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  std::vector<std::string> subkeys;
  char name[1024];
  for (DWORD i = 0;; ++i) {
    DWORD len = sizeof name;
    if (RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    subkeys.emplace_back(name, len);
  }
  RegCloseKey(key);
  for (const auto& sub : subkeys) Unlock(path + "\\" + sub);
}

void DeleteCommand(const std::string& keyName) {
  // No existence check first: a key that denies reading must go too.
  Unlock(CommandKey(keyName));
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, CommandKey(keyName).c_str());
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, CommandKey(keyName).c_str());
}

REGSAM OtherView() { return sizeof(void*) == 4 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

}  // namespace e2e
