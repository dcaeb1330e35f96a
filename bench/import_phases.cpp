// Where an import of N new commands spends its time and memory, in-process and phase by
// phase: reading the file, parsing it, the plan (App Paths listed, the checks, the state
// before and the changes), the undo keys that --backup writes, applying the plan, and
// freeing it all; then those undo keys (N deletions) planned and applied, as importing the
// undo file does. Prints each phase's median time and the working set after it; the undo
// removes the commands again between runs.
//   bench_import_phases [N [RUNS]]      (N: 100000, RUNS: 3 unless given)
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/fleet_file.h"
#include "regfile/regfile.h"
#include "store/reg_tree.h"

namespace {

double WorkingSetMB(bool peak) {
  PROCESS_MEMORY_COUNTERS pmc{};
  pmc.cb = sizeof pmc;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return 0;
  return double(peak ? pmc.PeakWorkingSetSize : pmc.WorkingSetSize) / (1 << 20);
}

std::vector<std::uint8_t> ReadAll(const std::wstring& path) {
  std::vector<std::uint8_t> bytes;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size{};
  GetFileSizeEx(h, &size);
  bytes.resize(std::size_t(size.QuadPart));
  DWORD got = 0;
  if (!ReadFile(h, bytes.data(), DWORD(bytes.size()), &got, nullptr)) got = 0;
  bytes.resize(got);
  CloseHandle(h);
  return bytes;
}

constexpr const char* kPhases[] = {"read the file", "parse", "plan (list, checks, state before, changes)",
                                   "undo keys (--backup, not written)", "apply", "free (all but the undo keys)",
                                   "undo: plan (list, read each command)", "undo: apply (N deletions)"};
constexpr int kCount = int(std::size(kPhases));

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int n = argc > 1 ? _wtoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 3;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring file = std::wstring(temp) + L"fleet-phases.reg";
  if (!bench::WriteFleetFile(file, n)) {
    std::fprintf(stderr, "cannot write the file of %d commands\n", n);
    return 1;
  }
  std::vector<double> ms[kCount], mb[kCount];
  int status = 0;
  for (int r = 0; r < runs; ++r) {
    bench::RemoveFleet(n);
    double t = bench::Now();
    const auto phase = [&](int i) {
      const double now = bench::Now();
      ms[i].push_back(now - t);
      mb[i].push_back(WorkingSetMB(false));
      t = now;
    };
    try {
      std::optional<std::vector<std::uint8_t>> bytes = ReadAll(file);
      phase(0);
      std::optional<std::vector<regfile::Key>> keys = regfile::Parse(*bytes);
      phase(1);
      std::optional<store::Plan> plan = store::PlanImport(std::move(*keys), {}, false);
      phase(2);
      std::optional<std::vector<regfile::Key>> undo = store::UndoKeys(*plan);
      phase(3);
      const store::ImportCounts done = store::Apply(*plan);
      phase(4);
      plan.reset(), keys.reset(), bytes.reset();
      phase(5);
      if (done.keys != std::size_t(n) || done.values != 2 * std::size_t(n)) {
        std::printf("  !! %zu keys and %zu values written, %d and %d expected\n", done.keys, done.values, n, 2 * n);
        status = 1;
      }
      std::optional<store::Plan> back = store::PlanImport(std::move(*undo), {}, false);
      phase(6);
      const store::ImportCounts gone = store::Apply(*back);
      phase(7);
      if (gone.deletedKeys != std::size_t(n)) {
        std::printf("  !! %zu keys deleted, %d expected\n", gone.deletedKeys, n);
        status = 1;
      }
    } catch (const std::exception& e) {
      std::printf("  !! %s\n", e.what());
      status = 1;
      break;
    }
  }
  bench::RemoveFleet(n);
  DeleteFileW(file.c_str());
  std::printf("import of %d new commands, phase by phase (median of %d runs)\n", n, runs);
  std::printf("%-46s %11s %14s\n", "phase", "ms", "working set MB");
  double total = 0;
  for (int i = 0; i < kCount && !ms[i].empty(); ++i) {
    total += bench::Median(ms[i]);
    std::printf("%-46s %11.1f %14.1f\n", kPhases[i], bench::Median(ms[i]), bench::Median(mb[i]));
  }
  std::printf("%-46s %11.1f %14.1f (peak)\n", "total", total, WorkingSetMB(true));
  return status;
}
