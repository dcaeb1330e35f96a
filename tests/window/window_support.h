#pragma once
// Helpers for driving windows of this very process from a test: message pumping, a
// watcher thread that answers the modal dialogs a handler opens, and an error sink.
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vcl/errors.h"

namespace window_test {

inline std::string ClassOf(HWND h) {
  char name[64] = {};
  GetClassNameA(h, name, sizeof name);
  return name;
}

inline std::string TextOf(HWND h) {
  int n = GetWindowTextLengthA(h);
  std::string s(std::size_t(n) + 1, '\0');
  s.resize(std::size_t(GetWindowTextA(h, s.data(), n + 1)));
  return s;
}

// Handles every message already queued for this thread.
inline void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Collects what reaches the error sink while it lives.
class ErrorCapture {
public:
  ErrorCapture() {
    Messages().clear();
    vcl::SetErrorSink(&Record);
  }
  ~ErrorCapture() { vcl::SetErrorSink(nullptr); }
  static std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
  }

private:
  static void Record(const std::string& m) { Messages().push_back(m); }
};

// A second thread waits for dialogs (#32770, or windows of another class such as the popup
// menu's #32768) that this thread opens, hands each one to the action once, and remembers
// what the action reported. No fixed sleeps in tests.
class DialogWatcher {
public:
  // Returns a description of the dialog; closes it (or not) as it sees fit.
  using Action = std::function<std::string(HWND dialog)>;

  explicit DialogWatcher(Action action, const char* windowClass = "#32770")
      : action_(std::move(action)),
        class_(windowClass),
        threadId_(GetCurrentThreadId()),
        thread_([this] { Run(); }) {}
  ~DialogWatcher() {
    stop_ = true;
    thread_.join();
  }

  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

  // The message dialog's (and a message box's) text, then OK.
  static std::string ReadAndConfirm(HWND dialog) {
    std::string text = TextOf(GetDlgItem(dialog, 0xFFFF));
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    return text;
  }

private:
  static BOOL CALLBACK Collect(HWND h, LPARAM p) {
    reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
    return TRUE;
  }

  void Run() {
    std::set<HWND> handled;
    while (!stop_) {
      std::vector<HWND> windows;
      EnumThreadWindows(threadId_, &Collect, reinterpret_cast<LPARAM>(&windows));
      for (HWND h : windows) {
        if (handled.count(h) || ClassOf(h) != class_ || !IsWindowVisible(h)) continue;
        handled.insert(h);
        std::string what = action_(h);
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(std::move(what));
      }
      Sleep(10);
    }
  }

  Action action_;
  std::string class_;
  DWORD threadId_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> seen_;
  std::thread thread_;
};

}  // namespace window_test
