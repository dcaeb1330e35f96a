#include "vcl/system_library.h"

#include <string>

namespace vcl {

FARPROC SystemFunction(const char* dll, const char* name) {
  char folder[MAX_PATH];
  UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  // Not a bare name: the program's own folder is never searched for a system DLL.
  const std::string path = std::string(folder, n) + "\\" + dll;
  HMODULE module = GetModuleHandleA(path.c_str());
  if (!module) module = LoadLibraryA(path.c_str());  // kept loaded for the rest of the run
  return module ? GetProcAddress(module, name) : nullptr;
}

}  // namespace vcl
