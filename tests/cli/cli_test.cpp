// telmora-cli end to end: the real executable run as a script runs it (wide command line,
// output to pipes), on the real App Paths keys of the test prefix, in both scopes. The
// registry is checked with raw calls that share no code with the store, the JSON with a
// strict reader of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "json_check.h"
#include "store/app_paths.h"
#include "tests/robust/hostile_values.h"
#include "tests/robust/robust_support.h"
#include "tests/scratch_key.h"

using cli_test::Cli;
using cli_test::Result;
using store::Scope;

namespace {

std::wstring& MarkPath() {
  static std::wstring path;
  return path;
}

std::string U8(const std::wstring& w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring W(const std::string& s) {
  std::wstring w(s.size(), L'\0');
  w.resize(std::size_t(MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), int(w.size()))));
  return w;
}

// Every name this run makes starts with it, so that leftovers can be told and removed.
const std::wstring& Prefix() {
  static const std::wstring p = L"tcli" + std::to_wstring(GetCurrentProcessId()) + L"-";
  return p;
}

HKEY RootFor(Scope s) { return s == Scope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
const wchar_t* ScopeFlag(Scope s) { return s == Scope::User ? L"--user" : L"--machine"; }
const wchar_t* ScopeWord(Scope s) { return s == Scope::User ? L"user" : L"machine"; }

std::wstring ItemPathW(const std::wstring& key) { return std::wstring(store::kListPath) + L"\\" + key; }

// Raw registry access, apart from the store.
struct Raw {
  LONG status = ERROR_FILE_NOT_FOUND;
  DWORD type = REG_NONE;
  std::string bytes;
};

Raw QueryW(HKEY root, const std::wstring& key, const wchar_t* value = L"") {
  Raw r;
  HKEY k;
  if ((r.status = RegOpenKeyExW(root, ItemPathW(key).c_str(), 0, KEY_READ, &k)) != ERROR_SUCCESS) return r;
  DWORD size = 0;
  r.status = RegQueryValueExW(k, value, nullptr, &r.type, nullptr, &size);
  if (r.status == ERROR_SUCCESS) {
    r.bytes.assign(size, '\0');
    r.status = RegQueryValueExW(k, value, nullptr, &r.type, reinterpret_cast<BYTE*>(r.bytes.data()), &size);
    r.bytes.resize(size);
  }
  RegCloseKey(k);
  return r;
}

// A REG_SZ as the W calls store it: UTF-16 and its NUL.
std::string Sz(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
}

bool ExistsW(HKEY root, const std::wstring& path) {
  HKEY k;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

LONG SetW(HKEY root, const std::wstring& path, const wchar_t* value, DWORD type, const std::string& bytes) {
  HKEY k;
  LONG s = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (s != ERROR_SUCCESS) return s;
  s = RegSetValueExW(k, value, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
  RegCloseKey(k);
  return s;
}

std::vector<std::wstring> SubkeysW(HKEY root, const std::wstring& path) {
  std::vector<std::wstring> names;
  HKEY k;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return names;
  wchar_t buf[512];
  for (DWORD i = 0;; ++i) {
    DWORD len = 512;
    if (RegEnumKeyExW(k, i, buf, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(buf, len);
  }
  RegCloseKey(k);
  return names;
}

bool StartsWithCaseBlind(const std::wstring& s, const std::wstring& p) {
  return s.size() >= p.size() &&
         CompareStringOrdinal(s.data(), int(p.size()), p.data(), int(p.size()), TRUE) == CSTR_EQUAL;
}

// Full access again, then the key with everything below it.
void ForceDelete(HKEY root, const std::wstring& path) {
  HKEY k;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
  RegCloseKey(k);
  testing_support::SetKeyDacl(root, U8(path), "D:(A;;KA;;;WD)");
  for (const auto& child : SubkeysW(root, path)) ForceDelete(root, path + L"\\" + child);
  RegDeleteKeyW(root, path.c_str());
}

void RemoveOwn(const std::vector<std::wstring>& extra = {}) {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const auto& name : SubkeysW(root, store::kListPath))
      if (StartsWithCaseBlind(name, Prefix())) ForceDelete(root, ItemPathW(name));
    for (const auto& name : extra) ForceDelete(root, ItemPathW(name));
  }
}

// Holds a key's DACL and puts it back when it goes.
class DaclGuard {
public:
  DaclGuard(HKEY root, std::wstring path) : root_(root), path_(std::move(path)) {
    HKEY k;
    if (RegOpenKeyExW(root_, path_.c_str(), 0, READ_CONTROL, &k) != ERROR_SUCCESS) return;
    DWORD size = 0;
    RegGetKeySecurity(k, DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<BYTE> sd(size);
    if (size && RegGetKeySecurity(k, DACL_SECURITY_INFORMATION, sd.data(), &size) == ERROR_SUCCESS) saved_ = std::move(sd);
    RegCloseKey(k);
  }
  ~DaclGuard() {
    HKEY k;
    if (saved_.empty() || RegOpenKeyExW(root_, path_.c_str(), 0, WRITE_DAC, &k) != ERROR_SUCCESS) return;
    RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, saved_.data());
    RegCloseKey(k);
  }
  DaclGuard(const DaclGuard&) = delete;
  DaclGuard& operator=(const DaclGuard&) = delete;
  bool Saved() const { return !saved_.empty(); }
  LONG Set(const char* sddl) { return testing_support::SetKeyDacl(root_, U8(path_), sddl); }

private:
  HKEY root_;
  std::wstring path_;
  std::vector<BYTE> saved_;
};

std::string SystemReason(DWORD status) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                 status, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = text ? text : L"";
  if (text) LocalFree(text);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ')) w.pop_back();
  return U8(w);
}

// A snapshot of a scope's App Paths key, every key and value raw.
robust::Snapshot Snap(Scope s) { return robust::RawSnapshot(RootFor(s), testing_support::ListPath()); }

// The JSON a listing printed; fails the test when it is not strictly valid.
json_check::Value ParseJson(const std::string& bytes) {
  json_check::Value v;
  std::string error;
  EXPECT_TRUE(json_check::Read(bytes, v, error)) << error << "\n" << bytes.substr(0, 300);
  EXPECT_EQ(v.kind, json_check::Value::Array);
  return v;
}

// The objects of a listing with one of the given names, in the order listed.
std::vector<const json_check::Value*> Objects(const json_check::Value& array, const std::wstring& namePrefix) {
  std::vector<const json_check::Value*> found;
  for (const auto& item : array.items) {
    EXPECT_EQ(item.kind, json_check::Value::Object);
    const auto* name = item.Get(L"name");
    if (name && name->kind == json_check::Value::String && StartsWithCaseBlind(name->text, namePrefix))
      found.push_back(&item);
  }
  return found;
}

// The members of one object as "key=value" for comparison: strings in UTF-8, null as null.
std::vector<std::string> Members(const json_check::Value& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.members)
    out.push_back(U8(key) + "=" + (value.kind == json_check::Value::Null ? std::string("null")
                                   : value.kind == json_check::Value::String ? "\"" + U8(value.text) + "\""
                                                                              : std::string("?")));
  return out;
}

// The lines of a text listing that start with a prefix (after the scope column, with --all).
std::vector<std::string> Lines(const std::string& out, const std::string& start) {
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < out.size();) {
    std::size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(pos, end - pos);
    if (line.rfind(start, 0) == 0) lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

bool ValidUtf8(const std::string& bytes) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), nullptr, 0) > 0 ||
         bytes.empty();
}

