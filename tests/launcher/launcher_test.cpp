// telmora-run.exe end to end: copies of the real launcher in the commands folders, their keys
// written straight into the registry, run as the Run dialog and Wine's start run them, with a
// probe program as the target that records how it was started.
#include <windows.h>

#include <gtest/gtest.h>
#include <objidl.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/raw_registry.h"
#include "tests/support/text.h"
#include "tests/support/wait.h"

namespace {

using testing_support::Le16;
using testing_support::Narrow;
using testing_support::QuoteArg;
using testing_support::Widen;

std::wstring g_run, g_probe;  // the built launcher and probe, as Wine names them

const std::wstring kAppPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr DWORD kProbeStatus = 42;  // what the probe exits with, to come back through the launcher

std::wstring Folder(int csidl) {
  wchar_t path[MAX_PATH];
  return SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK ? path : L"";
}
std::wstring MachineFolder() { return Folder(CSIDL_COMMON_APPDATA) + L"\\Telmora\\commands"; }
std::wstring UserFolder() { return Folder(CSIDL_LOCAL_APPDATA) + L"\\Telmora\\commands"; }
std::wstring TempFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + L"telmora-run-test";
}
std::wstring ProbeRecordFile() { return TempFolder() + L"\\probe.txt"; }

void MakeFolders(const std::wstring& path) {
  for (std::size_t at = path.find(L'\\', 3);; at = path.find(L'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    if (at == std::wstring::npos) break;
  }
}

HKEY Root(bool machine) { return machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }
REGSAM View(bool machine) { return machine ? KEY_WOW64_64KEY : 0; }

LONG SetText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value,
             DWORD type = REG_SZ, REGSAM view = 0) {
  return testing_support::SetRaw(root, path, name, type, Le16(value), view);
}

void DeleteKey(HKEY root, const std::wstring& path, REGSAM view = 0) {
  HKEY parent;
  const std::size_t cut = path.rfind(L'\\');
  if (RegOpenKeyExW(root, path.substr(0, cut).c_str(), 0, KEY_ALL_ACCESS | view, &parent) != ERROR_SUCCESS) return;
  RegDeleteTreeW(parent, path.substr(cut + 1).c_str());
  RegDeleteKeyExW(parent, path.substr(cut + 1).c_str(), view, 0);
  RegCloseKey(parent);
}

// The copy a command's key names: the key's name, with ".exe" unless it ends so.
std::wstring CopyName(const std::wstring& key) {
  const bool exe = key.size() > 4 && CompareStringOrdinal(key.c_str() + key.size() - 4, 4, L".exe", 4, TRUE) == CSTR_EQUAL;
  return exe ? key : key + L".exe";
}

// An alias command as telmora-cli defines it: a copy of the launcher and the key naming it.
struct Alias {
  std::wstring key;
  bool machine = true;
  std::wstring copy;

  Alias(std::wstring name, bool inMachine = true) : key(std::move(name)), machine(inMachine) {
    const std::wstring folder = machine ? MachineFolder() : UserFolder();
    MakeFolders(folder);
    copy = folder + L"\\" + CopyName(key);
    EXPECT_TRUE(CopyFileW(g_run.c_str(), copy.c_str(), FALSE)) << Narrow(copy) << " " << GetLastError();
  }
  std::wstring Path() const { return kAppPaths + key; }
  // The key, written afresh: the default value names the copy unless told otherwise.
  void Define(const std::wstring& target, const wchar_t* arguments = nullptr, const std::wstring* names = nullptr) const {
    DeleteKey(Root(machine), Path(), View(machine));
    ASSERT_EQ(SetText(Root(machine), Path(), L"", names ? *names : copy, REG_SZ, View(machine)), ERROR_SUCCESS);
    if (!target.empty()) ASSERT_EQ(SetText(Root(machine), Path(), L"TelmoraTarget", target, REG_SZ, View(machine)), 0);
    if (arguments) ASSERT_EQ(SetText(Root(machine), Path(), L"TelmoraArguments", arguments, REG_SZ, View(machine)), 0);
  }
  void Remove() const {
    DeleteKey(Root(machine), Path(), View(machine));
    DeleteFileW(copy.c_str());
  }
};

