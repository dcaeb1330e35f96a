// Alias commands through the real telmora-cli.exe (with the real telmora-run.exe beside it):
// define, list, show, remove, check and --fix with undo, import's copies and its rollback, and
// the machine folder's security. Registry and files are checked with raw calls; commands are
// run as the shell runs them (Wine's start, which reads HKLM only) or, for user copies, directly.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "cli_runner.h"
#include "json_check.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/raw_registry.h"
#include "tests/support/text.h"
#include "tests/support/wait.h"

using cli_test::Cli;
using cli_test::Result;

namespace {

enum class Scope { Machine, User };

std::wstring g_run, g_probe;  // the built launcher and the probe target

std::string U8(const std::wstring& w) { return testing_support::Narrow(w); }

const std::wstring& Prefix() {
  static const std::wstring p = L"tal" + std::to_wstring(GetCurrentProcessId()) + L"-";
  return p;
}

const std::wstring kList = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
HKEY RootFor(Scope s) { return s == Scope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
const wchar_t* Flag(Scope s) { return s == Scope::User ? L"--user" : L"--machine"; }
std::wstring KeyPath(const std::wstring& key) { return kList + L"\\" + key; }

std::wstring Known(int csidl) {
  wchar_t path[MAX_PATH];
  return SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK ? path : L"";
}
std::wstring Parent(Scope s) { return Known(s == Scope::User ? CSIDL_LOCAL_APPDATA : CSIDL_COMMON_APPDATA) + L"\\Telmora"; }
std::wstring Folder(Scope s) { return Parent(s) + L"\\commands"; }
std::wstring CopyOf(Scope s, const std::wstring& key) {
  const bool exe = key.size() >= 4 && _wcsicmp(key.c_str() + key.size() - 4, L".exe") == 0;
  return Folder(s) + L"\\" + key + (exe ? L"" : L".exe");
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
std::string Bytes(const std::wstring& path) { return testing_support::ReadFileBytes(path); }
bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  const bool ok = WriteFile(f, bytes.data(), DWORD(bytes.size()), &wrote, nullptr) && wrote == bytes.size();
  CloseHandle(f);
  return ok;
}

testing_support::RawValue Value(Scope s, const std::wstring& key, const wchar_t* name = L"") {
  return testing_support::QueryRaw(RootFor(s), KeyPath(key), name);
}
std::string Sz(const std::wstring& text) { return testing_support::Le16(text); }
bool KeyExists(Scope s, const std::wstring& key) { return testing_support::KeyExists(RootFor(s), KeyPath(key)); }

Result CliIn(Scope s, std::vector<std::wstring> args) {
  args.push_back(Flag(s));
  return Cli(args);
}

void DeleteTree(HKEY root, const std::wstring& path) {
  for (const auto& child : testing_support::SubkeysRaw(root, path)) DeleteTree(root, path + L"\\" + child);
  RegDeleteKeyW(root, path.c_str());
}

// Our keys and copies, gone.
void RemoveOwn() {
  for (Scope s : {Scope::Machine, Scope::User}) {
    for (const auto& name : testing_support::SubkeysRaw(RootFor(s), kList))
      if (_wcsnicmp(name.c_str(), Prefix().c_str(), Prefix().size()) == 0) DeleteTree(RootFor(s), KeyPath(name));
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((Folder(s) + L"\\" + Prefix() + L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) continue;
    do DeleteFileW((Folder(s) + L"\\" + found.cFileName).c_str());
    while (FindNextFileW(find, &found));
    FindClose(find);
  }
}

std::vector<std::string> Lines(const std::string& out, const std::string& containing) {
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < out.size();) {
    std::size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(pos, end - pos);
    if (line.find(containing) != std::string::npos) lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

std::wstring TempDir() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + L"telmora-alias-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

struct AliasTest : ::testing::Test {
  void SetUp() override { RemoveOwn(); }
  void TearDown() override { RemoveOwn(); }
};

struct AliasScope : AliasTest, ::testing::WithParamInterface<Scope> {
  Scope scope() const { return GetParam(); }
};

std::string ScopeName(const ::testing::TestParamInfo<Scope>& info) {
  return info.param == Scope::User ? "User" : "Machine";
}

// ---------------------------------------------------------------------------------------

TEST_P(AliasScope, DefineListShowCheckFixAndRemoveOverPlainAndAliasCommands) {
  const Scope s = scope();
  const std::wstring p = Prefix(), dir = TempDir(), doc = dir + L"\\notes.txt";
  ASSERT_TRUE(WriteBytes(doc, "notes"));
  const std::string launcher = Bytes(g_run);
  ASSERT_FALSE(launcher.empty());
  struct Case {
    std::wstring name, key, target;
    std::vector<std::wstring> extra;  // --args and its template
    bool alias;
    const wchar_t* arguments;  // TelmoraArguments, or none
  } cases[] = {
      {p + L"plain", p + L"plain.EXE", L"C:\\windows\\notepad.exe", {}, false, nullptr},
      {p + L"url", p + L"url.EXE", L"https://www.example.com/search?q=%*", {}, true, nullptr},
      {p + L"dir", p + L"dir.EXE", L"C:\\windows", {}, true, nullptr},
      {p + L"doc", p + L"doc.EXE", doc, {}, true, nullptr},
      {p + L"args", p + L"args.EXE", g_probe, {L"--args=-a \"%1\" %%"}, true, L"-a \"%1\" %%"},
      {p + L"go.bat", p + L"go.bat", L"C:\\windows", {}, true, nullptr},
      {p + L"gone", p + L"gone.EXE", L"C:\\nowhere\\at all\\x.doc", {}, true, nullptr},
      {p + L"web", p + L"web.EXE", L"zz-nowhere:at/all", {}, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.name));
    std::vector<std::wstring> args = {L"define", c.name, c.target};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = CliIn(s, args);
    ASSERT_EQ(r.exit, 0u) << r.err;
    const std::wstring copy = CopyOf(s, c.key);
    EXPECT_EQ(Value(s, c.key).data, Sz(c.alias ? copy : c.target));
    EXPECT_EQ(Exists(copy), c.alias);
    if (!c.alias) {
      EXPECT_EQ(Value(s, c.key, L"TelmoraTarget").status, ERROR_FILE_NOT_FOUND);
      continue;
    }
    EXPECT_EQ(Bytes(copy), launcher) << "the copy is the launcher";
    const auto target = Value(s, c.key, L"TelmoraTarget");
    EXPECT_EQ(target.type, DWORD(REG_SZ));
    EXPECT_EQ(target.data, Sz(c.target));
    const auto arguments = Value(s, c.key, L"TelmoraArguments");
    if (c.arguments) EXPECT_EQ(arguments.data, Sz(c.arguments));
    else EXPECT_EQ(arguments.status, ERROR_FILE_NOT_FOUND);
  }

  // The text listing: name, path, Path value, target, template.
  Result r = CliIn(s, {L"list"});
  ASSERT_EQ(r.exit, 0u) << r.err;
  for (const Case& c : cases) {
    const auto lines = Lines(r.out, U8(c.key) + "\t");
    ASSERT_EQ(lines.size(), 1u) << U8(c.key) << "\n" << r.out;
    const std::string want = U8(c.key) + "\t" + U8(c.alias ? CopyOf(s, c.key) : c.target) + "\t\t" +
                             (c.alias ? U8(c.target) : "") + "\t" + (c.arguments ? U8(c.arguments) : "");
    EXPECT_EQ(lines[0], want);
  }
  // JSON: target and arguments, null for plain commands and for no template.
  r = CliIn(s, {L"list", L"--json"});
  ASSERT_EQ(r.exit, 0u) << r.err;
  json_check::Value listing;
  std::string error;
  ASSERT_TRUE(json_check::Read(r.out, listing, error)) << error;
  std::size_t seen = 0;
  for (const auto& item : listing.items) {
    const auto* name = item.Get(L"name");
    for (const Case& c : cases) {
      if (!name || name->text != c.key) continue;
      ++seen;
      const auto *path = item.Get(L"path"), *target = item.Get(L"target"), *arguments = item.Get(L"arguments");
      ASSERT_TRUE(path && target && arguments) << U8(c.key);
      EXPECT_EQ(path->text, c.alias ? CopyOf(s, c.key) : c.target);
      EXPECT_EQ(target->kind, c.alias ? json_check::Value::String : json_check::Value::Null) << U8(c.key);
      if (c.alias) {
        EXPECT_EQ(target->text, c.target);
      }
      EXPECT_EQ(arguments->kind, c.arguments ? json_check::Value::String : json_check::Value::Null) << U8(c.key);
      if (c.arguments) {
        EXPECT_EQ(arguments->text, c.arguments);
      }
    }
  }
  EXPECT_EQ(seen, std::size(cases));
  r = CliIn(s, {L"show", p + L"args"});
  EXPECT_EQ(r.exit, 0u);
  EXPECT_EQ(r.out, U8(p + L"args.EXE\t" + CopyOf(s, p + L"args.EXE") + L"\t\t" + g_probe + L"\t-a \"%1\" %%\n"));
  r = CliIn(s, {L"show", p + L"args", L"--json"});
  EXPECT_NE(r.out.find("\"target\":"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"arguments\":\"-a \\\"%1\\\" %%\""), std::string::npos) << r.out;

  // check: the one target that is gone; a URL is never judged, nor is a copy that is the launcher.
  r = CliIn(s, {L"check"});
  EXPECT_EQ(Lines(r.out, U8(p)), (std::vector<std::string>{
                                     "target-missing\t" + U8(p + L"gone.EXE\t" + CopyOf(s, p + L"gone.EXE")) +
                                         "\t\t" + U8(cases[6].target) + "\t"}))
      << r.out;

  // Each way a copy goes wrong, and a target that goes.
  ASSERT_TRUE(DeleteFileW(CopyOf(s, p + L"url.EXE").c_str()));
  ASSERT_TRUE(WriteBytes(CopyOf(s, p + L"dir.EXE"), launcher + "older"));  // ours, but not the same
  ASSERT_TRUE(WriteBytes(CopyOf(s, p + L"args.EXE"), Bytes(g_probe)));    // not the launcher at all
  ASSERT_TRUE(DeleteFileW(doc.c_str()));
  ASSERT_TRUE(WriteBytes(Folder(s) + L"\\" + p + L"left-over.exe", launcher));  // no command uses it
  r = CliIn(s, {L"check", L"--json"});
  EXPECT_EQ(r.exit, 1u);
  json_check::Value found;
  ASSERT_TRUE(json_check::Read(r.out, found, error)) << error;
  std::vector<std::string> kinds;
  for (const auto& item : found.items)
    if (item.Get(L"name")->text.rfind(p, 0) == 0) kinds.push_back(U8(item.Get(L"name")->text) + " " + U8(item.Get(L"problem")->text));
  EXPECT_EQ(kinds, (std::vector<std::string>{U8(p) + "args.EXE launcher-missing", U8(p) + "dir.EXE launcher-stale",
                                             U8(p) + "doc.EXE target-missing", U8(p) + "gone.EXE target-missing",
                                             U8(p) + "url.EXE launcher-missing"}))
      << r.out;

  // --dry-run changes nothing.
  r = CliIn(s, {L"check", L"--fix", L"--dry-run"});
  EXPECT_EQ(r.exit, 1u) << r.err;  // it would change something
  EXPECT_FALSE(Exists(CopyOf(s, p + L"url.EXE")));
  EXPECT_TRUE(KeyExists(s, p + L"doc.EXE"));
  EXPECT_TRUE(Exists(Folder(s) + L"\\" + p + L"left-over.exe"));

  const std::wstring undo = dir + L"\\undo.reg";
  r = CliIn(s, {L"check", L"--fix", L"--backup", undo});
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(Lines(r.out, U8(p)).size(), 5u) << r.out;
  for (const wchar_t* key : {L"url.EXE", L"dir.EXE", L"args.EXE"})
    EXPECT_EQ(Bytes(CopyOf(s, p + key)), launcher) << U8(key) << " made again";
  for (const wchar_t* key : {L"doc.EXE", L"gone.EXE"}) {
    EXPECT_FALSE(KeyExists(s, p + key)) << U8(key) << " is removed";
    EXPECT_FALSE(Exists(CopyOf(s, p + key))) << U8(key) << "'s copy is deleted";
  }
  EXPECT_FALSE(Exists(Folder(s) + L"\\" + p + L"left-over.exe")) << "an unused copy is deleted";
  EXPECT_NE(r.err.find("left-over.exe"), std::string::npos) << r.err;
  r = CliIn(s, {L"check"});
  EXPECT_TRUE(Lines(r.out, U8(p)).empty()) << r.out;

  // The undo file brings the removed commands back, and import makes their copies.
  r = Cli({L"import", undo, L"--quiet"});
  ASSERT_EQ(r.exit, 0u) << r.err;
  for (const wchar_t* key : {L"doc.EXE", L"gone.EXE"}) {
    EXPECT_EQ(Value(s, p + key).data, Sz(CopyOf(s, p + key)));
    EXPECT_EQ(Bytes(CopyOf(s, p + key)), launcher) << U8(key);
  }

  // Defined again the other way: plain loses the launcher values and the copy, and back.
  r = CliIn(s, {L"define", p + L"dir", L"C:\\windows\\notepad.exe"});
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(Value(s, p + L"dir.EXE").data, Sz(L"C:\\windows\\notepad.exe"));
  EXPECT_EQ(Value(s, p + L"dir.EXE", L"TelmoraTarget").status, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(Exists(CopyOf(s, p + L"dir.EXE")));
  r = CliIn(s, {L"define", p + L"plain", L"C:\\windows\\notepad.exe", L"--args", L"%*"});
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(Value(s, p + L"plain.EXE").data, Sz(CopyOf(s, p + L"plain.EXE")));
  EXPECT_EQ(Value(s, p + L"plain.EXE", L"TelmoraArguments").data, Sz(L"%*"));
  // A template goes when the command is defined again without one.
  r = CliIn(s, {L"define", p + L"args", g_probe, L"--args=-b"});
  EXPECT_EQ(Value(s, p + L"args.EXE", L"TelmoraArguments").data, Sz(L"-b"));
  r = CliIn(s, {L"define", p + L"args", L"C:\\windows"});
  EXPECT_EQ(Value(s, p + L"args.EXE", L"TelmoraArguments").status, ERROR_FILE_NOT_FOUND);

  // remove takes the copy with the key; plain commands keep working as before.
  for (const wchar_t* name : {L"url", L"go.bat", L"dir"}) {
    r = CliIn(s, {L"remove", p + name});
    EXPECT_EQ(r.exit, 0u) << r.err;
  }
  EXPECT_FALSE(KeyExists(s, p + L"url.EXE"));
  EXPECT_FALSE(Exists(CopyOf(s, p + L"url.EXE")));
  EXPECT_FALSE(Exists(CopyOf(s, p + L"go.bat")));
  // --backup removes the copy too.
  r = CliIn(s, {L"remove", p + L"web", L"--backup", undo});
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_FALSE(Exists(CopyOf(s, p + L"web.EXE")));
  DeleteFileW(undo.c_str());
  RemoveDirectoryW(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(BothScopes, AliasScope, ::testing::Values(Scope::Machine, Scope::User), ScopeName);

// A key name that no file can have cannot be an alias command: status 2, nothing written. As
// a plain program it is still defined as ever.
TEST_F(AliasTest, NamesNoFileCanHaveAreRefused) {
  const std::wstring p = Prefix();
  for (const std::wstring& name : {std::wstring(L"con"), std::wstring(L"NUL.txt"), std::wstring(L"lpt1"),
                                  std::wstring(L"Com9"), p + L"a<b", p + L"a|b", p + L"a?b", p + L"a*b",
                                  p + L"a\"b", p + L"a:b", p + L"a/b", p + L"x.ab.", p + L"x.ab "}) {
    SCOPED_TRACE(U8(name));
    const Result r = Cli({L"define", name, L"C:\\windows", L"--user"});
    EXPECT_EQ(r.exit, 2u) << r.err;
    EXPECT_NE(r.err.find("cannot be a file"), std::string::npos) << r.err;
    const std::wstring key = name.size() >= 4 && name[name.size() - 4] == L'.' ? name : name + L".EXE";
    EXPECT_FALSE(KeyExists(Scope::User, key)) << U8(key) << " was written";
    // Looked for in the folder's listing: a device name "exists" anywhere.
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((Folder(Scope::User) + L"\\*").c_str(), &found);
    for (bool more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileW(find, &found))
      EXPECT_NE(_wcsicmp(found.cFileName, CopyOf(Scope::User, key).substr(Folder(Scope::User).size() + 1).c_str()), 0);
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
  }
  const Result r = Cli({L"define", p + L"a:b", L"C:\\windows\\notepad.exe", L"--user"});
  EXPECT_EQ(r.exit, 0u) << r.err;
}

// go.bat and go.bat.exe would share the copy go.bat.exe: whichever comes second is refused
// (status 2) with nothing written, and the first keeps its copy.
TEST_F(AliasTest, TwoNamesThatWouldShareOneCopyAreRefused) {
  const std::wstring p = Prefix();
  for (const auto& [first, second] : {std::pair{p + L"go.bat", p + L"go.bat.exe"}, std::pair{p + L"run.bat.exe", p + L"run.bat"}}) {
    SCOPED_TRACE(U8(first));
    ASSERT_EQ(CliIn(Scope::User, {L"define", first, L"C:\\windows"}).exit, 0u);
    const std::wstring copy = CopyOf(Scope::User, first);
    ASSERT_TRUE(Exists(copy));
    const Result r = CliIn(Scope::User, {L"define", second, L"C:\\windows\\system32"});
    EXPECT_EQ(r.exit, 2u) << r.err;
    EXPECT_NE(r.err.find("is already the copy of the command '" + U8(first) + "'"), std::string::npos) << r.err;
    EXPECT_FALSE(KeyExists(Scope::User, second));
    EXPECT_EQ(Value(Scope::User, first, L"TelmoraTarget").data, Sz(L"C:\\windows"));
    EXPECT_EQ(Value(Scope::User, first).data, Sz(copy));
    // import alike: against the registry's command, and two of the file's own.
    const std::wstring dir = TempDir(), file = dir + L"\\share.reg";
    const std::string u = "HKEY_CURRENT_USER\\" + U8(kList) + "\\";
    for (const std::string& body :
         {"[" + u + U8(second) + "]\r\n\"TelmoraTarget\"=\"C:\\\\windows\"\r\n\r\n",
          "[" + u + U8(p) + "two.bat]\r\n\"TelmoraTarget\"=\"C:\\\\windows\"\r\n\r\n[" + u + U8(p) +
              "two.bat.exe]\r\n\"TelmoraTarget\"=\"C:\\\\windows\"\r\n\r\n"}) {
      const std::wstring text = L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n" + testing_support::Widen(body, CP_UTF8);
      ASSERT_TRUE(WriteBytes(file, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2)));
      const Result imported = Cli({L"import", file});
      EXPECT_NE(imported.exit, 0u) << imported.err;
      EXPECT_NE(imported.err.find("would share its launcher copy"), std::string::npos) << imported.err;
      EXPECT_FALSE(KeyExists(Scope::User, second));
      EXPECT_FALSE(KeyExists(Scope::User, p + L"two.bat"));
      EXPECT_FALSE(Exists(CopyOf(Scope::User, p + L"two.bat")));
    }
    DeleteFileW(file.c_str());
    RemoveDirectoryW(dir.c_str());
    // As a plain program it needs no copy, and is defined as ever.
    EXPECT_EQ(CliIn(Scope::User, {L"define", second, L"C:\\windows\\notepad.exe"}).exit, 0u);
    EXPECT_TRUE(Exists(copy));
  }
}

// The launcher starts only a fully qualified target, so define resolves a relative one where
// it runs: a path against its current folder, a bare name there or else along PATH (with .exe
// when it has none). One found nowhere is refused (status 2) and nothing is written.
TEST_F(AliasTest, RelativeTargetsAreResolvedWhenDefinedOrRefused) {
  const std::wstring p = Prefix(), dir = TempDir();
  CreateDirectoryW((dir + L"\\sub").c_str(), nullptr);
  ASSERT_TRUE(WriteBytes(dir + L"\\notes.txt", "notes"));
  ASSERT_TRUE(WriteBytes(dir + L"\\sub\\plan.txt", "plan"));
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.c_str()));
  const struct {
    std::wstring target;
    std::vector<std::wstring> extra;
    std::wstring stored;  // empty: refused
  } cases[] = {
      {L"notes.txt", {}, dir + L"\\notes.txt"},
      {L"sub\\plan.txt", {}, dir + L"\\sub\\plan.txt"},
      {L".\\sub", {}, dir + L"\\sub"},
      {L"notepad", {L"--args", L"%*"}, std::wstring(system) + L"\\notepad.exe"},
      {L"nothing-anywhere.txt", {}, L""},
      {L"sub\\nothing.txt", {}, L""},
      {L"nothing-anywhere", {L"--args", L"%*"}, L""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.target));
    const std::wstring name = p + L"rel" + std::to_wstring(n++);
    std::vector<std::wstring> args = {L"define", name, c.target};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = CliIn(Scope::User, args);
    if (c.stored.empty()) {
      EXPECT_EQ(r.exit, 2u) << r.err;
      EXPECT_NE(r.err.find("not a full path"), std::string::npos) << r.err;
      EXPECT_FALSE(KeyExists(Scope::User, name + L".EXE"));
      EXPECT_FALSE(Exists(CopyOf(Scope::User, name + L".EXE")));
      continue;
    }
    EXPECT_EQ(r.exit, 0u) << r.err;
    const auto stored = Value(Scope::User, name + L".EXE", L"TelmoraTarget");
    std::wstring text(reinterpret_cast<const wchar_t*>(stored.data.data()), stored.data.size() / 2);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    EXPECT_EQ(_wcsicmp(text.c_str(), c.stored.c_str()), 0) << U8(text);
  }
  SetCurrentDirectoryW(before);
  DeleteFileW((dir + L"\\sub\\plan.txt").c_str());
  RemoveDirectoryW((dir + L"\\sub").c_str());
  DeleteFileW((dir + L"\\notes.txt").c_str());
  RemoveDirectoryW(dir.c_str());
}

// What the probe recorded: its command line's words, one a line, after its command line and folder.
std::vector<std::string> ProbeWords(const std::wstring& record) {
  const std::string text = Bytes(record);
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end - pos));
    pos = end == std::string::npos ? text.size() : end + 1;
  }
  return lines.size() > 2 ? std::vector<std::string>(lines.begin() + 2, lines.end()) : std::vector<std::string>{};
}

