/*
 * Thin helpers over testing_support's raw registry calls, each rooted at HKEY_LOCAL_MACHINE under
 * kAppPaths, with CommandKey joining a command's key name below it. AppPathsDaclGuard reads the
 * App Paths DACL when it is made and writes it back when it goes, so a test can lock the key with
 * Set in between and still leave it as found. DeleteCommand first grants everyone full access down
 * the whole tree of the command's key, then deletes it.
 */
#include "raw_registry.h"

#include "telmora_window.h"

namespace e2e {

std::string CommandKey(const std::string& keyName) {
  return std::string(kAppPaths) + "\\" + keyName;
}

bool CommandExists(const std::string& keyName, REGSAM view) {
  return testing_support::KeyExists(HKEY_LOCAL_MACHINE, CommandKey(keyName), view);
}

Value DefaultValue(const std::string& keyName, REGSAM view) {
  return testing_support::QueryRaw(HKEY_LOCAL_MACHINE, CommandKey(keyName), "", view);
}
Value NamedValue(const std::string& keyName, const char* name) {
  return testing_support::QueryRaw(HKEY_LOCAL_MACHINE, CommandKey(keyName), name);
}

std::vector<std::string> SubkeyNames() { return testing_support::SubkeysRaw(HKEY_LOCAL_MACHINE, kAppPaths); }

LONG CreateCommand(const std::string& keyName) {
  return testing_support::CreateRaw(HKEY_LOCAL_MACHINE, CommandKey(keyName));
}

LONG SetValue(const std::string& keyName, const char* name, DWORD type, const std::string& data) {
  return testing_support::SetRaw(HKEY_LOCAL_MACHINE, CommandKey(keyName), name, type, data);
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
  // The first call, with no buffer, only asks for the size the descriptor needs.
  RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
  std::vector<BYTE> sd(size);
  // saved_ is filled only when a size came back and the second read succeeds; otherwise Saved() is
  // false and the destructor restores nothing.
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
  // The key's own DACL is opened first, so its subkeys can be listed even if it denied reading
  // before.
  for (const auto& sub : testing_support::SubkeysRaw(HKEY_LOCAL_MACHINE, path)) Unlock(path + "\\" + sub);
}

void DeleteCommand(const std::string& keyName) {
  // No existence check first: a key that denies reading must go too.
  Unlock(CommandKey(keyName));
  // Results are ignored, so a key that is already gone does no harm.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, CommandKey(keyName).c_str());
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, CommandKey(keyName).c_str());
}

// Whichever bitness this process has, the flag names the opposite view: 32-bit code gets
// KEY_WOW64_64KEY, 64-bit code KEY_WOW64_32KEY.
REGSAM OtherView() { return sizeof(void*) == 4 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

}  // namespace e2e
