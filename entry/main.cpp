// Program entry: the application object, the main form, the message loop.
#include <windows.h>

#include <exception>
#include <optional>

#include "shell/application.h"
#include "ui/Unit1.h"
#include "vcl/errors.h"
#include "vcl/startup_phases.h"

TELMORA_PHASE_STATIC_INIT()

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  TELMORA_PHASE("C++ initialisers to WinMain");
  std::optional<TApplication> application;
  try {
    application.emplace();
  } catch (...) {
    // No application window: the box without an owner says why.
    vcl::ReportCurrentException();
    return 1;
  }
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