// How the probe was started, as it wrote it down.
struct Record {
  bool ran = false;
  std::wstring cmdline, cwd;
  std::vector<std::wstring> words;  // after its own name
};

Record ReadRecord() {
  Record r;
  const std::string bytes = testing_support::ReadFileBytes(ProbeRecordFile());
  if (bytes.empty()) return r;
  r.ran = true;
  std::vector<std::wstring> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\n', at);
    lines.push_back(Widen(bytes.substr(at, end - at), CP_UTF8));
    at = end == std::string::npos ? bytes.size() : end + 1;
  }
  if (lines.size() >= 2) {
    r.cmdline = lines[0];
    r.cwd = lines[1];
    r.words.assign(lines.begin() + 2, lines.end());
  }
  return r;
}

// The probe's command line after its own name (quoted or not).
std::wstring TailOf(const std::wstring& cmdline) {
  std::size_t at = 0;
  if (!cmdline.empty() && cmdline[0] == L'"') at = cmdline.find(L'"', 1);
  else at = cmdline.find_first_of(L" \t");
  if (at == std::wstring::npos) return L"";
  at = cmdline.find_first_not_of(L" \t", at + 1);
  return at == std::wstring::npos ? L"" : cmdline.substr(at);
}

std::wstring StartExe() {
  wchar_t sys[MAX_PATH];
  GetSystemDirectoryW(sys, MAX_PATH);
  return std::wstring(sys) + L"\\start.exe";
}

// `start /wait NAME TYPED` as a console runs it; its exit status, or -1.
DWORD StartWait(const std::wstring& name, const std::wstring& typed) {
  DeleteFileW(ProbeRecordFile().c_str());
  std::wstring cmdline = QuoteArg(StartExe()) + L" /wait " + name;
  if (!typed.empty()) cmdline += L" " + typed;
  return testing_support::RunCaptured(cmdline, {L"", 60000}).exit;
}

std::wstring Decimal(DWORD v) {
  wchar_t b[16];
  wsprintfW(b, L"%lu", v);
  return b;
}

// An error box of the launcher: its title and text, read from another process, then OK.
struct Box {
  bool shown = false;
  std::wstring title, text;
  DWORD processes = 0;  // how many processes the run made, the launcher's own included
};

struct Finder {
  DWORD pid;
  HWND found = nullptr;
};

BOOL CALLBACK FindBox(HWND hwnd, LPARAM p) {
  auto* f = reinterpret_cast<Finder*>(p);
  wchar_t cls[32] = {};
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  GetClassNameW(hwnd, cls, 32);
  if (pid == f->pid && IsWindowVisible(hwnd) && std::wstring(cls) == L"#32770") {
    f->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

std::wstring WindowText(HWND hwnd) {
  std::vector<wchar_t> buf(8192);
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG,
                           5000, &got))
    return L"";
  return std::wstring(buf.data(), got);
}

struct JobCloser {
  void operator()(HANDLE job) const {
    TerminateJobObject(job, 99);
    CloseHandle(job);
  }
};

// Runs the command line, answers the box it shows, and gives its exit status. It runs in a
// job, so that whatever it started is counted, and ended with the job.
Box RunToBox(const std::wstring& cmdline, DWORD* status) {
  DeleteFileW(ProbeRecordFile().c_str());
  Box box;
  const std::unique_ptr<void, JobCloser> job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  EXPECT_TRUE(job && SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits));
  testing_support::ChildProcess child(cmdline, {0, job.get()});
  EXPECT_TRUE(child.started()) << child.error();
  Finder f{child.id()};
  box.shown = testing_support::WaitUntil([&] {
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&f));
    return f.found != nullptr || child.Ended();
  }, 20000) && f.found;
  if (box.shown) {
    box.title = WindowText(f.found);
    box.text = WindowText(GetDlgItem(f.found, 0xFFFF));
    PostMessageW(f.found, WM_COMMAND, IDOK, 0);
  }
  *status = DWORD(child.WaitForExit(20000));
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr))
    box.processes = accounting.TotalProcesses;
  return box;
}

