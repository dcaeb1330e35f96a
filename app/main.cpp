// Program entry: the application object, the main form, the message loop.
#include <windows.h>

#include <exception>

#include "app/application.h"
#if TELMORA_HAVE_MAIN_FORM
#include "ui/Unit1.h"
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  TApplication application;
  try {
    Application->Initialize();
#if TELMORA_HAVE_MAIN_FORM
    Application->CreateForm(Form1);
#endif
    Application->Run();
  } catch (const std::exception& e) {
    // Only a form that cannot be built at all gets here; handlers report their own errors.
    Application->ShowException(e.what());
    return 1;
  }
  return 0;
}
