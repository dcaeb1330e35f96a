#pragma once
// A program started by a test or a benchmark, ended by force (through its own handle) if it
// is still running when this goes away.
#include <windows.h>

#include <string>

namespace testing_support {

class ChildProcess {
public:
  // Starts exe with its quoted path as the whole command line.
  explicit ChildProcess(const std::string& exe) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    std::string cmd = "\"" + exe + "\"";
    started_ = CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                              &pi_) != FALSE;
    if (!started_) error_ = GetLastError();
  }
  ~ChildProcess() {
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return started_; }
  DWORD error() const { return error_; }  // why it did not start
  DWORD id() const { return pi_.dwProcessId; }
  HANDLE handle() const { return pi_.hProcess; }
  bool Ended(DWORD ms = 0) const { return started_ && WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0; }
  // The exit code, or -1 when the process does not end within the time.
  long WaitForExit(DWORD ms = 10000) const {
    if (!Ended(ms)) return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return long(code);
  }

private:
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
  DWORD error_ = 0;
};

}  // namespace testing_support