// Exported, then into a machine that has neither the keys nor the copies: import makes the
// copies, and the commands run.
TEST_F(AliasTest, ExportThenImportOnAnEmptyMachineMakesTheCopiesAndTheCommandsRun) {
  const std::wstring p = Prefix(), dir = TempDir(), file = dir + L"\\all.reg", record = dir + L"\\probe.txt";
  for (Scope s : {Scope::Machine, Scope::User}) {
    ASSERT_EQ(CliIn(s, {L"define", p + L"run", g_probe, L"--args", L"fixed %2 %1"}).exit, 0u);
    ASSERT_EQ(CliIn(s, {L"define", p + L"plain", L"C:\\windows\\notepad.exe"}).exit, 0u);
  }
  Result r = Cli({L"export", file, L"--all"});
  ASSERT_EQ(r.exit, 0u) << r.err;
  RemoveOwn();  // a machine without them
  for (Scope s : {Scope::Machine, Scope::User}) ASSERT_FALSE(Exists(CopyOf(s, p + L"run.EXE")));
  r = Cli({L"import", file});
  ASSERT_EQ(r.exit, 0u) << r.err;
  const std::string launcher = Bytes(g_run);
  for (Scope s : {Scope::Machine, Scope::User}) {
    EXPECT_EQ(Bytes(CopyOf(s, p + L"run.EXE")), launcher);
    EXPECT_EQ(Value(s, p + L"run.EXE").data, Sz(CopyOf(s, p + L"run.EXE")));
    EXPECT_FALSE(Exists(CopyOf(s, p + L"plain.EXE")));
  }
  SetEnvironmentVariableW(L"TELMORA_PROBE_OUT", record.c_str());
  SetEnvironmentVariableW(L"TELMORA_PROBE_STATUS", L"42");
  // Machine scope as the shell finds it; the user's copy run as the user's shell would.
  DeleteFileW(record.c_str());
  r = cli_test::RunCommandLine(L"start.exe /wait " + p + L"run one \"two words\"");
  EXPECT_EQ(r.exit, 42u) << r.err;
  EXPECT_EQ(ProbeWords(record), (std::vector<std::string>{"fixed", "two words", "one"}));
  DeleteFileW(record.c_str());
  r = cli_test::RunCommandLine(cli_test::QuoteArg(CopyOf(Scope::User, p + L"run.EXE")) + L" a b");
  EXPECT_EQ(r.exit, 42u) << r.err;
  EXPECT_EQ(ProbeWords(record), (std::vector<std::string>{"fixed", "b", "a"}));
  SetEnvironmentVariableW(L"TELMORA_PROBE_OUT", nullptr);
  SetEnvironmentVariableW(L"TELMORA_PROBE_STATUS", nullptr);
  DeleteFileW(record.c_str());
  DeleteFileW(file.c_str());
  RemoveDirectoryW(dir.c_str());
}

