// Benchmarks of telmora.exe against floors measured in the same run. Prints one row per
// figure: the median of several runs, the floor's median, their ratio and the goal.
//   bench_harness startup RUNS COMMANDS TELMORA FLOOR [THEMED [PICTURES]]
//                                                       start-up time and peak working set
//   bench_harness phases RUNS COMMANDS FILE TELMORA THEMED PICTURES
//                                                       the phases each program timed itself
//   bench_harness listing RUNS                          Button1Click against raw enumeration
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "tests/support/process.h"
#include "ui/Unit1.h"

namespace {

constexpr char kListPath[] = "software\\microsoft\\windows\\currentversion\\App Paths";

using bench::Median;
using bench::Now;
using bench::Row;

void Info(const std::string& figure, double value, const char* unit, const std::string& note) {
  std::printf("%-46s %11.1f %11s %-3s %7s   %s\n", figure.c_str(), value, "", unit, "", note.c_str());
}

std::string Name(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "bench%06d.exe", i);
  return buf;
}

// Creates (or removes) the commands bench000000.exe ... under key.
bool Populate(HKEY key, int from, int to) {
  for (int i = from; i < to; ++i) {
    HKEY k;
    if (RegCreateKeyExA(key, Name(i).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
      return false;
    RegSetValueExA(k, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\bench\\b.exe"), 15);
    RegCloseKey(k);
  }
  return true;
}

void Unpopulate(HKEY key, int from, int to) {
  for (int i = from; i < to; ++i) RegDeleteKeyA(key, Name(i).c_str());
}

// ---- start-up and working set of a separate process ----

struct Found {
  DWORD pid;
  int expected;
  HWND top = nullptr;
};

BOOL CALLBACK FindCombo(HWND w, LPARAM p) {
  auto* f = reinterpret_cast<Found*>(p);
  char cls[32];
  GetClassNameA(w, cls, sizeof cls);
  if (lstrcmpiA(cls, "ComboBox") != 0) return TRUE;
  DWORD_PTR count = 0;
  if (SendMessageTimeoutA(w, CB_GETCOUNT, 0, 0, SMTO_NORMAL, 1000, &count) && int(count) == f->expected) {
    f->top = GetAncestor(w, GA_ROOT);
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindTop(HWND w, LPARAM p) {
  auto* f = reinterpret_cast<Found*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != f->pid || !IsWindowVisible(w)) return TRUE;
  EnumChildWindows(w, FindCombo, p);
  return f->top == nullptr;
}

BOOL CALLBACK ShowCombo(HWND c, LPARAM) {
  char name[64];
  GetClassNameA(c, name, sizeof name);
  if (lstrcmpiA(name, "ComboBox") == 0)
    std::fprintf(stderr, "    combo box with %d items\n", int(SendMessageA(c, CB_GETCOUNT, 0, 0)));
  return TRUE;
}

// What a process shows instead, when the expected window never comes.
BOOL CALLBACK ShowWindows(HWND w, LPARAM pid) {
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  if (owner != DWORD(pid)) return TRUE;
  char cls[64], text[128];
  GetClassNameA(w, cls, sizeof cls);
  GetWindowTextA(w, text, sizeof text);
  std::fprintf(stderr, "  window %s \"%s\"%s\n", cls, text, IsWindowVisible(w) ? " visible" : "");
  EnumChildWindows(w, ShowCombo, 0);
  return TRUE;
}

// Every program is measured to the same point: its window is visible, its list answers with
// every command, and it has done its start-up work, painting included, and waits for input
// (WaitForInputIdle: its queue found empty once). The list's answer alone is not that point:
// a program whose loop takes the harness's CB_GETCOUNT before its WM_PAINT answers while its
// window is still unpainted, one that paints first (UpdateWindow) only after.
struct Launch {
  double ms = -1;      // process creation to the window shown, filled, painted and idle
  double listed = -1;  // process creation to the list's answer (the earlier point)
  double peakKB = -1;  // peak working set at `ms`
};

// With waitFor, the window is closed only once that file exists (or after 10 s): a program
// timing its phases writes them at its first idle, which may come a little after the harness
// sees it.
Launch Start(const std::string& exe, int expected, const char* waitFor = nullptr) {
  Launch r;
  const double t0 = Now();
  // Ended by force unless it closes within 20 s.
  testing_support::ChildProcess p(testing_support::QuoteArg(testing_support::Widen(exe)));
  if (!p.started()) {
    std::fprintf(stderr, "cannot start %s (%lu)\n", exe.c_str(), p.error());
    return r;
  }
  Found f{p.id(), expected};
  while (Now() - t0 < 60000) {
    EnumWindows(FindTop, LPARAM(&f));
    if (f.top) break;
    if (p.Ended(1)) break;
  }
  if (f.top) {
    r.listed = Now() - t0;
    const DWORD idle = WaitForInputIdle(p.handle(), 20000);
    if (idle != 0) {
      std::fprintf(stderr, "%s: never waited for input (%lu, error %lu)\n", exe.c_str(), idle, GetLastError());
      PostMessageA(f.top, WM_CLOSE, 0, 0);
      p.WaitForExit(20000);
      return r;
    }
    r.ms = Now() - t0;
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    if (GetProcessMemoryInfo(p.handle(), &pmc, sizeof pmc)) r.peakKB = double(pmc.PeakWorkingSetSize) / 1024;
    for (const double found = Now(); waitFor && Now() - found < 10000;) {
      if (GetFileAttributesA(waitFor) != INVALID_FILE_ATTRIBUTES) break;
      Sleep(5);
    }
    PostMessageA(f.top, WM_CLOSE, 0, 0);
  } else {
    std::fprintf(stderr, "%s: no window with %d commands\n", exe.c_str(), expected);
    EnumWindows(ShowWindows, LPARAM(p.id()));
  }
  p.WaitForExit(20000);
  return r;
}

// Adds commands bench000000.exe ... until the machine's App Paths key holds `commands`; the
// number added (negative: the key already holds more).
int Fill(HKEY key, int commands) {
  DWORD existing = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &existing, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr);
  const int extra = commands - int(existing);
  if (extra < 0 || !Populate(key, 0, extra)) {
    std::fprintf(stderr, "cannot make %d commands (%lu exist)\n", commands, existing);
    return -1;
  }
  return extra;
}

HKEY OpenList() {
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kListPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) == ERROR_SUCCESS)
    return key;
  std::fprintf(stderr, "cannot open the App Paths key\n");
  return nullptr;
}

// The program started k-th in round `round` of n programs. Turning one order by one each round
// would leave each program behind the same one every time; these orders (a balanced Latin
// square: n rounds for an even n, 2n for an odd one) put every program behind every other
// equally often, so that what one program leaves behind in Wine (its exit, freed memory)
// does not always fall on the same next one.
std::size_t InTurn(std::size_t round, std::size_t k, std::size_t n) {
  // First order 0, 1, n-1, 2, n-2, ...; each further round adds one to every entry.
  const bool mirrored = n % 2 == 1 && (round / n) % 2 == 1;
  if (mirrored) k = n - 1 - k;
  const std::size_t first = k == 0 ? 0 : k % 2 == 1 ? (k + 1) / 2 : n - k / 2;
  return (first + round) % n;
}

// telmora.exe and its floors, started one after the other in each round (InTurn's order).
int StartUp(const std::vector<std::string>& programs, int runs, int commands) {
  HKEY key = OpenList();
  if (!key) return 1;
  const int extra = Fill(key, commands);
  if (extra < 0) return RegCloseKey(key), 1;
  const std::size_t n = programs.size();
  for (const std::string& p : programs) Start(p, commands);  // unmeasured: warms the caches
  std::vector<std::vector<double>> ms(n), listed(n), kb(n);
  for (int i = 0; i < runs; ++i) {
    std::vector<Launch> got(n);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t j = InTurn(std::size_t(i), k, n);
      got[j] = Start(programs[j], commands);
    }
    if (std::any_of(got.begin(), got.end(), [](const Launch& l) { return l.ms < 0; })) continue;
    for (std::size_t j = 0; j < n; ++j)
      ms[j].push_back(got[j].ms), listed[j].push_back(got[j].listed), kb[j].push_back(got[j].peakKB);
  }
  Unpopulate(key, 0, extra);
  RegCloseKey(key);
  if (ms[0].empty()) return 1;
  const std::string c = std::to_string(commands);
  if (commands <= 1000) {
    Row("start-up to the window ready, " + c + " commands", Median(ms[0]), Median(ms[1]), "ms",
        n > 2 ? "(bare window, no manifest)" : "<= 1.15");
    if (n > 2) Row("  against the themed floor", Median(ms[0]), Median(ms[2]), "ms", "<= 1.10");
    if (n > 3) Row("  against the floor with pictures", Median(ms[0]), Median(ms[3]), "ms", "<= 1.05");
    // The same runs to the list's first answer, which the floors give before they paint.
    if (n > 2) Row("  list answered, themed floor (not the goal)", Median(listed[0]), Median(listed[2]), "ms", "");
    if (n > 3) Row("  list answered, floor with pictures", Median(listed[0]), Median(listed[3]), "ms", "");
  } else {
    Info("start-up to the window ready, " + c + " commands", Median(ms[0]), "ms",
         "floor " + std::to_string(int(Median(ms[1]))) + " ms");
  }
  Row("peak working set after start-up, " + c, Median(kb[0]), Median(kb[1]), "KB",
      n > 2 ? "<= 1.3 (bare window)" : "<= 1.3");
  if (n > 2) Row("  against the themed floor", Median(kb[0]), Median(kb[2]), "KB", "reported");
  return 0;
}

