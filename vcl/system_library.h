#pragma once
// Functions of system DLLs that the program needs only now and then: the DLL is loaded
// from the system folder on first use, so that start-up does not pay for it.
#include <windows.h>

namespace vcl {

// The function, or nullptr when the DLL or the function cannot be found.
FARPROC SystemFunction(const char* dll, const char* name);

template <class F>
F* SystemFunction(const char* dll, const char* name) {
  return reinterpret_cast<F*>(reinterpret_cast<void*>(SystemFunction(dll, name)));
}

}  // namespace vcl
