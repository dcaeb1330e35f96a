// Program entry: the application object, the main form, the message loop.
#include <windows.h>

#include <cstdlib>
#include <exception>

#include "shell/application.h"
#include "ui/Unit1.h"

// Replaces the run time's default, which prints a demangled type name and so links the
// whole demangler: every error is caught at the dispatch point, and a GUI program has
// nowhere to print anyway.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  TApplication application;
  try {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const std::exception& e) {
    // Only a form that cannot be built at all gets here; handlers report their own errors.
    Application->ShowException(e.what());
    return 1;
  } catch (...) {
    Application->ShowException("The main window could not be created");
    return 1;
  }
  return 0;
}