std::vector<std::wstring> With(std::vector<std::wstring> args, Scope s) {
  args.push_back(ScopeFlag(s));
  return args;
}

// Leaves no command of ours behind, whatever a test did.
struct CliTest : ::testing::Test {
  std::vector<std::wstring> extra;  // names of ours without the prefix
  void TearDown() override { RemoveOwn(extra); }
};

struct CliScope : CliTest, ::testing::WithParamInterface<Scope> {
  Scope scope() const { return GetParam(); }
  HKEY root() const { return RootFor(GetParam()); }
  Result Run(std::vector<std::wstring> args) { return Cli(With(std::move(args), scope())); }
};

std::string ScopeName(const ::testing::TestParamInfo<Scope>& info) {
  return info.param == Scope::User ? "User" : "Machine";
}

// ---------------------------------------------------------------------------------------

// Every usage error: status 2, the reason and the usage on standard error, nothing on
// standard output, nothing written.
TEST(CliUsage, UsageErrorsExitTwoWithTheUsageOnStandardError) {
  const std::wstring n = Prefix() + L"u";
  const std::vector<std::vector<std::wstring>> cases = {
      {},
      {L"bogus"},
      {L"--bogus"},
      {L"list", L"extra"},
      {L"list", L"--dir", L"C:\\d"},
      {L"list", L"--machine", L"--user"},
      {L"list", L"--all", L"--user"},
      {L"list", L"--frobnicate"},
      {L"show"},
      {L"show", n, L"--all"},
      {L"show", n, L"other"},
      {L"show", L""},
      {L"define", n},
      {L"define", n, L"C:\\x.exe", L"--dir"},
      {L"define", n, L"C:\\x.exe", L"--dir", L"C:\\a", L"--dir", L"C:\\b"},
      {L"define", n, L"C:\\x.exe", L"--json"},
      {L"define", L"", L"C:\\x.exe"},
      {L"define", n, L""},
      {L"define", n, L"C:\\x.exe", L"--all"},
      {L"remove"},
      {L"remove", n, L"--json"},
      {L"remove", L""},
      {L"check", n},
  };
  const auto machine = Snap(Scope::Machine), user = Snap(Scope::User);
  for (const auto& args : cases) {
    std::wstring line;
    for (const auto& a : args) line += L"[" + a + L"] ";
    SCOPED_TRACE(U8(line));
    const Result r = Cli(args);
    EXPECT_EQ(r.exit, 2u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("telmora-cli: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nUsage:\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  telmora-cli define NAME PATH [--dir DIR] [--machine | --user]\n"), std::string::npos);
  }
  EXPECT_EQ(robust::Compare(machine, Snap(Scope::Machine)), robust::Diff{});
  EXPECT_EQ(robust::Compare(user, Snap(Scope::User)), robust::Diff{});
}

TEST(CliUsage, HelpAndVersionGoToStandardOutput) {
  for (const auto& args : std::vector<std::vector<std::wstring>>{{L"--help"}, {L"-h"}, {L"/?"}, {L"list", L"--help"},
                                                                 {L"define", L"--help"}}) {
    SCOPED_TRACE(U8(args.front() + L" " + args.back()));
    const Result r = Cli(args);
    EXPECT_EQ(r.exit, 0u);
    EXPECT_EQ(r.err, "");
    for (const char* verb : {"list", "show", "define", "remove", "check", "export", "import"})
      EXPECT_NE(r.out.find(std::string("\n  telmora-cli ") + verb + " "), std::string::npos) << verb;
    EXPECT_NE(r.out.find("Exit status"), std::string::npos);
  }
  const Result v = Cli({L"--version"});
  EXPECT_EQ(v.exit, 0u);
  EXPECT_EQ(v.out, "telmora-cli " TELMORA_VERSION "\n");
  EXPECT_EQ(v.err, "");
}

// ---------------------------------------------------------------------------------------

