#pragma once
// Functions of system DLLs that a program needs only now and then: the DLL is loaded from the
// system folder on first use, so that start-up does not pay for it (the window's start loads
// none of shell32, ole32, comdlg32 or version for its own use).
#include <windows.h>

#include <string>

namespace win {

// The function, or nullptr when the DLL or the function cannot be found.
inline FARPROC SystemFunction(const char* dll, const char* name) {
  char folder[MAX_PATH];
  UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  // Not a bare name: the program's own folder is never searched for a system DLL.
  const std::string path = std::string(folder, n) + "\\" + dll;
  HMODULE module = GetModuleHandleA(path.c_str());
  if (!module) module = LoadLibraryA(path.c_str());  // kept loaded for the rest of the run
  return module ? GetProcAddress(module, name) : nullptr;
}

template <class F>
F* SystemFunction(const char* dll, const char* name) {
  return reinterpret_cast<F*>(reinterpret_cast<void*>(SystemFunction(dll, name)));
}

}  // namespace win
