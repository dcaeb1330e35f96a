// The import floor: creates N commands, each with its default value and Path, with
// RegCreateKeyExW and RegSetValueExW and nothing else (the names and data the fleet
// harness writes into its file).
//   bench_floor_import N
#include <windows.h>

#include <cstdlib>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const int n = _wtoi(argv[1]);
  HKEY list;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths", 0, nullptr, 0,
                      KEY_CREATE_SUB_KEY, nullptr, &list, nullptr) != ERROR_SUCCESS)
    return 1;
  static const wchar_t path[] = L"C:\\bench\\fleet.exe", dir[] = L"C:\\bench";
  for (int i = 0; i < n; ++i) {
    wchar_t name[32];
    swprintf(name, 32, L"fleetbench%06d.exe", i);
    HKEY k;
    if (RegCreateKeyExW(list, name, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) != ERROR_SUCCESS) return 1;
    RegSetValueExW(k, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path);
    RegSetValueExW(k, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir), sizeof dir);
    RegCloseKey(k);
  }
  RegCloseKey(list);
  return 0;
}
