// telmora-cli's fleet verbs against their floors, as separate processes: at each size,
// `import` of N new commands (with its snapshot, checks and undo file) against
// bench_floor_import creating the same keys and values; the same file imported again over
// the state it made, against `diff` of it; `diff` against `export` of the scope, which reads
// what diff reads; and the undo file (N deletions) imported, against the import. Prints one
// row per figure (median, floor's median, ratio, goal), the growth from one size to the
// next, and the peak working set of each, the import's against the file's size.
//   bench_fleet_harness CLI FLOOR RUNS [N...]      (N: 10000 100000 unless given)
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/fleet_file.h"
#include "tests/support/process.h"

namespace {

using bench::Median;
using bench::Now;
using bench::Row;

struct Run {
  double ms = -1;
  DWORD exit = ~0u;
  double peakMB = 0;
};

Run Time(std::wstring cmdline) {
  Run r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  const double t0 = Now();
  testing_support::ChildProcess p(cmdline, {.flags = CREATE_NO_WINDOW, .out = nul, .err = nul});
  if (p.started()) {
    // Sampled while it runs: Wine keeps no counters for a process that has ended.
    for (;;) {
      const bool ended = p.Ended(20);
      if (ended) r.ms = Now() - t0;
      PROCESS_MEMORY_COUNTERS pmc{};
      if (!ended && GetProcessMemoryInfo(p.handle(), &pmc, sizeof pmc))
        r.peakMB = std::max(r.peakMB, double(pmc.PeakWorkingSetSize) / (1 << 20));
      if (ended) break;
    }
    GetExitCodeProcess(p.handle(), &r.exit);
  } else {
    std::fprintf(stderr, "cannot start %ls (%lu)\n", cmdline.c_str(), p.error());
  }
  CloseHandle(nul);
  return r;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_fleet_harness CLI FLOOR RUNS [N...]\n");
    return 2;
  }
  const std::wstring cli = L"\"" + std::wstring(argv[1]) + L"\"", floor = L"\"" + std::wstring(argv[2]) + L"\"";
  const int runs = std::max(1, _wtoi(argv[3]));
  std::vector<int> sizes;
  for (int i = 4; i < argc; ++i) sizes.push_back(_wtoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000};
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring file = std::wstring(temp) + L"fleet-bench.reg", out = std::wstring(temp) + L"fleet-bench-export.reg",
                     undo = std::wstring(temp) + L"fleet-bench-undo.reg";
  int status = 0;
  double lastImport = 0, lastImportFloor = 0, lastDiff = 0, lastExport = 0;
  for (const int n : sizes) {
    if (!bench::WriteFleetFile(file, n)) {
      std::fprintf(stderr, "cannot write the file of %d commands\n", n);
      return 1;
    }
    std::vector<double> im, fl, df, ex, re, un;
    double importPeak = 0, diffPeak = 0, reimportPeak = 0, undoPeak = 0;
    for (int r = 0; r < runs; ++r) {
      bench::RemoveFleet(n);
      const Run f = Time(floor + L" " + std::to_wstring(n));
      bench::RemoveFleet(n);
      const Run i = Time(cli + L" import \"" + file + L"\" --quiet --backup \"" + undo + L"\"");
      if (f.exit != 0 || i.exit != 0) {
        std::printf("  !! import gave %lu, the floor %lu\n", i.exit, f.exit);
        status = 1;
      }
      fl.push_back(f.ms);
      im.push_back(i.ms);
      importPeak = std::max(importPeak, i.peakMB);
      // The registry now holds the file's state: diff finds nothing.
      const Run d = Time(cli + L" diff \"" + file + L"\"");
      const Run e = Time(cli + L" export \"" + out + L"\"");
      if (d.exit != 0 || e.exit != 0) {
        std::printf("  !! diff gave %lu (0 expected), export %lu\n", d.exit, e.exit);
        status = 1;
      }
      df.push_back(d.ms);
      ex.push_back(e.ms);
      diffPeak = std::max(diffPeak, d.peakMB);
      // The same file again: it matches, so nothing is written.
      const Run again = Time(cli + L" import \"" + file + L"\" --quiet");
      // The undo file: N deletions, back to the state before the import.
      const Run back = Time(cli + L" import \"" + undo + L"\" --quiet");
      if (again.exit != 0 || back.exit != 0) {
        std::printf("  !! the import again gave %lu, the undo %lu\n", again.exit, back.exit);
        status = 1;
      }
      re.push_back(again.ms);
      un.push_back(back.ms);
      reimportPeak = std::max(reimportPeak, again.peakMB);
      undoPeak = std::max(undoPeak, back.peakMB);
    }
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &attributes);
    const double fileMB = double((ULONGLONG(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow) / (1 << 20);
    const std::string at = std::to_string(n) + " commands";
    Row("import of " + at, Median(im), Median(fl), "ms", "<= 1.3 (floor: create keys, set values)");
    Row("diff of " + at + ", the same state", Median(df), Median(ex), "ms", "<= 1.2 (floor: export)");
    Row("import again of " + at + ", matching", Median(re), Median(df), "ms", "about 1 (floor: diff of it)");
    Row("undo of " + at + " (deletions)", Median(un), Median(im), "ms", "<= 2 (floor: the import)");
    if (lastImport > 0) {
      Row("  import growth to " + std::to_string(n), Median(im) / lastImport, Median(fl) / lastImportFloor, "x",
          "linear (floor: its own growth)");
      Row("  diff growth to " + std::to_string(n), Median(df) / lastDiff, Median(ex) / lastExport, "x",
          "linear (floor: export's growth)");
    }
    std::printf("%-46s %11.1f %11.1f MB   (import, diff)\n", ("  peak working set, " + at).c_str(), importPeak, diffPeak);
    std::printf("%-46s %11.1f %11.1f MB   (import again, undo)\n", "", reimportPeak, undoPeak);
    Row("  import's peak working set against the file", importPeak, fileMB, "MB", "<= 4 (floor: the file's size)");
    lastImport = Median(im), lastImportFloor = Median(fl), lastDiff = Median(df), lastExport = Median(ex);
    bench::RemoveFleet(n);
  }
  DeleteFileW(file.c_str());
  DeleteFileW(out.c_str());
  DeleteFileW(undo.c_str());
  return status;
}
