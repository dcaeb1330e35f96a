// The start-up floor: the least a Win32 program can do to show a window whose drop-down
// list holds the App Paths commands. It closes like any window (WM_CLOSE).
#include <windows.h>

namespace {

constexpr char kListPath[] = "software\\microsoft\\windows\\currentversion\\App Paths";

void Fill(HWND combo) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kListPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD count = 0, longest = 0;
  if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
    SendMessageA(combo, WM_SETREDRAW, FALSE, 0);
    SendMessageA(combo, CB_INITSTORAGE, count, count * (longest + 1));
    char name[1024];
    for (DWORD i = 0; i < count; ++i) {
      DWORD len = sizeof name;
      if (RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) name[0] = 0;
      SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(name));
    }
    SendMessageA(combo, WM_SETREDRAW, TRUE, 0);
  }
  RegCloseKey(key);
}

LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
  wc.lpszClassName = "FloorWindow";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, wc.lpszClassName, "Floor", WS_OVERLAPPEDWINDOW, 100, 100, 480, 300,
                           nullptr, nullptr, inst, nullptr);
  HWND combo = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL,
                               10, 10, 200, 200, w, nullptr, inst, nullptr);
  Fill(combo);
  ShowWindow(w, SW_SHOW);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  return 0;
}
