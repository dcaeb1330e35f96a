#pragma once
// Start-up phases timed with the performance counter, for the bench only: built in with the
// CMake option TELMORA_STARTUP_PHASES (off by default, never in a release); without it every
// macro below is empty. The floors in bench/ use the same header, so both sides are timed alike.
//
// TELMORA_PHASE(name)      the phase that ends now (its time runs from the previous mark)
// TELMORA_PHASE_ADD(name, start) time since start (a TELMORA_PHASE_NOW()) added to a total that
//                          lies inside other phases ("of which")
// TELMORA_PHASE_STATIC_INIT() once, in the entry's file, at namespace scope
// TELMORA_PHASE_IDLE()     at the top of the message loop: the first time the queue is empty
//                          (everything shown and painted) ends the last phase, and the marks go
//                          as one line to the file named by TELMORA_PHASES_FILE. Times count
//                          from TELMORA_PHASES_T0, the starter's counter just before it
//                          created the process.
#ifdef TELMORA_STARTUP_PHASES

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace startup_phases {

// Plain data, so that the marks are ready before any initialiser runs.
struct Mark {
  char name[48];
  long long ticks;
  bool total;
};

inline Mark marks[64];
inline int count = 0;
inline bool reported = false;

inline long long Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

inline void Put(const char* name, long long ticks, bool total) {
  if (count == 64) return;
  Mark& m = marks[count++];
  lstrcpynA(m.name, name, sizeof m.name);
  m.ticks = ticks, m.total = total;
}

inline void Phase(const std::string& name) { Put(name.c_str(), Now(), false); }

inline void Add(const char* name, long long start) {
  const long long spent = Now() - start;
  for (int i = 0; i < count; ++i)
    if (marks[i].total && lstrcmpA(marks[i].name, name) == 0) {
      marks[i].ticks += spent;
      return;
    }
  Put(name, spent, true);
}

inline void Idle() {
  if (reported) return;
  MSG m;
  if (PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) return;
  reported = true;
  Phase("first paint");
  char file[MAX_PATH], t0[32];
  if (!GetEnvironmentVariableA("TELMORA_PHASES_FILE", file, MAX_PATH)) return;
  const long long start = GetEnvironmentVariableA("TELMORA_PHASES_T0", t0, sizeof t0) ? _atoi64(t0) : marks[0].ticks;
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  const double ms = 1000.0 / double(f.QuadPart);
  // One line: name=ms of each phase in order; totals (of which) as +name=ms.
  std::string line;
  long long previous = start;
  char buf[128];
  for (int i = 0; i < count; ++i) {
    const Mark& k = marks[i];
    if (k.total) {
      std::snprintf(buf, sizeof buf, "\t+%s=%.3f", k.name, double(k.ticks) * ms);
    } else {
      std::snprintf(buf, sizeof buf, "\t%s=%.3f", k.name, double(k.ticks - previous) * ms);
      previous = k.ticks;
    }
    line += buf;
  }
  if (FILE* out = std::fopen(file, "a")) {
    std::fprintf(out, "%s\n", line.c_str() + 1);
    std::fclose(out);
  }
}

}  // namespace startup_phases

#define TELMORA_PHASE(name) ::startup_phases::Phase(name)
#define TELMORA_PHASE_NOW() ::startup_phases::Now()
#define TELMORA_PHASE_ADD(name, start) ::startup_phases::Add(name, start)
#define TELMORA_PHASE_IDLE() ::startup_phases::Idle()
// In the program's entry file: marks the executable's first code (a TLS callback, which the
// loader runs once every DLL is loaded and started) and the first of the C++ static
// initialisers, so that the loader (process creation to the first code), the C run time's
// start-up (to the initialisers) and the initialisers (to WinMain) part.
#define TELMORA_PHASE_STATIC_INIT()                                                         \
  namespace {                                                                               \
  void NTAPI FirstCode(PVOID, DWORD reason, PVOID) {                                        \
    if (reason == DLL_PROCESS_ATTACH && ::startup_phases::count == 0)                        \
      ::startup_phases::Put("process creation to the exe's first code",                     \
                            ::startup_phases::Now(), false);                                \
  }                                                                                         \
  __attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK firstCode = FirstCode; \
  struct FirstInitialiser {                                                                 \
    FirstInitialiser() { ::startup_phases::Phase("C run time's start-up"); }                 \
  } firstInitialiser __attribute__((init_priority(101)));                                   \
  }

#else

#define TELMORA_PHASE(name) ((void)0)
#define TELMORA_PHASE_NOW() 0LL
#define TELMORA_PHASE_ADD(name, start) ((void)(start))
#define TELMORA_PHASE_IDLE() ((void)0)
#define TELMORA_PHASE_STATIC_INIT()

#endif