// A command key made volatile refuses a subkey after every check has passed: the import puts
// the keys back, and takes away the copies it made (an existing alias command keeps its own).
TEST_F(AliasTest, LateRefusalRollsBackTheKeysAndTheCopiesTheImportMade) {
  const std::wstring p = Prefix(), dir = TempDir(), file = dir + L"\\late.reg";
  ASSERT_EQ(CliIn(Scope::Machine, {L"define", p + L"kept", L"C:\\windows"}).exit, 0u);
  HKEY vol;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyPath(p + L"vol.exe").c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &vol, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(vol);
  const std::string m = "HKEY_LOCAL_MACHINE\\" + U8(kList) + "\\", u = "HKEY_CURRENT_USER\\" + U8(kList) + "\\";
  std::string body;
  for (const std::string& root : {m, u})
    body += "[" + root + U8(p) + "new1.exe]\r\n@=\"x\"\r\n\"TelmoraTarget\"=\"C:\\\\windows\"\r\n\r\n";
  body += "[" + m + U8(p) + "kept.EXE]\r\n\"TelmoraArguments\"=\"%*\"\r\n\r\n";
  body += "[" + m + U8(p) + "vol.exe\\sub]\r\n\"v\"=\"x\"\r\n\r\n";
  body += "[" + m + U8(p) + "new2.exe]\r\n\"TelmoraTarget\"=\"https://example.com/\"\r\n\r\n";
  std::wstring text = L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n" + testing_support::Widen(body, CP_UTF8);
  ASSERT_TRUE(WriteBytes(file, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2)));
  const std::string keptCopy = Bytes(CopyOf(Scope::Machine, p + L"kept.EXE"));
  const Result r = Cli({L"import", file});
  EXPECT_EQ(r.exit, 3u) << r.err;
  EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
  for (Scope s : {Scope::Machine, Scope::User}) {
    EXPECT_FALSE(KeyExists(s, p + L"new1.exe"));
    EXPECT_FALSE(Exists(CopyOf(s, p + L"new1.exe"))) << "the import's copy stays";
  }
  EXPECT_FALSE(Exists(CopyOf(Scope::Machine, p + L"new2.exe")));
  EXPECT_EQ(Value(Scope::Machine, p + L"kept.EXE", L"TelmoraArguments").status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Bytes(CopyOf(Scope::Machine, p + L"kept.EXE")), keptCopy) << "a copy it did not make stays";
  DeleteFileW(file.c_str());
  RemoveDirectoryW(dir.c_str());
}

