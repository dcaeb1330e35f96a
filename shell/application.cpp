#include "shell/application.h"

#include <commctrl.h>


#include "shell/modal.h"
#include "shell/texts.h"
#include "vcl/errors.h"
#include "vcl/startup_phases.h"

TApplication* Application = nullptr;

namespace {

constexpr char kWindowClass[] = "TApplication";
constexpr UINT kActivateLastPopup = WM_APP + 1;

std::string ModuleFileName() {
  std::string name(MAX_PATH, '\0');
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, name.data(), DWORD(name.size()));
    if (n == 0) return {};
    if (n < name.size()) {
      name.resize(n);
      return name;
    }
    if (name.size() >= 32768) return name;  // longest path Windows knows
    name.resize(name.size() * 2);
  }
}

void ErrorSink(const std::string& message) {
  if (Application) Application->ShowException(message);
}

}  // namespace

namespace shell {

std::string ModuleTitle() {
  // The module name is converted as if it were OEM text, as the platform's title always was.
  std::string name = ModuleFileName();
  OemToCharA(name.c_str(), name.data());
  return TitleFromFileName(name);
}

}  // namespace shell

TApplication::TApplication() {
  Application = this;
  HINSTANCE instance = GetModuleHandleA(nullptr);

  title_ = shell::ModuleTitle();
  TELMORA_PHASE("app: title");

  icon_ = LoadIconA(instance, "MAINICON");
  TELMORA_PHASE("app: icon");

  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hIcon = icon_;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = kWindowClass;
  RegisterClassExA(&wc);
  TELMORA_PHASE("app: class");

  // Zero size, centred: it carries the title and icon for the taskbar and Alt+Tab.
  handle_ = CreateWindowExA(0, kWindowClass, title_.c_str(),
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2,
                            0, 0, nullptr, nullptr, instance, nullptr);
  TELMORA_PHASE("app: window");
  if (handle_ && icon_) SendMessageA(handle_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));

  vcl::SetErrorSink(ErrorSink);
}

TApplication::~TApplication() {
  vcl::SetErrorSink(nullptr);
  while (!forms_.empty()) forms_.pop_back();
  if (handle_) DestroyWindow(handle_);
  UnregisterClassA(kWindowClass, GetModuleHandleA(nullptr));
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  // Loads Common Controls 6 so that the manifest's themed controls are the ones registered.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
}

void TApplication::Run() {
  if (!mainForm_) return;
  ShowWindow(handle_, SW_SHOWNOACTIVATE);
  TELMORA_PHASE("app: shown");
  main_->Show();
  // No catch here: every entry from Win32 into our code is its own barrier (vcl::Barrier).
  MSG msg;
  for (;;) {
    TELMORA_PHASE_IDLE();
    if (GetMessageA(&msg, nullptr, 0, 0) <= 0) break;
    if (IsWindow(mainForm_) && IsDialogMessageA(mainForm_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void TApplication::ShowException(const std::string& message) {
  std::string text = shell::ErrorBoxText(message);
  shell::ModalScope modal(handle_);
  MessageBoxA(handle_, text.c_str(), title_.c_str(), MB_ICONERROR | MB_OK);
}

LRESULT CALLBACK TApplication::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return vcl::Barrier(LRESULT(0), [&] { return HandleMessage(hwnd, msg, wp, lp); });
}

LRESULT TApplication::HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  TApplication* app = Application;
  switch (msg) {
    case WM_CLOSE:
      // Closing from the taskbar closes the main form, which ends the program.
      if (app && app->mainForm_ && IsWindow(app->mainForm_)) {
        PostMessageA(app->mainForm_, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_ACTIVATE:
      // This window has no face of its own: pass activation on to the form or dialog in front.
      if (LOWORD(wp) != WA_INACTIVE) PostMessageA(hwnd, kActivateLastPopup, 0, 0);
      return 0;
    case kActivateLastPopup: {
      if (GetActiveWindow() != hwnd) return 0;
      HWND popup = GetLastActivePopup(hwnd);
      if (popup != hwnd && IsWindowVisible(popup) && IsWindowEnabled(popup)) SetActiveWindow(popup);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
