// telmora-cli against its floor, as separate processes with standard output to a file:
// `list --json` of 1,000, 10,000 and 100,000 machine commands against bench_floor_cli.exe
// listing the same key. Prints one row per figure (median, floor's median, ratio, goal).
// Growth is taken without each program's start-up (telmora-cli --version, the floor with
// an argument), which under Wine is the same at every size. At 100,000 commands, also
// `check --all` against `list --all --json` of the same commands: every command names a
// missing file, so check looks at each path and writes a finding for each.
//   bench_cli_harness CLI FLOOR RUNS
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

using bench::Median;
using bench::Now;
using bench::Row;

std::wstring Name(int i) {
  wchar_t buf[32];
  swprintf(buf, 32, L"clibench%06d.exe", i);
  return buf;
}

bool Populate(HKEY list, int from, int to) {
  static const wchar_t path[] = L"C:\\bench\\b.exe";
  for (int i = from; i < to; ++i) {
    HKEY k;
    if (RegCreateKeyExW(list, Name(i).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
      return false;
    RegSetValueExW(k, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path);
    RegCloseKey(k);
  }
  return true;
}

void Unpopulate(HKEY list, int to) {
  for (int i = 0; i < to; ++i) RegDeleteKeyW(list, Name(i).c_str());
}

struct Run {
  double ms = -1;
  std::string out;
};

// Runs the command line with standard output to a fresh file; the time from creating
// the process to its end.
Run Time(std::wstring cmdline, const std::wstring& dir) {
  static int serial = 0;
  const std::wstring outFile = dir + L"telmora-cli-bench-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(serial++) + L".out";
  Run r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE file = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot write the output file (%lu)\n", GetLastError());
    return r;
  }
  const double t0 = Now();
  testing_support::ChildProcess p(cmdline, {.flags = CREATE_NO_WINDOW, .out = file, .err = file});
  if (p.started()) {
    p.Ended(INFINITE);
    r.ms = Now() - t0;
  } else {
    std::fprintf(stderr, "cannot start %ls (%lu)\n", cmdline.c_str(), p.error());
  }
  CloseHandle(file);
  HANDLE in = CreateFileW(outFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
  if (in != INVALID_HANDLE_VALUE) {
    char buf[65536];
    DWORD got;
    while (ReadFile(in, buf, sizeof buf, &got, nullptr) && got) r.out.append(buf, got);
    CloseHandle(in);
  }
  DeleteFileW(outFile.c_str());
  return r;
}

std::size_t Count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_cli_harness CLI FLOOR RUNS\n");
    return 2;
  }
  const std::wstring cli = L"\"" + std::wstring(argv[1]) + L"\" list --json";
  const std::wstring floor = L"\"" + std::wstring(argv[2]) + L"\"";
  const std::wstring cliStart = L"\"" + std::wstring(argv[1]) + L"\" --version", floorStart = floor + L" -";
  const std::wstring checkAll = L"\"" + std::wstring(argv[1]) + L"\" check --all";
  const std::wstring listAll = L"\"" + std::wstring(argv[1]) + L"\" list --all --json";
  const int runs = std::max(1, _wtoi(argv[3]));
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = temp;  // where the output files go

  HKEY list;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kListPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &list, nullptr) !=
      ERROR_SUCCESS) {
    std::fprintf(stderr, "cannot open the App Paths key\n");
    return 1;
  }
  std::vector<double> cs, fs;
  for (int i = 0; i < runs; ++i) {
    cs.push_back(Time(cliStart, dir).ms);
    fs.push_back(Time(floorStart, dir).ms);
  }
  const double cliStartMs = Median(cs), floorStartMs = Median(fs);
  Row("start-up alone (--version; floor: no listing)", cliStartMs, floorStartMs, "ms", "(subtracted for growth)");
  int have = 0, status = 0;
  double previous = 0, previousFloor = 0;
  for (int n : {1000, 10000, 100000}) {
    if (!Populate(list, have, n)) {
      std::fprintf(stderr, "cannot make %d commands\n", n);
      status = 1;
      break;
    }
    have = n;
    const int r = n >= 100000 ? std::max(3, runs / 2) : runs;
    Time(cli, dir);  // unmeasured: the first listing after a change
    Time(floor, dir);
    std::vector<double> t, f;
    bool complete = true;
    std::size_t objects = 0, lines = 0;
    for (int i = 0; i < r; ++i) {
      const Run a = Time(cli, dir), b = Time(floor, dir);
      t.push_back(a.ms);
      f.push_back(b.ms);
      // Both list every command of the key: as many objects as the floor has lines.
      objects = Count(a.out, "{\"scope\":");
      lines = Count(b.out, "\n");
      complete = complete && a.ms >= 0 && b.ms >= 0 && objects == lines && lines >= std::size_t(n);
    }
    Row("list --json, " + std::to_string(n) + " commands", Median(t), Median(f), "ms",
        n == 100000 ? "<= 1.3" : "(floor: wide enumeration)");
    if (!complete) std::printf("  !! the listings did not hold every command (%zu objects, %zu floor lines)\n", objects, lines);
    const double net = Median(t) - cliStartMs, netFloor = Median(f) - floorStartMs;
    Row("  less start-up", net, netFloor, "ms", n == 100000 ? "<= 1.3" : "");
    if (previous > 0)
      Row("  growth to " + std::to_string(n) + " (x10 expected)", net / previous, netFloor / previousFloor, "x",
          "7.5 .. 12.5 (floor: its own growth)");
    previous = net;
    previousFloor = netFloor;
    if (n != 100000) continue;
    Time(checkAll, dir);
    std::vector<double> c, l;
    std::size_t findings = 0, listed = 0;
    for (int i = 0; i < r; ++i) {
      const Run a = Time(checkAll, dir), b = Time(listAll, dir);
      c.push_back(a.ms);
      l.push_back(b.ms);
      findings = Count(a.out, "missing\tmachine\tclibench");
      listed = Count(b.out, "{\"scope\":");
      complete = complete && a.ms >= 0 && b.ms >= 0 && findings == std::size_t(n) && listed >= std::size_t(n);
    }
    Row("check --all, " + std::to_string(n) + " commands", Median(c), Median(l), "ms",
        "<= 1.3 (floor: list --all --json)");
    if (!complete) std::printf("  !! check did not report every command (%zu findings, %zu listed)\n", findings, listed);
  }
  Unpopulate(list, have);
  RegCloseKey(list);
  return status;
}
