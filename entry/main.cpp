// Program entry: the application object, the main form, the message loop.
#include <windows.h>

#include <exception>

#include "shell/application.h"
#include "ui/Unit1.h"
#include "vcl/startup_phases.h"

TELMORA_PHASE_STATIC_INIT()

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  TELMORA_PHASE("C++ initialisers to WinMain");
  TApplication application;
  TELMORA_PHASE("application window");
  try {
    Application->Initialize();
    TELMORA_PHASE("common controls");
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