// The machine folder, moved aside for the test and put back afterwards.
struct MachineFolder : AliasTest {
  void SetUp() override {
    AliasTest::SetUp();
    saved = Parent(Scope::Machine) + L".saved-" + std::to_wstring(GetCurrentProcessId());
    moved = Exists(Parent(Scope::Machine)) && MoveFileW(Parent(Scope::Machine).c_str(), saved.c_str());
  }
  void TearDown() override {
    AliasTest::TearDown();
    Wipe(Parent(Scope::Machine));
    if (moved) MoveFileW(saved.c_str(), Parent(Scope::Machine).c_str());
  }
  static void Wipe(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Wipe(path + L"\\" + name);
        else DeleteFileW((path + L"\\" + name).c_str());
      } while (FindNextFileW(find, &found));
      FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
  }
  static LONG SetDacl(const std::wstring& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) return LONG(GetLastError());
    const BOOL ok = SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, sd);
    LocalFree(sd);
    return ok ? ERROR_SUCCESS : LONG(GetLastError());
  }
  // Whether the DACL lets Everyone write (as Wine reads back a world-write bit).
  static bool OthersMayWrite(const std::wstring& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &sd) != ERROR_SUCCESS)
      return false;
    bool writes = !dacl;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
      ACCESS_ALLOWED_ACE* ace = nullptr;
      if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
          IsWellKnownSid(PSID(&ace->SidStart), WinWorldSid) && (ace->Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA)))
        writes = true;
    }
    LocalFree(sd);
    return writes;
  }
  std::wstring saved;
  bool moved = false;
};

