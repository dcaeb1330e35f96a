// A stand-in target for the launcher's tests: records how it was started into the file that
// TELMORA_PROBE_OUT names (UTF-8: its command line, its working folder, then each word of
// its command line as CommandLineToArgvW reads it, one a line) and exits with the status
// that TELMORA_PROBE_STATUS gives (0 without it).
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

void Line(std::string& out, const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n > 0 ? n : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
  s.resize(s.size() - 1);
  out += s + "\n";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t path[MAX_PATH * 4], status[16], cwd[MAX_PATH * 4];
  const DWORD n = GetEnvironmentVariableW(L"TELMORA_PROBE_OUT", path, DWORD(std::size(path)));
  if (n == 0 || n >= std::size(path)) return 120;
  std::string record;
  Line(record, GetCommandLineW());
  if (!GetCurrentDirectoryW(DWORD(std::size(cwd)), cwd)) return 121;
  Line(record, cwd);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; argv && i < argc; ++i) Line(record, argv[i]);
  LocalFree(argv);
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 122;
  DWORD wrote = 0;
  const bool ok = WriteFile(f, record.data(), DWORD(record.size()), &wrote, nullptr) && wrote == record.size();
  CloseHandle(f);
  if (!ok) return 123;
  const DWORD s = GetEnvironmentVariableW(L"TELMORA_PROBE_STATUS", status, DWORD(std::size(status)));
  return s > 0 && s < std::size(status) ? _wtoi(status) : 0;
}