// A shell shortcut (.lnk) to a file, as Explorer makes one.
bool MakeShortcut(const std::wstring& link, const std::wstring& target) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* shell = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell))))
    return false;
  IPersistFile* file = nullptr;
  const bool made = SUCCEEDED(shell->SetPath(target.c_str())) &&
                    SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
                    SUCCEEDED(file->Save(link.c_str(), TRUE));
  if (file) file->Release();
  shell->Release();
  return made;
}

std::wstring SystemMessage(DWORD error) {
  wchar_t buf[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, buf, 512,
                           nullptr);
  while (n && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
  return std::wstring(buf, n);
}

class Launcher : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    MakeFolders(TempFolder());
    SetEnvironmentVariableW(L"TELMORA_PROBE_OUT", ProbeRecordFile().c_str());
    SetEnvironmentVariableW(L"TELMORA_PROBE_STATUS", Decimal(kProbeStatus).c_str());
  }
  void TearDown() override {
    for (const Alias* a : made_) a->Remove();
    DeleteFileW(ProbeRecordFile().c_str());
  }
  const Alias& Make(const std::wstring& key, bool machine = true) {
    owned_.emplace_back(new Alias(key, machine));
    made_.push_back(owned_.back().get());
    return *owned_.back();
  }
  std::vector<std::unique_ptr<Alias>> owned_;
  std::vector<const Alias*> made_;
};

// Each template and each kind of typed word reaches the program as the README says; the
// program's status comes back through start /wait, and it runs in the caller's folder.
TEST_F(Launcher, ProgramsGetTheirTemplateAndTheTypedWords) {
  const struct {
    const wchar_t* what;
    const wchar_t* key;
    const wchar_t* args;
    std::wstring typed;  // start's own command line after the name
    std::vector<std::wstring> words;
    const wchar_t* tail;  // the probe's command line after its name, where it is exact
  } cases[] = {
      {L"fixed arguments", L"TlrFixed.exe", L"-multiInst -nosession", L"", {L"-multiInst", L"-nosession"},
       L"-multiInst -nosession"},
      {L"fixed arguments, then what was typed", L"tlrfixed2", L"-multiInst", L"notes.txt",
       {L"-multiInst", L"notes.txt"}, L"-multiInst notes.txt"},
      {L"%*", L"tlrall.exe", L"--all %* --end", L"one \"two three\" four",
       {L"--all", L"one", L"two three", L"four", L"--end"}, L"--all one \"two three\" four --end"},
      {L"%* with nothing typed", L"tlrall2.exe", L"%*", L"", {}, L""},
      {L"%1 %2", L"tlrgo.bat", L"-second %2 -first %1", L"\"a b\" c", {L"-second", L"c", L"-first", L"a b"},
       L"-second c -first \"a b\""},
      {L"no placeholder", L"tlrnone.exe", L"-fixed", L"p \"q r\"", {L"-fixed", L"p", L"q r"}, L"-fixed p \"q r\""},
      {L"no template at all", L"tlrbare.exe", nullptr, L"p q", {L"p", L"q"}, L"p q"},
      {L"hard words through %*", L"tlrhard.exe", L"%*",
       L"\"a b\" \"say \\\"hi\\\"\" x&y x^y ^& %PATH% \"\" é 中文",
       {L"a b", L"say \"hi\"", L"x&y", L"x^y", L"^&", L"%PATH%", L"", L"é", L"中文"}, nullptr},
      {L"hard words through %1..%9", L"tlrhard9.exe", L"%1 %2 %3 %4 %5 %6 %7 %8 %9",
       L"\"a b\" \"say \\\"hi\\\"\" x&y x^y ^& %PATH% \"\" é 中文",
       {L"a b", L"say \"hi\"", L"x&y", L"x^y", L"^&", L"%PATH%", L"", L"é", L"中文"}, nullptr},
  };
  const std::wstring cwd = TempFolder() + L"\\caller's folder";
  MakeFolders(cwd);
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW(cwd.c_str()));
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.what));
    const Alias& a = Make(c.key);
    a.Define(g_probe, c.args);
    const DWORD status = StartWait(c.key, c.typed);
    const Record r = ReadRecord();
    ASSERT_TRUE(r.ran) << "start /wait " << Narrow(c.key) << " did not reach the probe (status " << status << ")";
    EXPECT_EQ(status, kProbeStatus);
    EXPECT_EQ(r.words, c.words) << Narrow(r.cmdline);
    if (c.tail) EXPECT_EQ(TailOf(r.cmdline), c.tail) << Narrow(r.cmdline);
    EXPECT_EQ(r.cwd, cwd);
  }
  SetCurrentDirectoryW(before);
}

