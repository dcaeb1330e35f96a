#pragma once
// A fresh key under HKEY_CURRENT_USER\Software\TelmoraTests that stands in for
// HKEY_LOCAL_MACHINE, removed again (rights restored first) when the test ends.
#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "store/app_paths.h"
#include "tests/support/raw_registry.h"

namespace testing_support {

inline std::string UniqueScratchName() {
  static std::atomic<unsigned> counter{0};
  return "Software\\TelmoraTests\\" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount()) + "-" + std::to_string(counter++);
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

}  // namespace testing_support