// Made by define: its DACL read back lets no one write but SYSTEM, the Administrators and its
// owner (the administrator who made it), and gives Everyone nothing.
TEST_F(MachineFolder, ANewFolderReadsBackWithTheProtectedDacl) {
  ASSERT_FALSE(Exists(Parent(Scope::Machine)));
  const Result r = Cli({L"define", Prefix() + L"x", L"C:\\windows"});
  ASSERT_EQ(r.exit, 0u) << r.err;
  for (const std::wstring& folder : {Parent(Scope::Machine), Folder(Scope::Machine)}) {
    SCOPED_TRACE(U8(folder));
    PSECURITY_DESCRIPTOR sd = nullptr;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                    &owner, nullptr, &dacl, nullptr, &sd),
              DWORD(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr) << "no DACL: everyone may write";
    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE userBytes[256];
    DWORD size = sizeof userBytes;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, userBytes, size, &size));
    CloseHandle(token);
    const PSID me = reinterpret_cast<TOKEN_USER*>(userBytes)->User.Sid;
    EXPECT_TRUE(EqualSid(owner, me) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                IsWellKnownSid(owner, WinLocalSystemSid));
    bool systemFull = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      ACCESS_ALLOWED_ACE* ace = nullptr;
      ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
      if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
      const PSID sid = PSID(&ace->SidStart);
      EXPECT_FALSE(IsWellKnownSid(sid, WinWorldSid)) << "Everyone is granted " << std::hex << ace->Mask;
      if (IsWellKnownSid(sid, WinLocalSystemSid) && (ace->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS) systemFull = true;
      const bool trusted = IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
                           EqualSid(sid, owner);
      if (!trusted) {
        EXPECT_EQ(ace->Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC), 0u) << std::hex << ace->Mask;
      }
    }
    EXPECT_TRUE(systemFull);
    LocalFree(sd);
  }
}

