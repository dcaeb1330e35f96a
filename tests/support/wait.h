#pragma once
// Waiting for what another thread or process does (poll, never sleep a fixed time), and
// the paths that Wine's programs see.
#include <windows.h>

#include <functional>
#include <string>

namespace testing_support {

// True once condition() holds. On time-out it is asked once more, so that a loaded host
// that let the time pass in one sleep still gets the last word from the condition.
inline bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 10000) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    if (GetTickCount() - start >= timeoutMs) return condition();
    Sleep(10);
  }
}

// A host path (/tmp/x) as Wine's programs see it (Z:\tmp\x); any other path as it is.
inline std::string DosPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string dos = "Z:" + path;
  for (char& c : dos)
    if (c == '/') c = '\\';
  return dos;
}

}  // namespace testing_support