// A URL scheme registered to the probe: the typed text arrives percent-encoded in the URL.
TEST_F(Launcher, UrlsGetTheTypedTextEncoded) {
  const std::wstring scheme = L"Software\\Classes\\tlrprobe";
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, scheme, L"", L"URL:Telmora probe"), 0);
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, scheme, L"URL Protocol", L""), 0);
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, scheme + L"\\shell\\open\\command", L"", QuoteArg(g_probe) + L" \"%1\""), 0);
  const struct {
    const wchar_t* key;
    const wchar_t* url;
    const wchar_t* typed;
    const wchar_t* arrives;
  } cases[] = {
      {L"tlrurl", L"tlrprobe://search?q=%*", L"tea & kettle", L"tlrprobe://search?q=tea%20%26%20kettle"},
      {L"tlrurl2.exe", L"tlrprobe://x/%1?o=%2&lit=%%41", L"\"a/b c\" é中文?&=#",
       L"tlrprobe://x/a%2Fb%20c?o=%C3%A9%E4%B8%AD%E6%96%87%3F%26%3D%23&lit=%41"},
      {L"tlrurl3.exe", L"tlrprobe://home", L"typed words", L"tlrprobe://home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.url));
    const Alias& a = Make(c.key);
    a.Define(c.url);
    const DWORD status = StartWait(c.key, c.typed);
    const Record r = ReadRecord();
    ASSERT_TRUE(r.ran) << "the URL did not reach the probe (status " << status << ")";
    EXPECT_EQ(r.words, std::vector<std::wstring>{c.arrives}) << Narrow(r.cmdline);
    EXPECT_EQ(status, kProbeStatus);
  }
  DeleteKey(HKEY_LOCAL_MACHINE, scheme);
}