// A folder that exists and lets others write (Everyone: Wine keeps it as the world-write
// bit) is refused by define and import alike, with nothing written; the folder itself a
// file is refused too.
TEST_F(MachineFolder, AnExistingFolderOthersCanWriteIsRefusedWithNothingWritten) {
  const std::wstring p = Prefix(), dir = TempDir(), file = dir + L"\\one.reg";
  ASSERT_TRUE(CreateDirectoryW(Parent(Scope::Machine).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(Folder(Scope::Machine).c_str(), nullptr));
  for (const std::wstring& open : {Folder(Scope::Machine), Parent(Scope::Machine)}) {
    SCOPED_TRACE(U8(open));
    ASSERT_EQ(SetDacl(open, L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;WD)"), ERROR_SUCCESS);
    Result r = Cli({L"define", p + L"planted", L"C:\\windows"});
    EXPECT_EQ(r.exit, 3u) << r.err;
    EXPECT_NE(r.err.find("planted"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(U8(open)), std::string::npos) << r.err;
    EXPECT_FALSE(KeyExists(Scope::Machine, p + L"planted.EXE"));
    EXPECT_FALSE(Exists(CopyOf(Scope::Machine, p + L"planted.EXE")));
    const std::wstring text = L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" + kList + L"\\" + p +
                              L"planted.exe]\r\n\"TelmoraTarget\"=\"C:\\\\windows\"\r\n\r\n";
    ASSERT_TRUE(WriteBytes(file, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2)));
    r = Cli({L"import", file});
    EXPECT_EQ(r.exit, 3u) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_FALSE(KeyExists(Scope::Machine, p + L"planted.exe"));
    // A plain program never needs the folder.
    EXPECT_EQ(Cli({L"define", p + L"plain", L"C:\\windows\\notepad.exe"}).exit, 0u);
    ASSERT_EQ(SetDacl(open, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"), ERROR_SUCCESS);
  }
  // Fixed by hand: accepted.
  EXPECT_EQ(Cli({L"define", p + L"planted", L"C:\\windows"}).exit, 0u);
  DeleteFileW(file.c_str());
  RemoveDirectoryW(dir.c_str());
}

// A machine folder opened to others after the copies were made (or replaced by a link) is no
// longer trusted with an administrator's deletions: remove takes the command, leaves the copy
// and says so.
TEST_F(MachineFolder, ACopyInAFolderOthersCanWriteIsNotDeleted) {
  const std::wstring p = Prefix();
  ASSERT_EQ(Cli({L"define", p + L"kept", L"C:\\windows"}).exit, 0u);
  const std::wstring copy = CopyOf(Scope::Machine, p + L"kept.EXE");
  ASSERT_TRUE(Exists(copy));
  ASSERT_EQ(SetDacl(Folder(Scope::Machine), L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;WD)"), ERROR_SUCCESS);
  const Result r = Cli({L"remove", p + L"kept"});
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_FALSE(KeyExists(Scope::Machine, p + L"kept.EXE"));
  EXPECT_TRUE(Exists(copy)) << "deleted through a folder others can write";
  EXPECT_NE(r.err.find("could not be deleted"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("a program could have been planted there"), std::string::npos) << "the folder's fault unnamed: " << r.err;
  // Protected again: check --fix deletes the copy that no command uses.
  ASSERT_EQ(SetDacl(Folder(Scope::Machine), L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"),
            ERROR_SUCCESS);
  EXPECT_NE(Cli({L"check", L"--fix"}).exit, 3u);
  EXPECT_FALSE(Exists(copy));
}

// A machine copy that someone else may write (Everyone's write is Wine's world-write bit) is
// no copy of ours: check names it, and define makes it afresh instead of reusing it.
TEST_F(MachineFolder, AnExistingCopyOthersCanWriteIsNotReused) {
  const std::wstring p = Prefix();
  ASSERT_EQ(Cli({L"define", p + L"w", L"C:\\windows"}).exit, 0u);
  const std::wstring copy = CopyOf(Scope::Machine, p + L"w.EXE");
  ASSERT_EQ(SetDacl(copy, L"D:(A;;FA;;;SY)(A;;FA;;;WD)"), ERROR_SUCCESS);
  ASSERT_TRUE(OthersMayWrite(copy)) << "the fixture did not take";
  Result r = Cli({L"check"});
  EXPECT_EQ(Lines(r.out, U8(p)), (std::vector<std::string>{"launcher-missing\t" + U8(p + L"w.EXE\t" + copy) + "\t\tC:\\windows\t"}))
      << r.out;
  r = Cli({L"define", p + L"w", L"C:\\windows"});
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_FALSE(OthersMayWrite(copy)) << "the copy others may write was reused";
  EXPECT_EQ(Bytes(copy), Bytes(g_run));
  EXPECT_TRUE(Lines(Cli({L"check"}).out, U8(p)).empty());
}

// A Unix symbolic link in place of either level of the machine folder (Wine shows it as a
// plain folder, with the security of where it leads): define refuses, nothing is written
// through it, and remove deletes no copy through it.
TEST_F(MachineFolder, ALinkInPlaceOfAFolderIsRefused) {
  const std::wstring p = Prefix();
  for (const std::wstring& level : {Parent(Scope::Machine), Folder(Scope::Machine)}) {
    SCOPED_TRACE(U8(level));
    ASSERT_EQ(Cli({L"define", p + L"kept", L"C:\\windows"}).exit, 0u);
    const std::wstring real = level + L"-real";
    ASSERT_TRUE(MoveFileW(level.c_str(), real.c_str()));
    // Whatever happens below, the link goes and the folder comes back.
    struct Unlink {
      const std::wstring &level, &real;
      ~Unlink() {
        testing_support::RunUnix(L"/bin/rm", level);
        testing_support::WaitUntil([&] { return !Exists(level); }, 10000);
        MoveFileW(real.c_str(), level.c_str());
      }
    } unlink{level, real};
    ASSERT_TRUE(testing_support::RunUnix(L"/bin/ln", L"-s", real, level));
    // A Unix process gives Wine no end to wait for: its work shows on the disk.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return Exists(CopyOf(Scope::Machine, p + L"kept.EXE")); }, 10000))
        << "the link does not lead to the folder";
    Result r = Cli({L"define", p + L"planted", L"C:\\windows"});
    EXPECT_EQ(r.exit, 3u) << r.err;
    EXPECT_NE(r.err.find("leads elsewhere"), std::string::npos) << r.err;
    EXPECT_FALSE(KeyExists(Scope::Machine, p + L"planted.EXE"));
    EXPECT_FALSE(Exists(CopyOf(Scope::Machine, p + L"planted.EXE")));
    r = Cli({L"remove", p + L"kept"});
    EXPECT_EQ(r.exit, 0u) << r.err;
    EXPECT_NE(r.err.find("could not be deleted"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("leads elsewhere"), std::string::npos) << "the link unnamed: " << r.err;
    EXPECT_TRUE(Exists(CopyOf(Scope::Machine, p + L"kept.EXE"))) << "deleted through the link";
    DeleteFileW(CopyOf(Scope::Machine, p + L"kept.EXE").c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--cli=", 0) == 0) cli_test::ProgramPath() = cli_test::DosPath(a.substr(6));
    if (a.rfind("--run=", 0) == 0) g_run = cli_test::DosPath(a.substr(6));
    if (a.rfind("--probe=", 0) == 0) g_probe = cli_test::DosPath(a.substr(8));
  }
  if (cli_test::ProgramPath().empty() || g_run.empty() || g_probe.empty()) {
    std::fprintf(stderr, "alias_test: --cli=, --run= and --probe= are needed\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