// define, list, show and remove of one command, checked against the raw registry.
TEST_P(CliScope, DefineListShowRemove) {
  const std::wstring name = Prefix() + L"tool", key = name + L".EXE";
  const Scope other = scope() == Scope::User ? Scope::Machine : Scope::User;

  Result r = Run({L"define", name, L"C:\\Tools\\tool.exe"});
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  Raw def = QueryW(root(), key);
  EXPECT_EQ(def.status, ERROR_SUCCESS);
  EXPECT_EQ(def.type, DWORD(REG_SZ));
  EXPECT_EQ(def.bytes, Sz(L"C:\\Tools\\tool.exe"));
  EXPECT_EQ(QueryW(root(), key, L"Path").status, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(ExistsW(RootFor(other), ItemPathW(key))) << "written to the other scope too";

  r = Run({L"list"});
  EXPECT_EQ(r.exit, 0u);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(r.out, U8(name)), std::vector<std::string>{U8(key) + "\tC:\\Tools\\tool.exe\t"});
  r = Run({L"list", L"--json"});
  EXPECT_EQ(r.exit, 0u);
  const auto all = ParseJson(r.out);
  const auto listed = Objects(all, name);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(Members(*listed[0]), (std::vector<std::string>{"scope=\"" + U8(ScopeWord(scope())) + "\"",
                                                            "name=\"" + U8(key) + "\"",
                                                            "path=\"C:\\Tools\\tool.exe\"", "dir=null"}));

  // Redefined with a Path value; a value of another program's is kept.
  ASSERT_EQ(SetW(root(), ItemPathW(key), L"Extra", REG_DWORD, std::string("\x2a\0\0\0", 4)), ERROR_SUCCESS);
  r = Run({L"define", name, L"C:\\Tools\\v2.exe", L"--dir", L"C:\\Tools;C:\\Lib"});
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(QueryW(root(), key).bytes, Sz(L"C:\\Tools\\v2.exe"));
  def = QueryW(root(), key, L"Path");
  EXPECT_EQ(def.type, DWORD(REG_SZ));
  EXPECT_EQ(def.bytes, Sz(L"C:\\Tools;C:\\Lib"));
  // Without --dir the Path value stays as it was.
  r = Run({L"define", name, L"C:\\Tools\\v3.exe"});
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(QueryW(root(), key).bytes, Sz(L"C:\\Tools\\v3.exe"));
  EXPECT_EQ(QueryW(root(), key, L"Path").bytes, Sz(L"C:\\Tools;C:\\Lib"));
  EXPECT_EQ(QueryW(root(), key, L"Extra").bytes, std::string("\x2a\0\0\0", 4));

  // show by the name as listed, as typed for define, and in another case: the name as stored.
  for (const std::wstring& asked : {key, name, std::wstring(L"TCLI") + name.substr(4) + L".exe"}) {
    SCOPED_TRACE(U8(asked));
    r = Run({L"show", asked});
    EXPECT_EQ(r.exit, 0u) << r.err;
    EXPECT_EQ(r.out, U8(key) + "\tC:\\Tools\\v3.exe\tC:\\Tools;C:\\Lib\n");
    EXPECT_EQ(r.err, "");
  }
  r = Run({L"show", name, L"--json"});
  EXPECT_EQ(r.exit, 0u);
  const auto shown = ParseJson(r.out);
  ASSERT_EQ(shown.items.size(), 1u);
  EXPECT_EQ(Members(shown.items[0]), (std::vector<std::string>{"scope=\"" + U8(ScopeWord(scope())) + "\"",
                                                                "name=\"" + U8(key) + "\"",
                                                                "path=\"C:\\Tools\\v3.exe\"",
                                                                "dir=\"C:\\Tools;C:\\Lib\""}));
  EXPECT_EQ(Cli({L"show", name, ScopeFlag(other)}).exit, 1u);

  // remove takes the key with its values and subkeys.
  ASSERT_EQ(SetW(root(), ItemPathW(key) + L"\\sub\\deeper", L"v", REG_SZ, Sz(L"x")), ERROR_SUCCESS);
  r = Run({L"remove", name});
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_FALSE(ExistsW(root(), ItemPathW(key)));
  r = Run({L"remove", name});
  EXPECT_EQ(r.exit, 1u);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "telmora-cli: remove: no command '" + U8(name) + "' (" + U8(ScopeWord(scope())) + ")\n");
  r = Run({L"show", name});
  EXPECT_EQ(r.exit, 1u);
  EXPECT_EQ(r.out, "");
  r = Run({L"show", name, L"--json"});
  EXPECT_EQ(r.exit, 1u);
  EXPECT_EQ(r.out, "");
}