// A document and a folder open by their associations, here registered to the probe.
TEST_F(Launcher, DocumentsAndFoldersOpenByTheirAssociation) {
  const std::wstring classes = L"Software\\Classes\\";
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, classes + L".tlrprobedoc", L"", L"TelmoraProbe.Document"), 0);
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, classes + L"TelmoraProbe.Document\\shell\\open\\command", L"",
                    QuoteArg(g_probe) + L" \"%1\" %*"),
            0);
  const std::wstring doc = TempFolder() + L"\\notes here.tlrprobedoc";
  const HANDLE docFile = CreateFileW(doc.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(docFile, INVALID_HANDLE_VALUE);
  CloseHandle(docFile);
  const Alias& d = Make(L"tlrdoc.exe");
  d.Define(doc);
  DWORD status = StartWait(d.key, L"x \"y z\"");
  Record r = ReadRecord();
  ASSERT_TRUE(r.ran) << "the document did not reach the probe (status " << status << ")";
  EXPECT_EQ(r.words, (std::vector<std::wstring>{doc, L"x", L"y z"})) << Narrow(r.cmdline);
  EXPECT_EQ(status, kProbeStatus);
  DeleteKey(HKEY_LOCAL_MACHINE, classes + L".tlrprobedoc");
  DeleteKey(HKEY_LOCAL_MACHINE, classes + L"TelmoraProbe.Document");

  // Folders: the default verb of the Folder class, made ours for the test (Wine's own "open"
  // is DDE to an Explorer that never exits without a display).
  const std::wstring shell = classes + L"Folder\\shell";
  const testing_support::RawValue verb = testing_support::QueryRaw(HKEY_LOCAL_MACHINE, shell);
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, shell, L"", L"tlrprobe"), 0);
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, shell + L"\\tlrprobe\\command", L"", QuoteArg(g_probe) + L" \"%1\""), 0);
  const std::wstring folder = TempFolder() + L"\\a folder";
  MakeFolders(folder);
  const Alias& f = Make(L"tlrfolder.exe");
  f.Define(folder);
  status = StartWait(f.key, L"");
  r = ReadRecord();
  DeleteKey(HKEY_LOCAL_MACHINE, shell + L"\\tlrprobe");
  if (verb.status == ERROR_SUCCESS)
    testing_support::SetRaw(HKEY_LOCAL_MACHINE, shell, L"", verb.type, verb.data);
  else
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, shell.c_str(), nullptr);
  ASSERT_TRUE(r.ran) << "the folder did not reach the probe (status " << status << ")";
  EXPECT_EQ(r.words, std::vector<std::wstring>{folder}) << Narrow(r.cmdline);
  EXPECT_EQ(status, kProbeStatus);
}

