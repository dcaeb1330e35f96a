// The floor for telmora-cli's listing: the App Paths commands of the machine enumerated
// with the wide calls, each printed as its name and default value, a tab between them,
// in UTF-8 to standard output. No error handling beyond skipping what cannot be read.
// With any argument it ends at once: the cost of starting the process.
#include <windows.h>

#include <string>
#include <vector>

namespace {
const wchar_t kListPath[] = L"software\\microsoft\\windows\\currentversion\\App Paths";

void Append(std::string& out, const wchar_t* text, int units) {
  if (units <= 0) return;
  const std::size_t at = out.size();
  out.resize(at + std::size_t(units) * 3);
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, units, out.data() + at, units * 3, nullptr, nullptr);
  out.resize(at + std::size_t(n));
}
}  // namespace

int wmain(int argc, wchar_t**) {
  if (argc > 1) return 0;  // start-up alone, for the harness to subtract
  HKEY list;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kListPath, 0, KEY_READ, &list) != ERROR_SUCCESS) return 1;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  std::string buf;
  std::vector<wchar_t> value(1024);
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD len = 256;
    if (RegEnumKeyExW(list, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    Append(buf, name, int(len));
    buf += '\t';
    HKEY key;
    if (RegOpenKeyExW(list, name, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
      DWORD type, size = DWORD(value.size() * sizeof(wchar_t));
      LONG s = RegQueryValueExW(key, L"", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
      if (s == ERROR_MORE_DATA) {
        value.resize(size / sizeof(wchar_t) + 1);
        size = DWORD(value.size() * sizeof(wchar_t));
        s = RegQueryValueExW(key, L"", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
      }
      if (s == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        int units = int(size / sizeof(wchar_t));
        while (units > 0 && value[std::size_t(units) - 1] == L'\0') --units;
        Append(buf, value.data(), units);
      }
      RegCloseKey(key);
    }
    buf += '\n';
    if (buf.size() >= 65536) {
      DWORD done;
      WriteFile(out, buf.data(), DWORD(buf.size()), &done, nullptr);
      buf.clear();
    }
  }
  DWORD done;
  if (!buf.empty()) WriteFile(out, buf.data(), DWORD(buf.size()), &done, nullptr);
  RegCloseKey(list);
  return 0;
}
