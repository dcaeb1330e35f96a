#pragma once
// Runs the real telmora-cli.exe as a script would: a wide command line, standard output
// and error to pipes, standard input from nothing; collects both streams whole and the
// exit status.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "../support/process.h"
#include "../support/wait.h"

namespace cli_test {

using Result = testing_support::Captured;

// The built program, as Wine sees it: host paths map to drive Z:.
inline std::wstring& ProgramPath() {
  static std::wstring path;
  return path;
}

inline std::wstring DosPath(const std::string& hostPath) {
  const std::string dos = testing_support::DosPath(hostPath);
  std::wstring w(dos.size(), L'\0');
  w.resize(std::size_t(MultiByteToWideChar(CP_UTF8, 0, dos.data(), int(dos.size()), w.data(), int(w.size()))));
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

inline Result RunCommandLine(std::wstring cmdline, DWORD timeoutMs = 120000) {
  return testing_support::RunCaptured(std::move(cmdline), {L"", timeoutMs});
}

// telmora-cli with these arguments.
inline Result Cli(const std::vector<std::wstring>& args) {
  std::wstring cmdline = QuoteArg(ProgramPath());
  for (const auto& a : args) cmdline += L" " + QuoteArg(a);
  return RunCommandLine(cmdline);
}

}  // namespace cli_test
