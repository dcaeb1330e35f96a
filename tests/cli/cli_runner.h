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
  return testing_support::Widen(testing_support::DosPath(hostPath), CP_UTF8);
}

using testing_support::QuoteArg;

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
