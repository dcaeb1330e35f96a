#pragma once
// Watches for a dialog that the test's own thread opens and blocks on: a second thread polls
// for it, looks at it, and closes it, so the test never sleeps a fixed time.
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

inline std::string ClassOf(HWND hwnd) {
  char name[64] = {};
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

inline std::string TextOf(HWND hwnd) {
  int n = GetWindowTextLengthA(hwnd);
  std::string s(size_t(n) + 1, '\0');
  s.resize(size_t(GetWindowTextA(hwnd, s.data(), n + 1)));
  return s;
}

inline BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(hwnd);
  return TRUE;
}

inline std::vector<HWND> ChildrenOf(HWND hwnd) {
  std::vector<HWND> out;
  EnumChildWindows(hwnd, CollectWindow, reinterpret_cast<LPARAM>(&out));
  return out;
}

inline std::vector<HWND> ThreadWindows(DWORD threadId) {
  std::vector<HWND> out;
  EnumThreadWindows(threadId, CollectWindow, reinterpret_cast<LPARAM>(&out));
  return out;
}

// The visible dialog window (#32770) of the thread, or nullptr.
inline HWND FindThreadDialog(DWORD threadId) {
  for (HWND hwnd : ThreadWindows(threadId)) {
    if (IsWindowVisible(hwnd) && ClassOf(hwnd) == "#32770") return hwnd;
  }
  return nullptr;
}

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Runs modal() on this thread; meanwhile another thread waits for the dialog that modal()
// opens and calls inspect(dialog). inspect must close the dialog; if the dialog is still
// there 5 s later it is closed by force and stillOpen is set, so a test fails, not hangs.
struct WatchResult {
  bool appeared = false;
  bool stillOpen = false;
};

inline WatchResult WatchDialog(const std::function<void()>& modal,
                               const std::function<void(HWND)>& inspect) {
  WatchResult r;
  DWORD self = GetCurrentThreadId();
  std::thread watcher([&] {
    HWND dlg = nullptr;
    r.appeared = WaitUntil([&] { return (dlg = FindThreadDialog(self)) != nullptr; });
    if (!r.appeared) {  // whatever modal() opened instead, end it
      for (HWND hwnd : ThreadWindows(self)) PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
      return;
    }
    inspect(dlg);
    if (!WaitUntil([&] { return !IsWindow(dlg); }, 5000)) {
      r.stillOpen = true;
      PostMessageA(dlg, WM_COMMAND, IDOK, 0);
    }
  });
  modal();
  watcher.join();
  return r;
}

// A key press as the dialog manager sees it, posted to the window that has the focus.
inline void PressKey(HWND dlg, WPARAM key) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  HWND target = dlg;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(dlg, nullptr), &info) && info.hwndFocus) {
    target = info.hwndFocus;
  }
  PostMessageA(target, WM_KEYDOWN, key, 1);
  PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

}  // namespace testing_support