// ---- start-up phases, timed inside the programs (built with TELMORA_STARTUP_PHASES) ----

using PhaseLine = std::vector<std::pair<std::string, double>>;

PhaseLine ReadPhases(const std::string& file) {
  PhaseLine line;
  FILE* f = std::fopen(file.c_str(), "r");
  if (!f) return line;
  char buf[4096];
  if (std::fgets(buf, sizeof buf, f)) {
    std::string s(buf);
    std::size_t at = 0;
    while (at < s.size()) {
      std::size_t tab = s.find_first_of("\t\n", at);
      if (tab == std::string::npos) tab = s.size();
      const std::string field = s.substr(at, tab - at);
      const std::size_t eq = field.rfind('=');
      if (eq != std::string::npos) line.emplace_back(field.substr(0, eq), std::atof(field.c_str() + eq + 1));
      at = tab + 1;
    }
  }
  std::fclose(f);
  return line;
}

// Each program's phases over the rounds: a table with one row per phase name (telmora's order,
// then the floors' own phases), the median of each program's runs in its column.
int Phases(const std::vector<std::string>& programs, const std::vector<std::string>& names, int runs,
           int commands, const std::string& file) {
  HKEY key = OpenList();
  if (!key) return 1;
  const int extra = Fill(key, commands);
  if (extra < 0) return RegCloseKey(key), 1;
  const std::size_t n = programs.size();
  std::vector<std::vector<std::string>> seen(n);  // each program's phases in its order
  std::vector<std::map<std::string, std::vector<double>>> values(n);
  std::vector<std::vector<double>> totals(n), listed(n), ready(n);
  SetEnvironmentVariableA("TELMORA_PHASES_FILE", file.c_str());
  for (int i = -1; i < runs; ++i) {  // round -1 unmeasured
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t j = InTurn(std::size_t(i + 1), k, n);
      DeleteFileA(file.c_str());
      LARGE_INTEGER t0;
      QueryPerformanceCounter(&t0);
      SetEnvironmentVariableA("TELMORA_PHASES_T0", std::to_string(t0.QuadPart).c_str());
      const Launch l = Start(programs[j], commands, file.c_str());
      const PhaseLine line = ReadPhases(file);
      if (i < 0 || l.ms < 0 || line.empty()) continue;
      double sum = 0;
      for (const auto& [phase, ms] : line) {
        auto& v = values[j][phase];
        if (v.empty()) seen[j].push_back(phase);
        v.push_back(ms);
        if (phase[0] != '+') sum += ms;
      }
      totals[j].push_back(sum);
      listed[j].push_back(l.listed), ready[j].push_back(l.ms);
    }
  }
  DeleteFileA(file.c_str());
  Unpopulate(key, 0, extra);
  RegCloseKey(key);
  std::vector<std::string> order;
  for (const auto& s : seen)
    for (const std::string& phase : s)
      if (std::find(order.begin(), order.end(), phase) == order.end()) order.push_back(phase);
  std::printf("%-46s", "phase (ms, median; +: of which)");
  for (const std::string& name : names) std::printf(" %11s", name.c_str());
  std::printf("\n");
  for (const std::string& phase : order) {
    std::printf("%-46s", phase.c_str());
    for (std::size_t j = 0; j < n; ++j) {
      const auto v = values[j].find(phase);
      if (v != values[j].end()) std::printf(" %11.1f", Median(v->second));
      else std::printf(" %11s", "");
    }
    std::printf("\n");
  }
  std::printf("%-46s", "process creation to idle (the phases' sum)");
  for (std::size_t j = 0; j < n; ++j) std::printf(" %11.1f", Median(totals[j]));
  // Where the harness saw each program, on the same clock.
  std::printf("\n%-46s", "the harness: list answered");
  for (std::size_t j = 0; j < n; ++j) std::printf(" %11.1f", Median(listed[j]));
  std::printf("\n%-46s", "the harness: window ready (input idle)");
  for (std::size_t j = 0; j < n; ++j) std::printf(" %11.1f", Median(ready[j]));
  std::printf("\n%-46s", "runs");
  for (std::size_t j = 0; j < n; ++j) std::printf(" %11zu", totals[j].size());
  std::printf("\n");
  return 0;
}