// Every broken definition shows a box that names the command and starts nothing.
TEST_F(Launcher, BrokenDefinitionsShowABoxAndStartNothing) {
  const std::wstring bat = TempFolder() + L"\\tlr.bat";
  const std::wstring batMark = TempFolder() + L"\\tlr-bat-ran.txt";
  DeleteFileW(batMark.c_str());  // a run that failed may have left it
  {
    const std::string script = "@echo ran> \"" + Narrow(batMark, CP_ACP) + "\"\r\n";
    HANDLE h = CreateFileW(bat.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD wrote;
    WriteFile(h, script.data(), DWORD(script.size()), &wrote, nullptr);
    CloseHandle(h);
  }
  const std::wstring link = TempFolder() + L"\\tlr batch.lnk";
  ASSERT_TRUE(MakeShortcut(link, bat));
  const std::wstring missing = TempFolder() + L"\\nothing-here.exe";
  const std::wstring probeName = g_probe.substr(g_probe.rfind(L'\\') + 1);
  const std::wstring check = L"telmora-cli check";
  const struct {
    const wchar_t* what;
    const wchar_t* key;
    std::wstring names;   // the default value; empty: the copy
    std::wstring target;  // empty: none
    bool keyToo = true;   // false: the key is removed after it was defined
    bool inUserScope = false;  // the key in HKCU, for a machine copy
    const wchar_t* typed;
    std::vector<std::wstring> says;
    DWORD status;
    const wchar_t* args = nullptr;  // TelmoraArguments, if any
  } cases[] = {
      {L"the key names another file", L"tlrother.exe", MachineFolder() + L"\\tlrelse.exe", g_probe, true, false, L"",
       {L"'tlrother.exe'", L"does not start this launcher", check}, 1},
      {L"the key was removed", L"tlrgone.bat", L"", g_probe, false, false, L"", {L"'tlrgone.bat'", L"not defined", check},
       1},
      {L"no target", L"tlrempty.exe", L"", L"", true, false, L"", {L"'tlrempty.exe'", L"no target", check}, 1},
      {L"a machine copy does not follow HKCU", L"tlrhkcu.exe", L"", g_probe, true, true, L"",
       {L"'tlrhkcu.exe'", L"not defined", L"HKEY_LOCAL_MACHINE", check}, 1},
      {L"typed words for a batch file", L"tlrbatch.exe", L"", bat, true, false, L"a&b",
       {L"'tlrbatch.exe'", L"command interpreter", check}, 1},
      {L"a target that does not exist", L"tlrmissing.exe", L"", missing, true, false, L"",
       {L"'tlrmissing.exe'", missing, SystemMessage(ERROR_FILE_NOT_FOUND)}, 2},
      // Started from the probe's folder, where the name alone would find it.
      {L"a relative target", L"tlrrelative.exe", L"", probeName, true, false, L"x",
       {L"'tlrrelative.exe'", L"not a full path", probeName}, 1},
      {L"a drive-relative target", L"tlrdrive.exe", L"", g_probe.substr(0, 2) + probeName, true, false, L"",
       {L"'tlrdrive.exe'", L"not a full path"}, 1},
      {L"a batch file named without its extension", L"tlrbatch2.exe", L"", bat.substr(0, bat.size() - 4), true, false,
       L"a&b", {L"'tlrbatch2.exe'", L"command interpreter", check}, 1},
      {L"typed words for a shortcut, here to a batch file", L"tlrlink.exe", L"", link, true, false, L"a&b",
       {L"'tlrlink.exe'", L"command interpreter", L"shortcut", check}, 1},
      // A target that is a command's launcher would start launchers over and over: its own
      // (as written, or spelled otherwise), or another that leads back to itself.
      {L"its target is its own launcher", L"tlrself.exe", L"", MachineFolder() + L"\\tlrself.exe", true, false, L"",
       {L"'tlrself.exe'", L"launcher of a command", check}, 1},
      {L"its target is its own launcher, spelled otherwise", L"tlrself2.exe", L"",
       MachineFolder() + L"\\..\\COMMANDS\\TLRSELF2.EXE.", true, false, L"x", {L"'tlrself2.exe'", L"launcher of a command"}, 1},
      {L"its target is the launcher of a command that starts itself", L"tlrchain.exe", L"",
       MachineFolder() + L"\\tlrself.exe", true, false, L"", {L"'tlrchain.exe'", L"launcher of a command"}, 1},
      // The run time reads 'x --evil' inside ""...""'s quotes as two words.
      {L"arguments whose quotes programs read in two ways", L"tlrquotes.exe", L"", g_probe, true, false,
       L"\"x --evil\"", {L"'tlrquotes.exe'", L"read in two ways", L"--title"}, 1, L"--title \"My \"\"best\"\" %1\""},
      // Spellings the file system reads as the batch file itself.
      {L"a batch file with \\. after it", L"tlrbatch3.exe", L"", bat + L"\\.", true, false, L"a&b",
       {L"'tlrbatch3.exe'", L"command interpreter", check}, 1},
      {L"a batch file with \\x\\.. after it", L"tlrbatch4.exe", L"", bat + L"\\x\\..", true, false, L"a&b",
       {L"'tlrbatch4.exe'", L"command interpreter", check}, 1},
  };
  const std::wstring probeFolder = g_probe.substr(0, g_probe.rfind(L'\\'));
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW(probeFolder.c_str()));
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.what));
    const Alias& a = Make(c.key);
    a.Define(c.target, c.args, c.names.empty() ? nullptr : &c.names);
    if (!c.keyToo || c.inUserScope) DeleteKey(HKEY_LOCAL_MACHINE, a.Path(), KEY_WOW64_64KEY);
    if (c.inUserScope) {
      ASSERT_EQ(SetText(HKEY_CURRENT_USER, a.Path(), L"", a.copy), 0);
      ASSERT_EQ(SetText(HKEY_CURRENT_USER, a.Path(), L"TelmoraTarget", c.target), 0);
    }
    DWORD status = 0;
    const Box box = RunToBox(QuoteArg(a.copy) + L" " + c.typed, &status);
    DeleteKey(HKEY_CURRENT_USER, a.Path());
    ASSERT_TRUE(box.shown) << "no error box (status " << status << ")";
    EXPECT_EQ(box.title, L"Telmora");
    for (const auto& s : c.says) EXPECT_NE(box.text.find(s), std::wstring::npos) << Narrow(s) << " not in: " << Narrow(box.text);
    EXPECT_EQ(status, c.status);
    EXPECT_FALSE(ReadRecord().ran) << "the probe was started";
    EXPECT_EQ(box.processes, 1u) << "the launcher started something";
  }
  SetCurrentDirectoryW(before);
  EXPECT_EQ(GetFileAttributesW(batMark.c_str()), INVALID_FILE_ATTRIBUTES) << "the batch file ran";
  DeleteFileW(bat.c_str());
  DeleteFileW(link.c_str());
}

