#pragma once
// The fleet benchmarks' commands: their names, the .reg file that defines them, and their
// removal afterwards (the same names and data as bench_floor_import writes).
#include <windows.h>

#include <cwchar>
#include <string>

namespace bench {

inline constexpr wchar_t kFleetList[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";

inline std::wstring FleetName(int i) {
  wchar_t buf[32];
  swprintf(buf, 32, L"fleetbench%06d.exe", i);
  return buf;
}

// n commands under HKEY_LOCAL_MACHINE, each with its default value and Path, as UTF-16LE.
inline bool WriteFleetFile(const std::wstring& path, int n) {
  std::wstring text = L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n";
  for (int i = 0; i < n; ++i)
    text += L"[HKEY_LOCAL_MACHINE\\" + std::wstring(kFleetList) + L"\\" + FleetName(i) +
            L"]\r\n@=\"C:\\\\bench\\\\fleet.exe\"\r\n\"Path\"=\"C:\\\\bench\"\r\n\r\n";
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(h, text.data(), DWORD(text.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(h);
  return ok && written == text.size() * sizeof(wchar_t);
}

inline void RemoveFleet(int n) {
  HKEY list;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFleetList, 0, KEY_ALL_ACCESS, &list) != ERROR_SUCCESS) return;
  for (int i = 0; i < n; ++i) RegDeleteKeyW(list, FleetName(i).c_str());
  RegCloseKey(list);
}

}  // namespace bench
