#pragma once
// Whether the host runs 32-bit Windows programs. Under Wine on a host that cannot execute
// 32-bit code at all, scripts/lib/wine-host (CTest's emulator) sets TELMORA_HOST_32BIT=no;
// on Windows, and on every other host, 32-bit programs run.
#include <windows.h>

#include <cstring>

namespace testing_support {

inline constexpr const char* kNo32BitReason =
    "this host cannot execute 32-bit programs (TELMORA_HOST_32BIT=no)";

inline bool HostRuns32BitPrograms() {
  char value[8] = {};
  const DWORD n = GetEnvironmentVariableA("TELMORA_HOST_32BIT", value, sizeof value);
  return !(n > 0 && n < sizeof value && std::strcmp(value, "no") == 0);
}

}  // namespace testing_support
