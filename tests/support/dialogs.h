#pragma once
// Driving windows of this very process from a test: their class and text, message pumping,
// and watchers on a second thread that answer the modal dialogs the test's thread opens and
// blocks on, so that no test sleeps a fixed time.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "wait.h"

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

// Handles every message already queued for this thread.
inline void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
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

// For as long as it lives, a second thread hands every dialog (#32770, or windows of another
// class such as the popup menu's #32768) that this thread opens to the action, once, and
// records what the action reported. Its record is read through
// Seen(), which first ends the watch: the action closes a dialog before its report is kept,
// so reading earlier could miss the last one.
class DialogWatcher {
public:
  // Returns a description of the dialog; closes it (or not) as it sees fit.
  using Action = std::function<std::string(HWND dialog)>;

  explicit DialogWatcher(Action action, const char* windowClass = "#32770")
      : action_(std::move(action)),
        class_(windowClass),
        threadId_(GetCurrentThreadId()),
        thread_([this] { Run(); }) {}
  ~DialogWatcher() { Finish(); }
  DialogWatcher(const DialogWatcher&) = delete;
  DialogWatcher& operator=(const DialogWatcher&) = delete;

  // Ends the watch and returns what the action reported, dialog by dialog.
  const std::vector<std::string>& Seen() {
    Finish();
    return seen_;
  }

  // The message dialog's (and a message box's) text, then OK. The dialog is disabled first, so
  // that it is not taken for a new one while it closes.
  static std::string ReadAndConfirm(HWND dialog) {
    std::string text = TextOf(GetDlgItem(dialog, 0xFFFF));
    EnableWindow(dialog, FALSE);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    return text;
  }

private:
  void Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void Run() {
    std::set<HWND> handled;  // while they exist: a later window may get a closed one's handle
    while (!stop_) {
      for (auto it = handled.begin(); it != handled.end();) it = IsWindow(*it) ? std::next(it) : handled.erase(it);
      for (HWND h : ThreadWindows(threadId_)) {
        if (handled.count(h) || ClassOf(h) != class_ || !IsWindowVisible(h) || !IsWindowEnabled(h)) continue;
        handled.insert(h);
        seen_.push_back(action_(h));
      }
      Sleep(2);
    }
  }

  Action action_;
  std::string class_;
  DWORD threadId_;
  std::atomic<bool> stop_{false};
  std::vector<std::string> seen_;  // written by the watch only, read after it has ended
  std::thread thread_;
};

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
