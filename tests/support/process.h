#pragma once
// Programs started by the tests and benchmarks, all through one runner: ChildProcess (left
// running alongside, ended by force if still running when it goes), and RunCaptured (run to
// its end with its output caught).
#include <windows.h>

#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "text.h"

namespace testing_support {

// One argument quoted as the C run time's parser reads it back.
inline std::wstring QuoteArg(std::wstring_view a) {
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring_view::npos) return std::wstring(a);
  std::wstring q = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
      q += c;
      continue;
    }
    if (c == L'"') q.append(slashes + 1, L'\\');
    slashes = 0;
    q += c;
  }
  q.append(slashes, L'\\');
  return q + L"\"";
}

struct StartOptions {
  DWORD flags = 0;       // creation flags, such as CREATE_NO_WINDOW
  HANDLE job = nullptr;  // started suspended, put into this job, then let run
  // Standard handles (inheritable ones); when none is given the child shares ours.
  HANDLE in = nullptr, out = nullptr, err = nullptr;
};

class ChildProcess {
public:
  ChildProcess() = default;
  explicit ChildProcess(std::wstring cmdline, const StartOptions& options = {}) {
    Start(std::move(cmdline), options);
  }
  ChildProcess(ChildProcess&& other) noexcept
      : pi_(std::exchange(other.pi_, {})), error_(std::exchange(other.error_, 0)) {}
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
      Kill();
      pi_ = std::exchange(other.pi_, {});
      error_ = std::exchange(other.error_, 0);
    }
    return *this;
  }
  ~ChildProcess() { Kill(); }

  // Starts a command line (the program is its first word), ending any earlier child first.
  // CreateProcessW is tried again when Wine reports that the new process died while it was
  // being set up (ERROR_INTERNAL_ERROR, seen on loaded hosts): no code of the program ran
  // then, so a second start is the same run, not a retried test.
  bool Start(std::wstring cmdline, const StartOptions& options = {}) {
    Kill();
    error_ = 0;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    const bool handles = options.in || options.out || options.err;
    if (handles) {
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = options.in;
      si.hStdOutput = options.out;
      si.hStdError = options.err;
    }
    const DWORD flags = options.flags | (options.job ? CREATE_SUSPENDED : 0);
    for (int attempt = 0;; ++attempt) {
      if (CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, handles, flags, nullptr, nullptr, &si, &pi_))
        break;
      error_ = GetLastError();
      pi_ = {};
      if (error_ != ERROR_INTERNAL_ERROR || attempt == 2) return false;
      Sleep(200);
    }
    error_ = 0;
    if (options.job && (!AssignProcessToJobObject(options.job, pi_.hProcess) ||
                        ResumeThread(pi_.hThread) == DWORD(-1))) {
      const DWORD why = GetLastError();
      Kill();
      error_ = why;
      return false;
    }
    return true;
  }

  bool started() const { return pi_.hProcess != nullptr; }
  DWORD error() const { return error_; }  // why the last start failed
  DWORD id() const { return pi_.dwProcessId; }
  HANDLE handle() const { return pi_.hProcess; }
  bool Running() const { return started() && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }
  bool Ended(DWORD ms = 0) const { return started() && WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0; }
  // The exit code, or -1 when the process does not end within the time.
  long WaitForExit(DWORD ms = 10000) const {
    if (!Ended(ms)) return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return long(code);
  }
  // Ends it by force if it still runs (and waits for that), and lets go of it.
  void Kill() {
    if (!started()) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(pi_.hProcess, 99);
      WaitForSingleObject(pi_.hProcess, 5000);
    }
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
    pi_ = {};
  }

private:
  PROCESS_INFORMATION pi_{};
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
  ChildProcess child;
  const bool started = child.Start(cmdline, {.flags = CREATE_NO_WINDOW, .in = in, .out = outWrite, .err = errWrite});
  // Only the child holds the write ends now, so the reads end when it does.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (started) {
    std::thread errReader([&] { r.err = DrainPipe(errRead); });
    r.out = DrainPipe(outRead);
    errReader.join();
    if (child.Ended(options.timeoutMs)) GetExitCodeProcess(child.handle(), &r.exit);
    child.Kill();
  } else {
    r.startError = child.error();
    r.err = "cannot start " + Narrow(cmdline) + " (error " + std::to_string(r.startError) + ")";
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return r;
}

// A Unix program run with these Windows paths (and words) as Unix arguments: Wine starts
// Unix programs, and makes symbolic links no other way.
template <class... Args>
inline bool RunUnix(const wchar_t* program, const Args&... args) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  const auto toUnix =
      reinterpret_cast<ToUnix>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return false;
  std::wstring cmdline = program;
  for (const std::wstring& a : {std::wstring(args)...}) {
    std::wstring word = a;
    if (a.size() > 2 && a[1] == L':') {
      char* unix = toUnix(a.c_str());
      if (!unix) return false;
      word = Widen(unix, CP_UTF8);
      HeapFree(GetProcessHeap(), 0, unix);
    }
    cmdline += L" " + word;
  }
  std::wstring file = L"Z:" + std::wstring(program);
  for (wchar_t& c : file)
    if (c == L'/') c = L'\\';
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(file.c_str(), cmdline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace testing_support
