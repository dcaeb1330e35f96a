#pragma once
// Shared by the robustness tests: whole-key snapshots through Wine's reg.exe (an
// independent reader of the registry), probes of a process's open objects, and another
// process that changes a key meanwhile.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "../support/files.h"
#include "../support/process.h"
#include "../support/raw_registry.h"
#include "../support/text.h"

namespace robust {

// Runs a command line and waits; returns its exit code, or -1 when it cannot start.
inline int RunAndWait(const std::wstring& cmdline, DWORD timeoutMs = 30000) {
  return int(testing_support::RunCaptured(cmdline, {L"", timeoutMs}).exit);
}

using testing_support::ReadFileBytes;

inline std::string TempFileName(const char* tag) {
  char dir[MAX_PATH], file[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  GetTempFileNameA(dir, tag, 0, file);
  return file;
}

inline std::string Utf8(const std::wstring& w) { return testing_support::Narrow(w); }

// Text in the ANSI code page, as the store sees it, in UTF-8 like the snapshots.
inline std::string U8(const std::string& ansi) { return Utf8(testing_support::Widen(ansi)); }

// "[sub]", the entry of a key in a snapshot.
inline std::string Section(const std::string& ansiSub) { return "[" + U8(ansiSub) + "]"; }

// A key as `reg export` writes it, flattened into "[sub]" (one per key) and
// "[sub] value-line" entries, sub relative to the exported key ("" for itself), in
// UTF-8 so that no two names fold into one.
struct Snapshot {
  bool ok = false;
  std::set<std::string> entries;
};

inline Snapshot Export(const std::string& fullKey) {
  Snapshot snap;
  const std::string file = TempFileName("exp");
  DeleteFileA(file.c_str());
  wchar_t sys[MAX_PATH];
  GetSystemDirectoryW(sys, MAX_PATH);
  using testing_support::QuoteArg, testing_support::Widen;
  const int rc = RunAndWait(QuoteArg(std::wstring(sys) + L"\\reg.exe") + L" export " + QuoteArg(Widen(fullKey)) +
                            L" " + QuoteArg(Widen(file)) + L" /y");
  const std::string raw = ReadFileBytes(file);
  DeleteFileA(file.c_str());
  if (rc != 0 || raw.size() < 2) return snap;
  // UTF-16LE with a byte-order mark.
  std::wstring text(reinterpret_cast<const wchar_t*>(raw.data() + 2), (raw.size() - 2) / 2);
  std::vector<std::wstring> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find(L"\r\n", pos);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(pos, end - pos);
    pos = end + 2;
    // Long hex values continue on the next line after a trailing backslash.
    if (!lines.empty() && !lines.back().empty() && lines.back().back() == L'\\' &&
        lines.back().front() != L'[' && line.rfind(L"  ", 0) == 0) {
      lines.back().pop_back();
      lines.back() += line.substr(line.find_first_not_of(L' '));
      continue;
    }
    lines.push_back(std::move(line));
  }
  const std::wstring head = L"[" + std::wstring(fullKey.begin(), fullKey.end());
  std::string section;
  for (const auto& line : lines) {
    if (line.empty() || line.rfind(L"Windows Registry Editor", 0) == 0) continue;
    if (line.front() == L'[') {
      std::wstring name = line.substr(1, line.size() - 2);
      std::wstring rel = name.size() > head.size() - 1 ? name.substr(head.size()) : L"";
      section = "[" + Utf8(rel) + "]";
      snap.entries.insert(section);
    } else {
      snap.entries.insert(section + " " + Utf8(line));
    }
  }
  snap.ok = true;
  return snap;
}

// The same flattening read straight from the registry, for values that reg.exe itself
// cannot export (Wine's reg.exe crashes on a REG_SZ of one byte).
inline void RawEntries(HKEY key, Snapshot& snap) {
  testing_support::WalkRaw(
      key, std::string(),
      [&](const std::string& sub, HKEY k) {
        snap.entries.insert("[" + sub + "]");
        for (const auto& v : testing_support::ValuesRaw<char>(k)) {
          std::string hex;
          for (const char b : v.data) {
            char h[3];
            std::snprintf(h, sizeof h, "%02x", unsigned(static_cast<unsigned char>(b)));
            hex += h;
          }
          snap.entries.insert("[" + sub + "] " + v.name + "=" + std::to_string(v.type) + ":" + hex);
        }
      },
      [](const std::string&) {});
}

inline Snapshot RawSnapshot(HKEY root, const std::string& path) {
  Snapshot snap;
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return snap;
  RawEntries(key, snap);
  RegCloseKey(key);
  snap.ok = true;
  return snap;
}

struct Diff {
  std::vector<std::string> added, removed;
  bool operator==(const Diff&) const = default;
};

inline Diff Compare(const Snapshot& before, const Snapshot& after) {
  Diff d;
  std::set_difference(after.entries.begin(), after.entries.end(), before.entries.begin(),
                      before.entries.end(), std::back_inserter(d.added));
  std::set_difference(before.entries.begin(), before.entries.end(), after.entries.begin(),
                      after.entries.end(), std::back_inserter(d.removed));
  return d;
}

inline std::string Describe(const Diff& d) {
  std::string s;
  for (const auto& a : d.added) s += "\n  + " + a.substr(0, 200);
  for (const auto& r : d.removed) s += "\n  - " + r.substr(0, 200);
  return s.empty() ? " (none)" : s;
}

// The default value's line as reg export writes a REG_SZ.
inline std::string DefaultLine(const std::string& sub, const std::string& text) {
  std::string q;
  for (char c : text) {
    if (c == '\\' || c == '"') q += '\\';
    q += c;
  }
  return Section(sub) + " @=\"" + U8(q) + "\"";
}

// Open kernel handles of this process, counted by probing: Wine's
// GetProcessHandleCount answers 0, so every candidate value is tried.
inline int CountOwnHandles() {
  int n = 0;
  const HANDLE self = GetCurrentProcess();
  for (ULONG_PTR h = 4; h < 0x10000; h += 4) {
    HANDLE dup;
    if (DuplicateHandle(self, reinterpret_cast<HANDLE>(h), self, &dup, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      ++n;
      CloseHandle(dup);
    }
  }
  return n;
}

// Windows of this thread, top-level and children (the USER objects a leak would pile up).
inline int CountThreadWindows() {
  struct Counter {
    static BOOL CALLBACK Child(HWND, LPARAM p) { ++*reinterpret_cast<int*>(p); return TRUE; }
    static BOOL CALLBACK Top(HWND w, LPARAM p) {
      ++*reinterpret_cast<int*>(p);
      EnumChildWindows(w, Child, p);
      return TRUE;
    }
  };
  int n = 0;
  EnumThreadWindows(GetCurrentThreadId(), Counter::Top, reinterpret_cast<LPARAM>(&n));
  return n;
}

// robust_churn.exe (beside this test) in another process: from its first cycle until told
// to stop, it adds and deletes subkeys of a key under HKEY_CURRENT_USER that sort first, so
// every index shifts under a lister. Ended by force if a test stops early.
class Churn {
public:
  Churn() = default;
  Churn(const Churn&) = delete;
  Churn& operator=(const Churn&) = delete;
  ~Churn() {
    if (process_.started()) Stop();  // ended by force (by its own destructor) if it does not stop
    if (cycles_) UnmapViewOfFile(const_cast<LONG*>(cycles_));
    for (HANDLE h : {ready_, stop_, counter_})
      if (h) CloseHandle(h);
  }

  // Starts it on the key and waits for its first cycle; false when it does not get there.
  bool Start(const std::string& keyUnderHkcu) {
    static int serial = 0;
    const std::string tag = "TelmoraChurn" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    ready_ = CreateEventA(nullptr, TRUE, FALSE, (tag + "Ready").c_str());
    stop_ = CreateEventA(nullptr, TRUE, FALSE, (tag + "Stop").c_str());
    counter_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), (tag + "Cycles").c_str());
    if (counter_) cycles_ = static_cast<volatile LONG*>(MapViewOfFile(counter_, FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
    wchar_t self[MAX_PATH];
    std::wstring dir(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    dir.resize(dir.find_last_of(L'\\') + 1);
    using testing_support::QuoteArg, testing_support::Widen;
    const std::wstring names = Widen(tag + "Ready " + tag + "Stop " + tag + "Cycles");
    if (!ready_ || !stop_ || !cycles_ ||
        !process_.Start(QuoteArg(dir + L"robust_churn.exe") + L" " + QuoteArg(Widen(keyUnderHkcu)) + L" " + names))
      return false;
    return WaitForSingleObject(ready_, 30000) == WAIT_OBJECT_0;
  }

  // The cycles it has finished so far (it counts them as it goes).
  LONG Cycles() const { return cycles_ ? InterlockedCompareExchange(cycles_, 0, 0) : 0; }

  // Tells it to stop and waits: the cycles it did, 0 when it failed or did not end in time.
  DWORD Stop() {
    if (!process_.started()) return 0;
    SetEvent(stop_);
    const long cycles = process_.WaitForExit(30000);
    return cycles < 0 ? 0 : DWORD(cycles);
  }

private:
  HANDLE ready_ = nullptr, stop_ = nullptr, counter_ = nullptr;
  volatile LONG* cycles_ = nullptr;
  testing_support::ChildProcess process_;
};

}  // namespace robust
