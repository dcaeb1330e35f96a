#pragma once
// Runs the real telmora-cli.exe as a script would: a wide command line, standard output
// and error to pipes, standard input from nothing; collects both streams whole and the
// exit status.
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

namespace cli_test {

struct Result {
  DWORD exit = DWORD(-1);  // -1: could not start, or did not end in time
  std::string out, err;    // the bytes as written
};

// The built program, as Wine sees it: host paths map to drive Z:.
inline std::wstring& ProgramPath() {
  static std::wstring path;
  return path;
}

inline std::wstring DosPath(const std::string& hostPath) {
  std::wstring w(hostPath.size(), L'\0');
  w.resize(std::size_t(MultiByteToWideChar(CP_UTF8, 0, hostPath.data(), int(hostPath.size()), w.data(), int(w.size()))));
  if (!w.empty() && w[0] == L'/') {
    for (auto& c : w) if (c == L'/') c = L'\\';
    w.insert(0, L"Z:");
  }
  return w;
}

// One argument quoted as the C run time's parser reads it back.
inline std::wstring QuoteArg(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring q = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') { ++slashes; q += c; continue; }
    if (c == L'"') q.append(slashes + 1, L'\\');
    slashes = 0;
    q += c;
  }
  q.append(slashes, L'\\');
  return q + L"\"";
}

inline std::string Drain(HANDLE h) {
  std::string data;
  char buf[65536];
  DWORD got;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) data.append(buf, got);
  return data;
}

inline Result RunCommandLine(std::wstring cmdline, DWORD timeoutMs = 120000) {
  Result r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &sa, 0)) return r;
  if (!CreatePipe(&errRead, &errWrite, &sa, 0)) {
    CloseHandle(outRead);
    CloseHandle(outWrite);
    return r;
  }
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                      nullptr, nullptr, &si, &pi);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (started) {
    std::thread errReader([&] { r.err = Drain(errRead); });
    r.out = Drain(outRead);
    errReader.join();
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &r.exit);
    else TerminateProcess(pi.hProcess, DWORD(-1));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return r;
}

// telmora-cli with these arguments.
inline Result Cli(const std::vector<std::wstring>& args) {
  std::wstring cmdline = QuoteArg(ProgramPath());
  for (const auto& a : args) cmdline += L" " + QuoteArg(a);
  return RunCommandLine(cmdline);
}

}  // namespace cli_test
