#pragma once
// Hostile default values of commands, as another program may leave them, and what a
// reader of the store must make of each: the text, read no further than the registry
// returned, or the store's error. Shared by the tests of every front end.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/raw_registry.h"
#include "tests/support/text.h"

namespace robust {

struct HostileValue {
  const char* key;    // the command's key name (ASCII)
  DWORD type;
  std::string bytes;  // the data as stored
  bool unicode;       // written through RegSetValueExW
  std::string path;   // the text read (ASCII), when error is empty
  std::string error;  // the store's message
};

inline std::vector<HostileValue> HostileValues() {
  const unsigned char odd[] = {'C', 0, ':', 0, 'x'};  // "C:" and a stray byte
  const char* const invalid = "Invalid data type for ''";
  return {
      {"a-nonul.EXE", REG_SZ, "C:\\n.exe", false, "C:\\n.exe", ""},
      {"b-odd.EXE", REG_SZ, std::string(reinterpret_cast<const char*>(odd), 5), true, "C:", ""},
      {"c-zero.EXE", REG_SZ, "", false, "", ""},
      {"d-mega.EXE", REG_SZ, std::string(1 << 20, 'm'), false, std::string(1 << 20, 'm'), ""},
      {"e-expand.EXE", REG_EXPAND_SZ, std::string("%TEMP%\\e.exe\0", 13), false, "%TEMP%\\e.exe", ""},
      {"f-multi.EXE", REG_MULTI_SZ, std::string("a\0b\0\0", 5), false, "", invalid},
      {"g-binary.EXE", REG_BINARY, "\x01\x02", false, "", invalid},
      {"h-none.EXE", REG_NONE, "x", false, "", invalid},
      {"i-dword.EXE", REG_DWORD, std::string("\x05\0\0\0", 4), false, "", invalid},
      {"j-qword.EXE", REG_QWORD, std::string(8, '\x07'), false, "", invalid},
  };
}

// Creates the key at path below root with the value as its default value.
inline LONG WriteHostileValue(HKEY root, const std::string& path, const HostileValue& v) {
  using testing_support::SetRaw;
  return v.unicode ? SetRaw(root, testing_support::Widen(path), L"", v.type, v.bytes)
                   : SetRaw(root, path, "", v.type, v.bytes);
}

}  // namespace robust
