#pragma once
// Programs started by the tests and benchmarks: one left running alongside (ChildProcess),
// or one run to its end with its output caught (RunCaptured).
#include <windows.h>

#include <string>
#include <thread>

namespace testing_support {

// CreateProcessW, tried again when Wine reports that the new process died while it was being
// set up (ERROR_INTERNAL_ERROR, seen on loaded hosts). No code of the program ran then, so a
// second start is the same run, not a retried test.
inline BOOL StartProcess(const wchar_t* exe, std::wstring& cmdline, BOOL inherit, DWORD flags,
                         STARTUPINFOW& si, PROCESS_INFORMATION& pi) {
  for (int attempt = 0;; ++attempt) {
    if (CreateProcessW(exe, cmdline.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr, &si, &pi))
      return TRUE;
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 2) return FALSE;
    Sleep(200);
  }
}

// Ended by force (through its own handle) if it is still running when this goes away.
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

// What a program run to its end wrote, and how it ended.
struct Captured {
  DWORD exit = DWORD(-1);  // -1: could not start, or did not end in time
  std::string out, err;    // the bytes as written
  DWORD startError = 0;    // why it could not start (also told in err)
};

struct CaptureOptions {
  std::wstring input;        // file for standard input; none: NUL
  DWORD timeoutMs = 120000;  // then it is ended by force
};

inline std::string DrainPipe(HANDLE h) {
  std::string data;
  char buf[65536];
  DWORD got;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) data.append(buf, got);
  return data;
}

// Runs a wide command line with standard output and error to pipes, both read whole while
// it runs (so that neither fills and blocks it), and its exit status.
inline Captured RunCaptured(std::wstring cmdline, const CaptureOptions& options = {}) {
  Captured r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &sa, 0)) {
    r.startError = GetLastError();
    r.err = "cannot make a pipe (error " + std::to_string(r.startError) + ")";
    return r;
  }
  if (!CreatePipe(&errRead, &errWrite, &sa, 0)) {
    r.startError = GetLastError();
    r.err = "cannot make a pipe (error " + std::to_string(r.startError) + ")";
    CloseHandle(outRead);
    CloseHandle(outWrite);
    return r;
  }
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  const HANDLE in =
      options.input.empty()
          ? CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr)
          : CreateFileW(options.input.c_str(), GENERIC_READ, FILE_SHARE_READ, &sa, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  PROCESS_INFORMATION pi{};
  const BOOL started = StartProcess(nullptr, cmdline, TRUE, CREATE_NO_WINDOW, si, pi);
  if (!started) r.startError = GetLastError();
  // Only the child holds the write ends now, so the reads end when it does.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (started) {
    std::thread errReader([&] { r.err = DrainPipe(errRead); });
    r.out = DrainPipe(outRead);
    errReader.join();
    if (WaitForSingleObject(pi.hProcess, options.timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &r.exit);
    else TerminateProcess(pi.hProcess, DWORD(-1));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  } else {
    std::string line(cmdline.size() * 3, '\0');
    line.resize(std::size_t(WideCharToMultiByte(CP_UTF8, 0, cmdline.data(), int(cmdline.size()), line.data(),
                                                int(line.size()), nullptr, nullptr)));
    r.err = "cannot start " + line + " (error " + std::to_string(r.startError) + ")";
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return r;
}

}  // namespace testing_support