// The exact name first, then the extension rule's key name; names after "--" may start with -.
TEST_P(CliScope, TheExactNameComesBeforeTheExtensionRule) {
  const std::wstring bare = Prefix() + L"go", ruled = bare + L".EXE";
  ASSERT_EQ(SetW(root(), ItemPathW(bare), L"", REG_SZ, Sz(L"C:\\bare.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(root(), ItemPathW(ruled), L"", REG_SZ, Sz(L"C:\\ruled.exe")), ERROR_SUCCESS);
  EXPECT_EQ(Run({L"show", bare}).out, U8(bare) + "\tC:\\bare.exe\t\n");
  EXPECT_EQ(Run({L"remove", bare}).exit, 0u);
  EXPECT_FALSE(ExistsW(root(), ItemPathW(bare)));
  EXPECT_TRUE(ExistsW(root(), ItemPathW(ruled)));
  EXPECT_EQ(Run({L"show", bare}).out, U8(ruled) + "\tC:\\ruled.exe\t\n");
  EXPECT_EQ(Run({L"remove", bare}).exit, 0u);
  EXPECT_FALSE(ExistsW(root(), ItemPathW(ruled)));
  EXPECT_EQ(Run({L"remove", bare}).exit, 1u);

  // A name with its own extension keeps it; a leading dash is a name after "--".
  EXPECT_EQ(Run({L"define", Prefix() + L"s.bat", L"C:\\s.bat"}).exit, 0u);
  EXPECT_EQ(QueryW(root(), Prefix() + L"s.bat").bytes, Sz(L"C:\\s.bat"));
  extra.push_back(L"-" + Prefix() + L"dash.EXE");
  EXPECT_EQ(Cli({L"define", ScopeFlag(scope()), L"--", L"-" + Prefix() + L"dash", L"-C:\\d.exe"}).exit, 0u);
  EXPECT_EQ(QueryW(root(), L"-" + Prefix() + L"dash.EXE").bytes, Sz(L"-C:\\d.exe"));
  EXPECT_EQ(Cli({L"remove", ScopeFlag(scope()), L"--", L"-" + Prefix() + L"dash"}).exit, 0u);
  EXPECT_FALSE(ExistsW(root(), ItemPathW(L"-" + Prefix() + L"dash.EXE")));
}

// A listed name never holds a backslash: such a name names no command and reaches
// neither a key below a command nor App Paths itself.
TEST_P(CliScope, NamesWithABackslashNameNoCommand) {
  const std::wstring parent = Prefix() + L"p";
  ASSERT_EQ(SetW(root(), ItemPathW(parent), L"", REG_SZ, Sz(L"C:\\p.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(root(), ItemPathW(parent) + L"\\child.EXE", L"", REG_SZ, Sz(L"C:\\c.exe")), ERROR_SUCCESS);
  const auto before = Snap(scope());
  for (const std::wstring& name : {parent + L"\\child", parent + L"\\child.EXE", std::wstring(L"\\"),
                                   std::wstring(L"\\\\"), L"\\" + parent}) {
    SCOPED_TRACE(U8(name));
    EXPECT_EQ(Run({L"remove", name}).exit, 1u);
    EXPECT_EQ(Run({L"show", name}).exit, 1u);
  }
  EXPECT_EQ(robust::Compare(before, Snap(scope())), robust::Diff{});
}

// check lists the commands whose default value names no existing file, and exits 1.
TEST_P(CliScope, CheckListsTheCommandsWhoseFileIsMissing) {
  wchar_t self[MAX_PATH];
  const std::wstring selfPath(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  const std::wstring p = Prefix() + L"k-";
  struct Case {
    std::wstring name;
    DWORD type;
    std::string bytes;
    bool broken;
  };
  const Case cases[] = {
      {p + L"a-exists.EXE", REG_SZ, Sz(selfPath), false},
      {p + L"b-quoted.EXE", REG_SZ, Sz(L"\"" + selfPath + L"\""), false},
      {p + L"c-expand.EXE", REG_EXPAND_SZ, Sz(L"%SystemRoot%\\notepad.exe"), false},
      {p + L"d-missing.EXE", REG_SZ, Sz(L"C:\\no\\such\\file.exe"), true},
      {p + L"e-folder.EXE", REG_SZ, Sz(L"C:\\windows"), true},
      {p + L"f-empty.EXE", REG_SZ, Sz(L""), true},
      {p + L"g-dword.EXE", REG_DWORD, std::string("\1\0\0\0", 4), true},
  };
  for (const auto& c : cases) ASSERT_EQ(SetW(root(), ItemPathW(c.name), L"", c.type, c.bytes), ERROR_SUCCESS);
  ASSERT_EQ(SetW(root(), ItemPathW(p + L"h-nodefault.EXE"), L"Path", REG_SZ, Sz(L"C:\\")), ERROR_SUCCESS);

  std::vector<std::string> expected;
  for (const auto& c : cases)
    if (c.broken) expected.push_back(U8(c.name));
  expected.push_back(U8(p + L"h-nodefault.EXE"));

  Result r = Run({L"check"});
  EXPECT_EQ(r.exit, 1u);
  std::vector<std::string> names;
  for (const auto& line : Lines(r.out, U8(p))) names.push_back(line.substr(0, line.find('\t')));
  std::sort(expected.begin(), expected.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  EXPECT_NE(r.err.find("'" + U8(p) + "g-dword.EXE' (" + U8(ScopeWord(scope())) + "): Invalid data type for ''"),
            std::string::npos)
      << r.err;
  r = Run({L"check", L"--json"});
  EXPECT_EQ(r.exit, 1u);
  const auto checked = ParseJson(r.out);
  names.clear();
  for (const auto* o : Objects(checked, p)) {
    names.push_back(U8(o->Get(L"name")->text));
    if (names.back().find("g-dword") != std::string::npos) {
      ASSERT_NE(o->Get(L"error"), nullptr);
      EXPECT_EQ(o->Get(L"error")->text, L"Invalid data type for ''");
      EXPECT_EQ(o->Get(L"path")->kind, json_check::Value::Null);
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);

  // Once they are gone, check passes unless commands of others are broken.
  for (const auto& c : cases) {
    if (c.broken) {
      EXPECT_EQ(Run({L"remove", c.name}).exit, 0u);
    }
  }
  EXPECT_EQ(Run({L"remove", p + L"h-nodefault.EXE"}).exit, 0u);
  r = Run({L"check"});
  EXPECT_EQ(Lines(r.out, U8(p)), std::vector<std::string>{});
  EXPECT_EQ(r.exit, r.out.empty() ? 0u : 1u) << r.out;
}

INSTANTIATE_TEST_SUITE_P(, CliScope, ::testing::Values(Scope::Machine, Scope::User), ScopeName);

// ---------------------------------------------------------------------------------------

// Without a scope option, machine: the window's key.
TEST_F(CliTest, MachineIsTheDefaultScope) {
  const std::wstring name = Prefix() + L"default", key = name + L".EXE";
  EXPECT_EQ(Cli({L"define", name, L"C:\\d.exe"}).exit, 0u);
  EXPECT_EQ(QueryW(HKEY_LOCAL_MACHINE, key).bytes, Sz(L"C:\\d.exe"));
  EXPECT_FALSE(ExistsW(HKEY_CURRENT_USER, ItemPathW(key)));
  EXPECT_EQ(Lines(Cli({L"list"}).out, U8(name)), std::vector<std::string>{U8(key) + "\tC:\\d.exe\t"});
  EXPECT_EQ(Cli({L"show", name}).exit, 0u);
  EXPECT_EQ(Cli({L"remove", name}).exit, 0u);
  EXPECT_FALSE(ExistsW(HKEY_LOCAL_MACHINE, ItemPathW(key)));
}

// --all: machine, then user, with a first column (or the scope key) saying which.
TEST_F(CliTest, AllListsMachineThenUser) {
  const std::wstring name = Prefix() + L"both", key = name + L".EXE";
  ASSERT_EQ(Cli({L"define", name, L"C:\\m.exe", L"--machine"}).exit, 0u);
  ASSERT_EQ(Cli({L"define", name, L"C:\\u.exe", L"--user", L"--dir", L"C:\\ud"}).exit, 0u);
  Result r = Cli({L"list", L"--all"});
  EXPECT_EQ(r.exit, 0u);
  EXPECT_EQ(Lines(r.out, "machine\t" + U8(name)), std::vector<std::string>{"machine\t" + U8(key) + "\tC:\\m.exe\t"});
  EXPECT_EQ(Lines(r.out, "user\t" + U8(name)), std::vector<std::string>{"user\t" + U8(key) + "\tC:\\u.exe\tC:\\ud"});
  // Every machine line comes before the first user line.
  const std::size_t lastMachine = r.out.rfind("machine\t"), firstUser = r.out.find("user\t");
  EXPECT_LT(lastMachine, firstUser);
  EXPECT_EQ(Lines(r.out, "machine\t").size() + Lines(r.out, "user\t").size(),
            std::size_t(std::count(r.out.begin(), r.out.end(), '\n')));

  r = Cli({L"list", L"--all", L"--json"});
  const auto all = ParseJson(r.out);
  const auto ours = Objects(all, name);
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_EQ(ours[0]->Get(L"scope")->text, L"machine");
  EXPECT_EQ(ours[0]->Get(L"path")->text, L"C:\\m.exe");
  EXPECT_EQ(ours[1]->Get(L"scope")->text, L"user");
  EXPECT_EQ(ours[1]->Get(L"dir")->text, L"C:\\ud");
  bool seenUser = false;
  for (const auto& item : all.items) {
    const bool user = item.Get(L"scope")->text == L"user";
    EXPECT_TRUE(user || !seenUser) << "a machine command after a user command";
    seenUser = seenUser || user;
  }
  r = Cli({L"check", L"--all"});
  EXPECT_EQ(r.exit, 1u);
  EXPECT_EQ(Lines(r.out, "machine\t" + U8(name)).size(), 1u);
  EXPECT_EQ(Lines(r.out, "user\t" + U8(name)).size(), 1u);
}

// Names and paths outside the ANSI code page (1252 here) are kept exactly, through the
// wide command line, the W calls and UTF-8 output. The extension rule counts a surrogate
// pair as one character.
TEST_F(CliTest, NamesAndPathsOutsideTheCodePageRoundTrip) {
  ASSERT_EQ(GetACP(), 1252u) << "the test needs a code page without these characters";
  const std::wstring lodz = L"\u0141\u00f3d\u017a", path = L"C:\\Za\u017c\u00f3\u0142\u0107\\x.exe",
                     dir = L"C:\\Za\u017c\u00f3\u0142\u0107";
  // p.<G clef>ab: four characters from the dot on, five UTF-16 units.
  const std::wstring clef = Prefix() + L".\U0001D11Eab", clefPath = L"C:\\\U0001D11E\\\u4e2d.exe";
  extra = {lodz + L".EXE"};
  for (Scope s : {Scope::Machine, Scope::User}) {
    SCOPED_TRACE(U8(ScopeWord(s)));
    const HKEY root = RootFor(s);
    Result r = Cli(With({L"define", lodz, path, L"--dir", dir}, s));
    ASSERT_EQ(r.exit, 0u) << r.err;
    EXPECT_EQ(QueryW(root, lodz + L".EXE").bytes, Sz(path));
    EXPECT_EQ(QueryW(root, lodz + L".EXE", L"Path").bytes, Sz(dir));
    r = Cli(With({L"define", clef, clefPath}, s));
    ASSERT_EQ(r.exit, 0u) << r.err;
    EXPECT_EQ(QueryW(root, clef).bytes, Sz(clefPath)) << "the key name is kept without .EXE";

    r = Cli(With({L"list"}, s));
    EXPECT_EQ(Lines(r.out, U8(lodz)), std::vector<std::string>{U8(lodz + L".EXE\t" + path + L"\t" + dir)});
    EXPECT_EQ(Lines(r.out, U8(clef)), std::vector<std::string>{U8(clef + L"\t" + clefPath + L"\t")});
    r = Cli(With({L"list", L"--json"}, s));
    const auto listed = ParseJson(r.out);
    const auto ours = Objects(listed, lodz);
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_TRUE(ours[0]->Get(L"name")->text == lodz + L".EXE");
    EXPECT_TRUE(ours[0]->Get(L"path")->text == path);
    EXPECT_TRUE(ours[0]->Get(L"dir")->text == dir);
    const auto clefs = Objects(listed, clef);
    ASSERT_EQ(clefs.size(), 1u);
    EXPECT_TRUE(clefs[0]->Get(L"path")->text == clefPath);

    // Asked for in other cases, shown as stored.
    r = Cli(With({L"show", L"\u0142\u00d3D\u0179"}, s));
    EXPECT_EQ(r.exit, 0u) << r.err;
    EXPECT_EQ(r.out, U8(lodz + L".EXE\t" + path + L"\t" + dir + L"\n"));
    EXPECT_EQ(Cli(With({L"remove", L"\u0141\u00d3D\u0179.exe"}, s)).exit, 0u);
    EXPECT_FALSE(ExistsW(root, ItemPathW(lodz + L".EXE")));
    EXPECT_EQ(Cli(With({L"remove", clef}, s)).exit, 0u);
    EXPECT_FALSE(ExistsW(root, ItemPathW(clef)));
  }
}

// To a console the text goes through the console's wide calls: characters outside every
// code page arrive as they are (UTF-8 bytes written to a console would show as others).
TEST_F(CliTest, ToAConsoleTheTextArrivesAsCharacters) {
  const std::wstring name = Prefix() + L"con-\u0141\u00f3d\u017a\u4e2d", path = L"C:\\Za\u017c\u00f3\u0142\u0107\\\u6587.exe";
  ASSERT_EQ(Cli({L"define", name, path, L"--user"}).exit, 0u);
  // A console of our own that the program inherits; our own streams stay as they were.
  const HANDLE saved[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  std::wstring cmdline = cli_test::QuoteArg(cli_test::ProgramPath()) + L" show " + cli_test::QuoteArg(name) + L" --user";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  DWORD code = DWORD(-1);
  if (CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  std::wstring screen;
  const HANDLE con = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (con != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(con, &info)) {
    std::vector<wchar_t> row(std::size_t(info.dwSize.X));
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
      DWORD got = 0;
      ReadConsoleOutputCharacterW(con, row.data(), DWORD(row.size()), COORD{0, y}, &got);
      screen.append(row.data(), got);
      screen += L'\n';
    }
  }
  if (con != INVALID_HANDLE_VALUE) CloseHandle(con);
  FreeConsole();
  SetStdHandle(STD_INPUT_HANDLE, saved[0]);
  SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
  SetStdHandle(STD_ERROR_HANDLE, saved[2]);
  EXPECT_EQ(code, 0u);
  EXPECT_NE(screen.find(name + L".EXE"), std::wstring::npos) << U8(screen.substr(0, 400));
  EXPECT_NE(screen.find(path), std::wstring::npos) << U8(screen.substr(0, 400));
}

// Registry names and values may hold control characters and unpaired surrogates: the
// JSON escapes them, stays strictly valid and gives every unit back; the text output
// stays valid UTF-8.
TEST_F(CliTest, HostileNamesAndTextStayValidJson) {
  const std::wstring p = Prefix() + L"j-";
  struct Case {
    std::wstring name, path;
  };
  const Case cases[] = {
      {p + L"ctl\x01\x1f\x7f.exe", L"C:\\a\tb\r\n\x1b.exe"},
      {p + L"quote\"'/.exe", L"C:\\\"q\".exe"},
      {p + L"lone-high\xD800.exe", L"C:\\\xD800x.exe"},
      {p + L"lone-low\xDC00.exe", L"C:\\x\xDFFF"},
      {p + L"reversed\xDC00\xD800.exe", L"\xDBFF"},
      {p + L"pair\U0001F600.exe", L"C:\\\U0001F600.exe"},
  };
  for (const auto& c : cases) ASSERT_EQ(SetW(HKEY_CURRENT_USER, ItemPathW(c.name), L"", REG_SZ, Sz(c.path)), ERROR_SUCCESS);
  Result r = Cli({L"list", L"--user", L"--json"});
  EXPECT_EQ(r.exit, 0u);
  const auto listed = ParseJson(r.out);
  const auto ours = Objects(listed, p);
  ASSERT_EQ(ours.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.name));
    const auto it = std::find_if(ours.begin(), ours.end(), [&](const auto* o) { return o->Get(L"name")->text == c.name; });
    ASSERT_NE(it, ours.end());
    EXPECT_TRUE((*it)->Get(L"path")->text == c.path);
    // The same through show, with the name on the command line.
    r = Cli({L"show", c.name, L"--user", L"--json"});
    EXPECT_EQ(r.exit, 0u) << r.err;
    const auto shown = ParseJson(r.out);
    ASSERT_EQ(shown.items.size(), 1u);
    EXPECT_TRUE(shown.items[0].Get(L"name")->text == c.name);
    EXPECT_TRUE(shown.items[0].Get(L"path")->text == c.path);
  }
  r = Cli({L"list", L"--user"});
  EXPECT_EQ(r.exit, 0u);
  EXPECT_TRUE(ValidUtf8(r.out));
  EXPECT_EQ(Lines(r.out, U8(p + L"lone-high")), std::vector<std::string>{U8(p) + "lone-high\xEF\xBF\xBD.exe\tC:\\\xEF\xBF\xBDx.exe\t"});
}

// The hostile values of the window's robust tests, read through the CLI in both scopes:
// no byte past what the registry returned, the store's error where the value is not
// text, valid JSON, and nothing changed.
TEST_F(CliTest, HostileValuesReadAsTheStoreStatesThem) {
  const std::wstring p = Prefix() + L"h-";
  const auto values = robust::HostileValues();
  for (Scope s : {Scope::Machine, Scope::User}) {
    SCOPED_TRACE(U8(ScopeWord(s)));
    for (const auto& v : values)
      ASSERT_EQ(robust::WriteHostileValue(RootFor(s), U8(ItemPathW(p + W(v.key))), v), ERROR_SUCCESS);
    const auto before = Snap(s);
    const Result json = Cli(With({L"list", L"--json"}, s));
    EXPECT_EQ(json.exit, 0u);
    EXPECT_EQ(json.err, "");
    const auto listed = ParseJson(json.out);
    const auto ours = Objects(listed, p);
    ASSERT_EQ(ours.size(), values.size());
    const Result text = Cli(With({L"list"}, s));
    EXPECT_EQ(text.exit, 0u);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const auto& v = values[i];
      SCOPED_TRACE(v.key);
      const std::wstring name = p + W(v.key);
      const auto it = std::find_if(ours.begin(), ours.end(), [&](const auto* o) { return o->Get(L"name")->text == name; });
      ASSERT_NE(it, ours.end());
      const auto* o = *it;
      EXPECT_EQ(o->Get(L"dir")->kind, json_check::Value::Null);
      const std::string line = U8(name) + "\t" + v.path + "\t";
      if (v.error.empty()) {
        ASSERT_EQ(o->Get(L"path")->kind, json_check::Value::String);
        EXPECT_EQ(o->Get(L"path")->text.size(), v.path.size());
        EXPECT_TRUE(o->Get(L"path")->text == W(v.path));
        EXPECT_EQ(o->Get(L"error"), nullptr);
      } else {
        EXPECT_EQ(o->Get(L"path")->kind, json_check::Value::Null);
        ASSERT_NE(o->Get(L"error"), nullptr);
        EXPECT_EQ(U8(o->Get(L"error")->text), v.error);
        EXPECT_NE(text.err.find("telmora-cli: list '" + U8(name) + "' (" + U8(ScopeWord(s)) + "): " + v.error + "\n"),
                  std::string::npos);
      }
      EXPECT_EQ(Lines(text.out, U8(name)), std::vector<std::string>{line});
      const Result shown = Cli(With({L"show", name, L"--json"}, s));
      EXPECT_EQ(shown.exit, 0u);
      const auto one = ParseJson(shown.out);
      ASSERT_EQ(one.items.size(), 1u);
      EXPECT_EQ(Members(one.items[0]), Members(*o));
    }
    const auto diff = robust::Compare(before, Snap(s));
    EXPECT_EQ(diff, robust::Diff{}) << robust::Describe(diff);
  }
}

// ---------------------------------------------------------------------------------------

// Where the registry refuses, status 3: the command named, the store's message as it
// stands, the system's reason; and nothing written. (Wine enforces a key's DACL when the
// key is opened, but neither for creating a key below it nor for DELETE, so the refusals
// tested are the ones it enforces: writing values, and opening a tree for its removal.)
TEST_P(CliScope, RefusedWritesExitThreeAndWriteNothing) {
  const std::string access = SystemReason(ERROR_ACCESS_DENIED);
  const std::string where = " (" + U8(ScopeWord(scope())) + "): ";
  const std::wstring locked = Prefix() + L"locked", key = locked + L".EXE";
  const std::wstring sealed = Prefix() + L"sealed.EXE", tree = Prefix() + L"tree.EXE";
  ASSERT_EQ(SetW(root(), ItemPathW(key), L"", REG_SZ, Sz(L"C:\\old.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(root(), ItemPathW(key), L"Path", REG_SZ, Sz(L"C:\\olddir")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(root(), ItemPathW(sealed), L"", REG_SZ, Sz(L"C:\\s.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(root(), ItemPathW(tree), L"", REG_SZ, Sz(L"C:\\t.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(root(), ItemPathW(tree) + L"\\a", L"", REG_SZ, Sz(L"a")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(root(), ItemPathW(tree) + L"\\b", L"", REG_SZ, Sz(L"b")), ERROR_SUCCESS);
  const auto before = Snap(scope());
  // Everyone may read the first; nobody may do anything with the others.
  const std::vector<std::pair<std::wstring, const char*>> locks = {
      {ItemPathW(key), "D:(A;;KR;;;WD)"}, {ItemPathW(sealed), "D:"}, {ItemPathW(tree) + L"\\b", "D:"}};
  for (const auto& [path, sddl] : locks) ASSERT_EQ(testing_support::SetKeyDacl(root(), U8(path), sddl), ERROR_SUCCESS);

  struct Case {
    const char* label;
    std::vector<std::wstring> args;
    std::string err;
  };
  const std::string setFailed = "Failed to set data for '': " + access + "\n";
  const auto removeFailed = [&](const std::wstring& k) {
    return "telmora-cli: remove '" + U8(k) + "'" + where + "Failed to remove the command '" + U8(k) + "': " + access + "\n";
  };
  const std::vector<Case> cases = {
      {"define", {L"define", locked, L"C:\\new.exe"}, "telmora-cli: define '" + U8(key) + "'" + where + setFailed},
      {"define --dir", {L"define", locked, L"C:\\new.exe", L"--dir", L"C:\\newdir"},
       "telmora-cli: define '" + U8(key) + "'" + where + setFailed},
      {"remove", {L"remove", sealed}, removeFailed(sealed)},
      {"remove, a subkey sealed", {L"remove", tree}, removeFailed(tree)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Result r = Run(c.args);
    EXPECT_EQ(r.exit, 3u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  for (const auto& [path, sddl] : locks) testing_support::SetKeyDacl(root(), U8(path), "D:(A;;KA;;;WD)");
  const auto diff = robust::Compare(before, Snap(scope()));
  EXPECT_EQ(diff, robust::Diff{}) << robust::Describe(diff);
  EXPECT_TRUE(before.entries.count("[" + U8(tree) + "\\a]")) << "the snapshot sees the subkeys";
}

// An App Paths key that cannot be read is a refusal, not an empty list: a check in a
// script must not pass for want of rights, nor a remove say "no such command".
TEST_P(CliScope, AnUnreadableListIsARefusalNotAnEmptyList) {
  const std::wstring name = Prefix() + L"hidden";
  ASSERT_EQ(Run({L"define", name, L"C:\\h.exe"}).exit, 0u);
  const std::string access = SystemReason(ERROR_ACCESS_DENIED);
  DaclGuard guard(root(), store::kListPath);
  ASSERT_TRUE(guard.Saved());
  ASSERT_EQ(guard.Set("D:"), ERROR_SUCCESS);
  const std::vector<std::vector<std::wstring>> cases = {
      {L"list"}, {L"list", L"--json"}, {L"check"}, {L"remove", name}};
  for (const auto& args : cases) {
    SCOPED_TRACE(U8(args[0] + L" " + args.back()));
    const Result r = Run(args);
    EXPECT_EQ(r.exit, 3u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "telmora-cli: " + U8(args[0]) + (args.size() > 1 && args[1][0] != L'-' ? " '" + U8(name) + "'" : "") +
                         " (" + U8(ScopeWord(scope())) + "): Failed to read the command list: " + access + "\n");
  }
  const Result all = Cli({L"list", L"--all"});
  EXPECT_EQ(all.exit, 3u);
  EXPECT_EQ(all.out, "");
  // The command's own key needs no right on the list to be opened (nor does the shell).
  const Result shown = Run({L"show", name});
  EXPECT_EQ(shown.exit, 0u);
  EXPECT_EQ(shown.out, U8(name) + ".EXE\tC:\\h.exe\t\n");
}

// A command key that cannot be read may well hold a path: a listing says why it shows
// none (and check lists it with that reason), show refuses rather than say "no command".
TEST_P(CliScope, AnUnreadableCommandKeyIsSaidSoNotShownWithoutAPath) {
  const std::wstring name = Prefix() + L"sealed", key = name + L".EXE";
  ASSERT_EQ(Run({L"define", name, L"C:\\s.exe"}).exit, 0u);
  DaclGuard guard(root(), ItemPathW(key));
  ASSERT_TRUE(guard.Saved());
  ASSERT_EQ(guard.Set("D:"), ERROR_SUCCESS);
  const std::string error = "Failed to open the command '" + U8(key) + "'";
  for (const wchar_t* verb : {L"list", L"check"}) {
    SCOPED_TRACE(U8(verb));
    Result r = Run({verb});
    EXPECT_EQ(Lines(r.out, U8(name)), std::vector<std::string>{U8(key) + "\t\t"});
    EXPECT_NE(r.err.find("'" + U8(key) + "' (" + U8(ScopeWord(scope())) + "): " + error + "\n"), std::string::npos)
        << r.err;
    r = Run({verb, L"--json"});
    const auto listed = ParseJson(r.out);
    const auto objects = Objects(listed, name);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->Get(L"path")->kind, json_check::Value::Null);
    ASSERT_NE(objects[0]->Get(L"error"), nullptr);
    EXPECT_EQ(U8(objects[0]->Get(L"error")->text), error);
  }
  const Result shown = Run({L"show", name});
  EXPECT_EQ(shown.exit, 3u);
  EXPECT_EQ(shown.out, "");
  EXPECT_EQ(shown.err, "telmora-cli: show '" + U8(key) + "' (" + U8(ScopeWord(scope())) + "): " + error + ": " +
                           SystemReason(ERROR_ACCESS_DENIED) + "\n");
}

// ---------------------------------------------------------------------------------------

// The real consumer: Wine's start.exe resolves the command through App Paths and runs it.
TEST_F(CliTest, StartWaitRunsTheDefinedProgram) {
  ASSERT_FALSE(MarkPath().empty());
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  for (Scope s : {Scope::Machine, Scope::User}) {
    const std::wstring name = Prefix() + L"mark" + (s == Scope::User ? L"u" : L"m");
    const std::wstring markFile = temp + name + L".txt";
    DeleteFileW(markFile.c_str());
    ASSERT_EQ(Cli(With({L"define", name, MarkPath()}, s)).exit, 0u);
    wchar_t sys[MAX_PATH];
    GetSystemDirectoryW(sys, MAX_PATH);
    const Result r = cli_test::RunCommandLine(cli_test::QuoteArg(std::wstring(sys) + L"\\start.exe") + L" /wait " +
                                              name + L" " + cli_test::QuoteArg(markFile), 60000);
    const bool ran = GetFileAttributesW(markFile.c_str()) != INVALID_FILE_ATTRIBUTES;
    DeleteFileW(markFile.c_str());
    if (s == Scope::Machine) {
      EXPECT_EQ(r.exit, 0u) << r.err;
      EXPECT_TRUE(ran) << "start /wait " << U8(name) << " did not run the defined program";
    } else {
      // Windows' shell reads the user's key too; whether Wine's does is only reported.
      std::printf("[ info ] Wine's start /wait %s a command defined only in user scope (exit %lu)\n",
                  ran ? "runs" : "does not run", static_cast<unsigned long>(r.exit));
    }
  }
}

// Nothing of this run is left under either App Paths key, and nothing else changed.
class AppPathsUnchanged : public ::testing::Environment {
public:
  void SetUp() override {
    // Both keys exist throughout, so that their snapshots compare.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      HKEY k;
      if (RegCreateKeyExW(root, store::kListPath, 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr) == ERROR_SUCCESS)
        RegCloseKey(k);
    }
    RemoveOwn();
    machine_ = Snap(Scope::Machine);
    user_ = Snap(Scope::User);
  }
  void TearDown() override {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
      for (const auto& name : SubkeysW(root, store::kListPath))
        EXPECT_FALSE(StartsWithCaseBlind(name, Prefix())) << "left behind: " << U8(name);
    EXPECT_EQ(robust::Compare(machine_, Snap(Scope::Machine)), robust::Diff{});
    EXPECT_EQ(robust::Compare(user_, Snap(Scope::User)), robust::Diff{});
  }

private:
  robust::Snapshot machine_, user_;
};

}  // namespace

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--cli=", 0) == 0) cli_test::ProgramPath() = cli_test::DosPath(a.substr(6));
    if (a.rfind("--mark=", 0) == 0) MarkPath() = cli_test::DosPath(a.substr(7));
  }
  if (cli_test::ProgramPath().empty()) {
    std::fprintf(stderr, "cli_test: --cli=PATH of telmora-cli.exe is needed\n");
    return 2;
  }
  ::testing::AddGlobalTestEnvironment(new AppPathsUnchanged);
  return RUN_ALL_TESTS();
}
