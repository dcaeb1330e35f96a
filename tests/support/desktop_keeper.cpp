// Keeps the test prefix's desktop process alive for a whole test run. Without a client,
// Wine ends that process some seconds after the last one leaves and starts it again for
// the next GUI test; a desktop started by a test inherits the test's output and holds
// CTest for a further ten seconds or more. Ends when the prefix's server is stopped.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}
