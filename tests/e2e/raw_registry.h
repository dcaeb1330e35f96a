#pragma once
// Raw App Paths access for the end-to-end tests, apart from the program under test. Runs in
// the driver's own registry view, which is the one a program of the same bitness sees.
#include <windows.h>

#include <string>
#include <vector>

#include "../support/raw_registry.h"

namespace e2e {

using Value = testing_support::RawValue;

std::string CommandKey(const std::string& keyName);  // App Paths\keyName
bool CommandExists(const std::string& keyName, REGSAM view = 0);
Value DefaultValue(const std::string& keyName, REGSAM view = 0);
Value NamedValue(const std::string& keyName, const char* name);
std::vector<std::string> SubkeyNames();  // of App Paths, in enumeration order
LONG CreateCommand(const std::string& keyName);
LONG SetValue(const std::string& keyName, const char* name, DWORD type, const std::string& data);
// Gives a command's key a DACL written in SDDL, such as "D:(A;;KR;;;WD)".
LONG SetDacl(const std::string& keyName, const char* sddl);
// Holds the App Paths key's own DACL and puts it back when it goes.
class AppPathsDaclGuard {
public:
  AppPathsDaclGuard();
  ~AppPathsDaclGuard();
  AppPathsDaclGuard(const AppPathsDaclGuard&) = delete;
  AppPathsDaclGuard& operator=(const AppPathsDaclGuard&) = delete;
  bool Saved() const { return !saved_.empty(); }
  LONG Set(const char* sddl);  // a new DACL for App Paths itself

private:
  std::vector<BYTE> saved_;  // self-relative security descriptor
};

// Restores full access (below it too) and deletes the command's key with everything below it.
void DeleteCommand(const std::string& keyName);

// The registry view of the other bitness (for the WOW64 checks).
REGSAM OtherView();

// A REG_SZ as stored: the text and its terminating NUL.
inline std::string Sz(const std::string& text) { return text + '\0'; }

}  // namespace e2e
