// telmora-cli dsc export against list --json of the same commands, as separate processes
// with standard output to a file: N machine commands (100,000 unless given), export given
// {"scope":"machine"} on standard input as the engine gives it. Prints one row (median,
// list's median, ratio, goal).
//   bench_dsc_harness CLI RUNS [N]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "tests/support/process.h"

namespace {

constexpr wchar_t kListPath[] = L"software\\microsoft\\windows\\currentversion\\App Paths";

std::wstring Name(int i) {
  wchar_t buf[32];
  swprintf(buf, 32, L"dscbench%06d.exe", i);
  return buf;
}

bool Populate(HKEY list, int n) {
  static const wchar_t path[] = L"C:\\bench\\b.exe", dir[] = L"C:\\bench";
  for (int i = 0; i < n; ++i) {
    HKEY k;
    if (RegCreateKeyExW(list, Name(i).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
      return false;
    RegSetValueExW(k, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path);
    // Every other one with a Path value, as commands of a real machine have it now and then.
    if (i % 2) RegSetValueExW(k, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir), sizeof dir);
    RegCloseKey(k);
  }
  return true;
}

struct Run {
  double ms = -1;
  std::size_t lines = 0;
};

// The command line with standard input from a file (or NUL) and standard output to a file.
Run Time(std::wstring cmdline, const std::wstring& input, const std::wstring& dir) {
  const std::wstring out = dir + L"telmora-dsc-bench-" + std::to_wstring(GetCurrentProcessId()) + L".out";
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE | GENERIC_READ, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  HANDLE in = CreateFileW(input.empty() ? L"NUL" : input.c_str(), GENERIC_READ, FILE_SHARE_READ, &sa, OPEN_EXISTING, 0, nullptr);
  Run r;
  const double t0 = bench::Now();
  testing_support::ChildProcess p(cmdline, {.flags = CREATE_NO_WINDOW, .in = in, .out = file, .err = file});
  if (p.started()) {
    p.Ended(INFINITE);
    r.ms = bench::Now() - t0;
  } else {
    std::fprintf(stderr, "cannot start %ls (%lu)\n", cmdline.c_str(), p.error());
  }
  CloseHandle(in);
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char buf[65536];
  DWORD got;
  while (ReadFile(file, buf, sizeof buf, &got, nullptr) && got) r.lines += std::size_t(std::count(buf, buf + got, '\n'));
  CloseHandle(file);
  DeleteFileW(out.c_str());
  return r;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_dsc_harness CLI RUNS [N]\n");
    return 2;
  }
  const std::wstring cli = L"\"" + std::wstring(argv[1]) + L"\"";
  const int runs = std::max(1, _wtoi(argv[2]));
  const int n = argc > 3 ? std::max(1, _wtoi(argv[3])) : 100000;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = temp;
  const std::wstring input = dir + L"telmora-dsc-bench-input.json";
  {
    HANDLE f = CreateFileW(input.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    static const char json[] = "{\"scope\":\"machine\"}";
    DWORD done;
    WriteFile(f, json, sizeof json - 1, &done, nullptr);
    CloseHandle(f);
  }
  HKEY list;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kListPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &list, nullptr) != ERROR_SUCCESS) {
    std::fprintf(stderr, "cannot open the App Paths key\n");
    return 1;
  }
  int status = 0;
  if (!Populate(list, n)) {
    std::fprintf(stderr, "cannot make %d commands\n", n);
    status = 1;
  } else {
    const std::wstring exportLine = cli + L" dsc export", listLine = cli + L" list --json";
    Time(exportLine, input, dir);  // unmeasured: the first listing after a change
    Time(listLine, L"", dir);
    std::vector<double> e, l;
    bool complete = true;
    for (int i = 0; i < runs; ++i) {
      const Run a = Time(exportLine, input, dir), b = Time(listLine, L"", dir);
      e.push_back(a.ms);
      l.push_back(b.ms);
      // One line an instance; list --json: one line a command and the brackets.
      complete = complete && a.ms >= 0 && b.ms >= 0 && a.lines + 2 == b.lines && a.lines >= std::size_t(n);
    }
    bench::Row("dsc export, " + std::to_string(n) + " commands", bench::Median(e), bench::Median(l), "ms",
               "<= 1.3 (floor: list --json)");
    if (!complete) {
      std::printf("  !! export and list did not hold the same commands\n");
      status = 1;
    }
  }
  for (int i = 0; i < n; ++i) RegDeleteKeyW(list, Name(i).c_str());
  RegCloseKey(list);
  DeleteFileW(input.c_str());
  return status;
}