// ---- listing at scale, in this process ----

std::vector<std::string> RawList(HKEY root) {
  std::vector<std::string> names;
  HKEY key;
  if (RegOpenKeyExA(root, kListPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  DWORD count = 0, longest = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr);
  names.reserve(count);
  std::vector<char> buf(longest + 1);
  for (DWORD i = 0; i < count; ++i) {
    DWORD len = DWORD(buf.size());
    if (RegEnumKeyExA(key, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) len = 0;
    names.emplace_back(buf.data(), len);
  }
  RegCloseKey(key);
  return names;
}

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

int Listing(int runs) {
  char scratch[96];
  std::snprintf(scratch, sizeof scratch, "Software\\TelmoraBench\\%lu", GetCurrentProcessId());
  HKEY root, list;
  RegCreateKeyExA(HKEY_CURRENT_USER, scratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr);
  RegCreateKeyExA(root, kListPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &list, nullptr);
  auto form = std::make_unique<TForm1>(nullptr, root);
  form->Show();
  Pump();
  const HWND combo = form->ComboBox1->Handle();
  int have = 0;
  double previous = 0, previousRaw = 0;
  for (int n : {1000, 10000, 100000}) {
    Populate(list, have, n);
    have = n;
    const int r = n >= 100000 ? std::max(3, runs / 2) : runs;
    std::vector<double> ui, raw, clear;
    bool complete = true;
    form->Button1Click(form->Button1);  // unmeasured: the first fill after a change
    RawList(root);
    for (int i = 0; i < r; ++i) {
      double t = Now();
      form->Button1Click(form->Button1);
      ui.push_back(Now() - t);
      complete = complete && int(SendMessageA(combo, CB_GETCOUNT, 0, 0)) == n;
      Pump();
      t = Now();
      const auto names = RawList(root);
      raw.push_back(Now() - t);
      complete = complete && int(names.size()) == n;
      t = Now();
      form->ComboBox1->Items().Clear();
      clear.push_back(Now() - t);
      form->Button1Click(form->Button1);
      Pump();
    }
    const std::string label = "Button1Click, " + std::to_string(n) + " commands";
    Row(label, Median(ui), Median(raw), "ms", n == 100000 ? "<= 1.5" : "(raw enumeration)");
    if (!complete) std::printf("  !! the list did not hold %d items\n", n);
    Info("  of which emptying the list", Median(clear), "ms", "");
    if (previous > 0)
      Row("  growth to " + std::to_string(n) + " (x10 expected)", Median(ui) / previous,
          Median(raw) / previousRaw, "x", "7.5 .. 12.5 (floor: raw's own growth)");
    previous = Median(ui);
    previousRaw = Median(raw);
  }
  // Usable with the biggest list: open it, and pick by typing a prefix.
  {
    std::vector<double> open, type;
    bool picked = true;
    for (int i = 0; i < runs; ++i) {
      double t = Now();
      SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
      Pump();
      open.push_back(Now() - t);
      SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);
      Pump();
      SetFocus(combo);
      const std::string prefix = "bench0" + std::to_string(5 + i % 4);
      Sleep(vcl::TAutoCompletePrefix::kResetMs + 100);  // a pause starts a new prefix
      t = Now();
      for (char c : prefix) SendMessageA(combo, WM_CHAR, WPARAM((unsigned char)c), 1);
      Pump();
      type.push_back(Now() - t);
      picked = picked && form->ComboBox1->Text().rfind(prefix, 0) == 0;
      SendMessageA(combo, WM_KEYDOWN, VK_ESCAPE, 1);
      Pump();
    }
    Info("open the list of 100000", Median(open), "ms", "");
    Info("type a 7-letter prefix into the list of 100000", Median(type), "ms",
         picked ? "picks the matching command" : "!! did not pick the matching command");
  }
  form.reset();
  RegCloseKey(list);
  RegCloseKey(root);
  RegDeleteTreeA(HKEY_CURRENT_USER, scratch);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // startup RUNS COMMANDS TELMORA FLOOR [THEMED-FLOOR [PICTURES-FLOOR]]
  if (mode == "startup" && argc >= 6 && argc <= 8)
    return StartUp(std::vector<std::string>(argv + 4, argv + argc), std::atoi(argv[2]), std::atoi(argv[3]));
  // phases RUNS COMMANDS FILE TELMORA THEMED-FLOOR PICTURES-FLOOR (the phase builds)
  if (mode == "phases" && argc == 8)
    return Phases({argv[5], argv[6], argv[7]}, {"telmora", "themed", "pictures"}, std::atoi(argv[2]),
                  std::atoi(argv[3]), argv[4]);
  if (mode == "listing" && argc == 3) return Listing(std::atoi(argv[2]));
  std::fprintf(stderr,
               "usage: bench_harness startup RUNS COMMANDS TELMORA FLOOR [THEMED [PICTURES]]\n"
               "       bench_harness phases RUNS COMMANDS FILE TELMORA THEMED PICTURES\n"
               "       bench_harness listing RUNS\n");
  return 2;
}
