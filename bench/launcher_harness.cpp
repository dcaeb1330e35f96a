// The launcher's own cost: `start /wait` of an alias command (a copy of telmora-run.exe that
// starts the target) against `start /wait` of the same target defined as a plain command,
// alternating in one run; the median of each and their ratio, and the launcher's size.
//   bench_launcher_harness RUN-EXE TARGET-EXE RUNS
#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "tests/support/process.h"

namespace {

const std::wstring kAppPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

bool Define(const std::wstring& key, const std::wstring& path, const std::wstring& target) {
  HKEY k;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kAppPaths + key).c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                      nullptr, &k, nullptr) != ERROR_SUCCESS)
    return false;
  auto set = [&](const wchar_t* name, const std::wstring& v) {
    return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                          DWORD((v.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  };
  const bool ok = set(L"", path) && (target.empty() || set(L"TelmoraTarget", target));
  RegCloseKey(k);
  return ok;
}

void Undefine(const std::wstring& key) {
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (kAppPaths + key).c_str(), KEY_WOW64_64KEY, 0);
}

// One `start /wait NAME`, from creating start.exe to its end; -1 when it failed.
double TimeStart(const std::wstring& start, const std::wstring& name) {
  const double t0 = bench::Now();
  const testing_support::Captured r = testing_support::RunCaptured(testing_support::QuoteArg(start) + L" /wait " + name);
  return r.exit == 0 ? bench::Now() - t0 : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_launcher_harness RUN-EXE TARGET-EXE RUNS\n");
    return 2;
  }
  const std::wstring run = argv[1], target = argv[2];
  const int runs = std::max(1, _wtoi(argv[3]));
  wchar_t data[MAX_PATH], sys[MAX_PATH];
  SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, data);
  GetSystemDirectoryW(sys, MAX_PATH);
  const std::wstring folder = std::wstring(data) + L"\\Telmora";
  const std::wstring copy = folder + L"\\commands\\launcherbench.exe", start = std::wstring(sys) + L"\\start.exe";
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"\\commands").c_str(), nullptr);
  if (!CopyFileW(run.c_str(), copy.c_str(), FALSE) || !Define(L"launcherbench.exe", copy, target) ||
      !Define(L"launcherbenchplain.exe", target, L"")) {
    std::fprintf(stderr, "bench_launcher_harness: cannot set up the commands (error %lu)\n", GetLastError());
    return 1;
  }
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  GetFileAttributesExW(run.c_str(), GetFileExInfoStandard, &attributes);
  std::vector<double> alias, plain;
  bool failed = false;
  for (int i = -1; i < runs && !failed; ++i) {  // the first pair warms the prefix up, unmeasured
    const double a = TimeStart(start, L"launcherbench.exe"), p = TimeStart(start, L"launcherbenchplain.exe");
    failed = a < 0 || p < 0;
    if (i >= 0) alias.push_back(a), plain.push_back(p);
  }
  Undefine(L"launcherbench.exe");
  Undefine(L"launcherbenchplain.exe");
  DeleteFileW(copy.c_str());
  if (failed) {
    std::fprintf(stderr, "bench_launcher_harness: start /wait failed\n");
    return 1;
  }
  std::printf("%-46s %11.1f %11s %-3s\n", "size of telmora-run.exe", double(attributes.nFileSizeLow) / 1024, "", "KB");
  bench::Row("start /wait: alias command / plain command", bench::Median(alias), bench::Median(plain), "ms",
             "the launcher's cost on one process start");
  return 0;
}
