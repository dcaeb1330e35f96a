// telmora-run.exe: a copy of it stands in App Paths for a command with arguments, a
// document, a folder or a URL. It finds its command from its own file name, reads the
// target and the template from the command's key, and starts the target through the shell.
// No C++ run time: its entry point is its own, and everything it reads is bounded.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include "template.h"

namespace {

using launcher::Text;

// The longest path or command line Windows takes, in characters.
constexpr unsigned kLong = 32768;
constexpr wchar_t kAppPaths[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// One process, one thread: the buffers are static, so no frame needs a stack probe.
wchar_t g_self[kLong], g_selfFull[kLong], g_named[kLong], g_namedFull[kLong], g_scratch[kLong];
wchar_t g_raw[kLong], g_target[kLong], g_file[kLong], g_long[kLong], g_args[kLong], g_params[kLong], g_words[kLong];
wchar_t g_message[2 * kLong];
wchar_t g_key[512];

enum Status : UINT {
  kStarted = 0,
  kBrokenDefinition = 1,  // not defined, or not this copy's: telmora-cli check repairs it
  kWillNotStart = 2,      // the shell refused the target
};

void Copy(const wchar_t* from, wchar_t* to, unsigned cap) {
  Text t(to, cap);
  t.Put(from);
}

// A path as the file system names it: full, long names, no \\?\ prefix; false if too long.
bool Normalized(const wchar_t* path, wchar_t* out) {
  if (path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\') path += 4;
  DWORD n = GetFullPathNameW(path, kLong, g_scratch, nullptr);
  if (n == 0 || n >= kLong) return false;
  n = GetLongPathNameW(g_scratch, out, kLong);
  if (n == 0 || n >= kLong) Copy(g_scratch, out, kLong);  // a path that does not exist stays full
  return true;
}

bool SamePath(const wchar_t* a, const wchar_t* b) {
  return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

enum class Read { kOk, kMissing, kWrongType, kTooLong };

// A text value, never read past what the registry returned: it ends at its first NUL or at
// its size, whichever comes first; REG_EXPAND_SZ is expanded where allowed.
Read ReadText(HKEY key, const wchar_t* name, bool expandable, wchar_t* out) {
  DWORD type = REG_NONE, size = (kLong - 1) * sizeof(wchar_t);
  const LONG s = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(g_raw), &size);
  if (s == ERROR_FILE_NOT_FOUND) return Read::kMissing;
  if (s == ERROR_MORE_DATA) return Read::kTooLong;
  if (s != ERROR_SUCCESS) return Read::kMissing;
  if (type != REG_SZ && !(expandable && type == REG_EXPAND_SZ)) return Read::kWrongType;
  unsigned n = 0;
  while (n < size / sizeof(wchar_t) && g_raw[n]) ++n;
  g_raw[n] = 0;
  if (type == REG_SZ) {
    Copy(g_raw, out, kLong);
    return Read::kOk;
  }
  const DWORD got = ExpandEnvironmentStringsW(g_raw, out, kLong);
  return got == 0 || got > kLong ? Read::kTooLong : Read::kOk;
}

struct Scope {
  HKEY root;
  REGSAM view;
};

// The scope is the copy's folder: the machine's commands folder reads HKLM only, in the
// 64-bit view from either build; the user's reads HKCU only. Anywhere else, none.
bool ScopeOf(const wchar_t* folder, Scope* scope) {
  const struct {
    int csidl;
    Scope scope;
  } places[] = {{CSIDL_COMMON_APPDATA, {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}},
                {CSIDL_LOCAL_APPDATA, {HKEY_CURRENT_USER, 0}}};
  for (const auto& p : places) {
    wchar_t base[MAX_PATH + 32];
    if (SHGetFolderPathW(nullptr, p.csidl, nullptr, SHGFP_TYPE_CURRENT, base) != S_OK) continue;
    Text t(base, MAX_PATH + 32, launcher::Length(base));
    t.Put(L"\\Telmora\\commands");
    if (t.over || !Normalized(base, g_namedFull)) continue;
    if (SamePath(folder, g_namedFull)) {
      *scope = p.scope;
      return true;
    }
  }
  return false;
}

// The message box of every error; the status is returned for the caller to exit with.
UINT Fail(UINT status) {
  MessageBoxW(nullptr, g_message, L"Telmora", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  return status;
}

UINT Broken(const wchar_t* command, const wchar_t* why, const wchar_t* detail = nullptr) {
  Text m(g_message, 2 * kLong);
  m.Put(L"The command '");
  m.Put(command);
  m.Put(L"' cannot run: ");
  m.Put(why);
  if (detail) {
    m.Put(L"\n\n");
    m.Put(detail);
  }
  m.Put(L"\n\nRun telmora-cli check to find what is wrong with it.");
  return Fail(kBrokenDefinition);
}

// The shell's reason: its last error, or the code it left in hInstApp when that is 0.
DWORD ShellError(const SHELLEXECUTEINFOW& sei) {
  const DWORD error = GetLastError();
  if (error) return error;
  switch (reinterpret_cast<INT_PTR>(sei.hInstApp)) {
    case SE_ERR_FNF: return ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF: return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED: return ERROR_ACCESS_DENIED;
    case SE_ERR_OOM: return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_SHARE: return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC: return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY: return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND: return ERROR_DLL_NOT_FOUND;
    default: return 0;
  }
}

UINT WillNotStart(const wchar_t* command, const wchar_t* target, DWORD error) {
  Text m(g_message, 2 * kLong);
  m.Put(L"The command '");
  m.Put(command);
  m.Put(L"' could not start its target\n\n");
  m.Put(target);
  m.Put(L"\n\n");
  wchar_t reason[1024];
  DWORD n = error ? FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                   reason, 1024, nullptr)
                  : 0;
  while (n > 0 && (reason[n - 1] == L'\r' || reason[n - 1] == L'\n' || reason[n - 1] == L' ')) --n;
  if (n) m.Put(reason, n);
  else m.Put(L"The system gave no reason.");
  return Fail(kWillNotStart);
}

// A target without extension that names no file as it stands: the shell completes it, and
// a batch file (or a shortcut, which may lead to one) would take the typed words.
bool MayBeBatch(const wchar_t* target) {
  Text t(g_scratch, kLong);
  t.Put(target);  // a full path as the file system reads it: no quotes, no trailing blanks
  for (unsigned i = t.len; i > 0 && t.data[i - 1] != L'\\' && t.data[i - 1] != L'/'; --i)
    if (t.data[i - 1] == L'.') return false;
  if (t.over || GetFileAttributesW(g_scratch) != INVALID_FILE_ATTRIBUTES) return false;
  static const wchar_t* const kCompletions[] = {L".pif", L".bat", L".cmd", L".lnk"};
  const unsigned stem = t.len;
  for (const wchar_t* ext : kCompletions) {
    t.len = stem;
    t.Put(ext);
    if (t.over || GetFileAttributesW(g_scratch) != INVALID_FILE_ATTRIBUTES) return true;
  }
  return false;
}

// COM for the shell extensions that ShellExecuteEx may call; ole32 is loaded, not imported.
void InitializeCom() {
  // From System32 only: the caller's folder is no place to find it. Windows 7 without its
  // loader update refuses the flag; ole32 is a known DLL there, so the plain call is safe.
  HMODULE ole = LoadLibraryExW(L"ole32.dll", nullptr, 0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
  if (!ole && GetLastError() == ERROR_INVALID_PARAMETER) ole = LoadLibraryW(L"ole32.dll");
  if (ole) {
    using Init = HRESULT(WINAPI*)(void*, DWORD);
    if (auto init = reinterpret_cast<Init>(reinterpret_cast<void*>(GetProcAddress(ole, "CoInitializeEx"))))
      init(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  }
}

UINT Run() {
  // The caller's current folder leaves the DLL search order: the shell extensions that
  // ShellExecuteEx loads by name must not be found in a folder someone else may write.
  SetDllDirectoryW(L"");
  const DWORD n = GetModuleFileNameW(nullptr, g_self, kLong);
  if (n == 0 || n >= kLong || !Normalized(g_self, g_selfFull)) {
    Copy(L"Telmora's launcher cannot read its own file name.", g_message, 2 * kLong);
    return Fail(kBrokenDefinition);
  }
  // The file's name, and the command it stands for: go.bat.exe is go.bat, g.exe is g.exe.
  unsigned slash = launcher::Length(g_selfFull);
  while (slash > 0 && g_selfFull[slash - 1] != L'\\') --slash;
  const wchar_t* file = g_selfFull + slash;
  const unsigned fileLen = launcher::Length(file);
  wchar_t names[2][256];
  unsigned nameCount = 0;
  if (fileLen < 256) Copy(file, names[nameCount++], 256);
  if (fileLen > 4 && fileLen < 256 && launcher::SameAscii(file + fileLen - 4, 4, L".exe", 4)) {
    Copy(file, names[nameCount], 256);
    names[nameCount++][fileLen - 4] = 0;
  }
  if (nameCount == 0) {
    Copy(file, g_scratch, kLong);
    return Broken(g_scratch, L"its launcher's file name is too long for a command.");
  }
  // What the user knows it by, for the messages: the key a define of that name would make.
  bool stemHasDot = false;
  for (const wchar_t* c = names[nameCount - 1]; nameCount == 2 && *c; ++c) stemHasDot = stemHasDot || *c == L'.';
  const wchar_t* shown = names[stemHasDot ? 1 : 0];

  g_selfFull[slash ? slash - 1 : 0] = 0;
  Scope scope{};
  const bool placed = ScopeOf(g_selfFull, &scope);
  if (slash) g_selfFull[slash - 1] = L'\\';
  if (!placed) return Broken(shown, L"its launcher is not in a commands folder of Telmora's.", g_selfFull);

  // The first key of those names whose default value is this very file.
  HKEY key = nullptr;
  bool another = false;
  for (unsigned i = 0; i < nameCount && !key; ++i) {
    Text path(g_key, 512);
    path.Put(kAppPaths);
    path.Put(names[i]);
    HKEY k;
    if (path.over ||
        RegOpenKeyExW(scope.root, g_key, 0, KEY_QUERY_VALUE | scope.view, &k) != ERROR_SUCCESS)
      continue;
    if (ReadText(k, nullptr, true, g_named) == Read::kOk && Normalized(g_named, g_namedFull) &&
        SamePath(g_namedFull, g_selfFull)) {
      key = k;
      shown = names[i];
    } else {
      another = true;
      RegCloseKey(k);
    }
  }
  const wchar_t* where = scope.root == HKEY_LOCAL_MACHINE ? L"HKEY_LOCAL_MACHINE" : L"HKEY_CURRENT_USER";
  if (!key) {
    Text d(g_scratch, kLong);
    d.Put(L"Launcher: ");
    d.Put(g_selfFull);
    if (another)
      return Broken(shown, L"its App Paths entry does not start this launcher.", g_scratch);
    d.Put(L"\nLooked in: ");
    d.Put(where);
    return Broken(shown, L"it is not defined in App Paths.", g_scratch);
  }

  const Read target = ReadText(key, L"TelmoraTarget", true, g_target);
  const Read args = ReadText(key, L"TelmoraArguments", false, g_args);
  RegCloseKey(key);
  if (target != Read::kOk || g_target[0] == 0) return Broken(shown, L"it has no target.");
  if (args == Read::kMissing) g_args[0] = 0;
  else if (args != Read::kOk) return Broken(shown, L"its arguments are not a text value that fits.");

  // A relative target would mean whatever folder the launcher was started in.
  const bool url = launcher::IsUrl(g_target);
  if (!url && !launcher::IsFullyQualified(g_target))
    return Broken(shown, L"its target is not a full path, and would be looked for in whatever folder it was started from.",
                  g_target);

  // A file or folder as the file system reads it (no quotes, "\." and ".." resolved, trailing
  // dots and blanks dropped) is what is judged and started: "a.bat\." is the batch file.
  const wchar_t* path = g_target;
  if (!url) {
    Text unquoted(g_raw, kLong);
    unquoted.Put(g_target[0] == L'"' ? g_target + 1 : g_target);
    while (unquoted.len && unquoted.data[unquoted.len - 1] == L' ') unquoted.data[--unquoted.len] = 0;
    if (unquoted.len && unquoted.data[unquoted.len - 1] == L'"') unquoted.data[--unquoted.len] = 0;
    const DWORD n = GetFullPathNameW(g_raw, kLong, g_file, nullptr);
    if (n == 0 || n >= kLong) return Broken(shown, L"its target is not a path that fits.", g_target);
    path = g_file;
    // A command's launcher as the target would start launchers, each waiting for the next,
    // until the system gives out: its own, or another command's that may lead back to it.
    if (Normalized(g_file, g_long)) {
      unsigned cut = launcher::Length(g_long);
      while (cut > 0 && g_long[cut - 1] != L'\\') --cut;
      Scope ignored{};
      if (cut > 1 && (g_long[cut - 1] = 0, ScopeOf(g_long, &ignored)))
        return Broken(shown, L"its target is the launcher of a command, in a commands folder of Telmora's, which "
                      L"would start launchers over and over; give it the program itself.", g_target);
    }
  }

  // What was typed after the command.
  const wchar_t* tail = launcher::CommandTail(GetCommandLineW());
  Text wordText(g_words, kLong);
  launcher::Words words;
  launcher::SplitWords(tail, wordText, words);
  const launcher::Typed typed{tail, launcher::Length(tail), &wordText, &words};

  Text params(g_params, kLong);
  if (url) launcher::Expand(g_target, typed, true, params);
  else launcher::Parameters(g_args, typed, params);
  if (params.over) return Broken(shown, L"what was typed makes its command line too long.");
  if (!url && !launcher::ReadAlike(g_args, typed))
    return Broken(shown, L"its arguments have quotes that programs read in two ways (\"\" inside quotes, or a run of "
                  L"three), so a typed word with a blank or a quote could reach the program as other words.", g_args);
  if (!url && typed.tailLen && (launcher::IsCommandInterpreter(path) || MayBeBatch(path)))
    return Broken(shown, L"typed words are never handed to a command interpreter, and its target is one.",
                  g_target);
  if (!url && typed.tailLen && launcher::IsShortcut(path))
    return Broken(shown, L"typed words are never handed to a command interpreter, and its target is a shortcut, "
                  L"which may lead to one.", g_target);

  STARTUPINFOW si;
  si.cb = sizeof si;
  GetStartupInfoW(&si);
  SHELLEXECUTEINFOW sei{};
  sei.cbSize = sizeof sei;
  // No shell error box (it would leave "Success." behind); ours names the command.
  sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  sei.lpFile = url ? g_params : path;
  sei.lpParameters = !url && params.len ? g_params : nullptr;
  // The caller's current folder, as the Run dialog and a console give it: typed relative
  // names mean what they meant where they were typed.
  sei.lpDirectory = nullptr;
  sei.nShow = si.dwFlags & STARTF_USESHOWWINDOW ? si.wShowWindow : SW_SHOWNORMAL;
  InitializeCom();
  SetLastError(0);
  if (!ShellExecuteExW(&sei)) return WillNotStart(shown, url ? g_params : path, ShellError(sei));
  if (!sei.hProcess) return kStarted;  // handed to a running program (DDE, a browser)
  DWORD code = kStarted;
  WaitForSingleObject(sei.hProcess, INFINITE);
  GetExitCodeProcess(sei.hProcess, &code);
  CloseHandle(sei.hProcess);
  return code;
}

}  // namespace

extern "C" __attribute__((force_align_arg_pointer, noreturn)) void LauncherEntry() { ExitProcess(Run()); }