// A launcher outside the commands folders acts for no key, even one that names it.
TEST_F(Launcher, ACopyElsewhereActsForNoKey) {
  const std::wstring stray = TempFolder() + L"\\tlrstray.exe";
  ASSERT_TRUE(CopyFileW(g_run.c_str(), stray.c_str(), FALSE));
  const std::wstring path = kAppPaths + L"tlrstray.exe";
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, path, L"", stray, REG_SZ, KEY_WOW64_64KEY), 0);
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, path, L"TelmoraTarget", g_probe, REG_SZ, KEY_WOW64_64KEY), 0);
  DWORD status = 0;
  const Box box = RunToBox(QuoteArg(stray), &status);
  DeleteKey(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY);
  DeleteFileW(stray.c_str());
  ASSERT_TRUE(box.shown);
  EXPECT_NE(box.text.find(L"not in a commands folder"), std::wstring::npos) << Narrow(box.text);
  EXPECT_EQ(status, 1u);
  EXPECT_FALSE(ReadRecord().ran);
}

// A user copy reads HKCU only: a machine key of the same name changes nothing.
TEST_F(Launcher, AUserCopyReadsTheUsersKeyOnly) {
  const Alias& a = Make(L"tlruser.exe", false);
  a.Define(g_probe, L"from-user %1");
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, a.Path(), L"", a.copy, REG_SZ, KEY_WOW64_64KEY), 0);
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, a.Path(), L"TelmoraTarget", g_probe, REG_SZ, KEY_WOW64_64KEY), 0);
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, a.Path(), L"TelmoraArguments", L"from-machine %1", REG_SZ, KEY_WOW64_64KEY), 0);
  DeleteFileW(ProbeRecordFile().c_str());
  const long status = testing_support::RunCaptured(QuoteArg(a.copy) + L" \"a word\"", {L"", 60000}).exit;
  const Record r = ReadRecord();
  ASSERT_TRUE(r.ran) << "status " << status;
  EXPECT_EQ(r.words, (std::vector<std::wstring>{L"from-user", L"a word"}));
  EXPECT_EQ(status, long(kProbeStatus));

  DeleteKey(HKEY_CURRENT_USER, a.Path());
  DWORD code = 0;
  const Box box = RunToBox(QuoteArg(a.copy) + L" x", &code);
  DeleteKey(HKEY_LOCAL_MACHINE, a.Path(), KEY_WOW64_64KEY);
  ASSERT_TRUE(box.shown);
  EXPECT_NE(box.text.find(L"HKEY_CURRENT_USER"), std::wstring::npos) << Narrow(box.text);
  EXPECT_EQ(code, 1u);
  EXPECT_FALSE(ReadRecord().ran);
}

}  // namespace

// --run=PATH and --probe=PATH: the built programs (host paths are taken as Wine's Z:).
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto path = [&](std::size_t at) { return Widen(testing_support::DosPath(arg.substr(at)), CP_UTF8); };
    if (arg.rfind("--run=", 0) == 0) g_run = path(6);
    else if (arg.rfind("--probe=", 0) == 0) g_probe = path(8);
    else {
      std::fprintf(stderr, "usage: launcher_test [gtest options] --run=PATH --probe=PATH\n");
      return 2;
    }
  }
  if (g_run.empty() || g_probe.empty()) {
    std::fprintf(stderr, "usage: launcher_test [gtest options] --run=PATH --probe=PATH\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
