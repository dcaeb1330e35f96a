// telmora-cli end to end: the real executable run as a script runs it (wide command line,
// output to pipes), on the real App Paths keys of the test prefix, in both scopes. The
// registry is checked with raw calls that share no code with the store, the JSON with a
// strict reader of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "json_check.h"
#include "store/commands.h"
#include "tests/robust/hostile_values.h"
#include "tests/robust/robust_support.h"
#include "tests/scratch_key.h"
#include "tests/support/raw_registry.h"

using cli_test::Cli;
using cli_test::Result;
using store::Scope;

namespace {

std::wstring& MarkPath() {
  static std::wstring path;
  return path;
}

std::string U8(const std::wstring& w) { return testing_support::Narrow(w); }
std::wstring W(const std::string& s) { return testing_support::Widen(s, CP_UTF8); }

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
using testing_support::DaclGuard;
using testing_support::ForceDelete;
using testing_support::KeyExists;
using testing_support::SetRaw;
using testing_support::SubkeysRaw;

// A command's value as stored.
testing_support::RawValue QueryW(HKEY root, const std::wstring& key, const wchar_t* value = L"") {
  return testing_support::QueryRaw(root, ItemPathW(key), value);
}

// A REG_SZ as the W calls store it: UTF-16 and its NUL.
std::string Sz(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
}

bool StartsWithCaseBlind(const std::wstring& s, const std::wstring& p) {
  return s.size() >= p.size() &&
         CompareStringOrdinal(s.data(), int(p.size()), p.data(), int(p.size()), TRUE) == CSTR_EQUAL;
}

void RemoveOwn(const std::vector<std::wstring>& extra = {}) {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const auto& name : SubkeysRaw(root, store::kListPath))
      if (StartsWithCaseBlind(name, Prefix())) ForceDelete(root, ItemPathW(name));
    for (const auto& name : extra) ForceDelete(root, ItemPathW(name));
  }
}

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

// The lines of a text listing that start with a prefix (after the scope column, with --all),
// without the two launcher columns (target, template), which plain commands leave empty
// (alias_test checks them).
std::vector<std::string> Lines(const std::string& out, const std::string& start) {
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < out.size();) {
    std::size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(pos, end - pos);
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\t\t") == 0) line.resize(line.size() - 2);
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

// Every usage error: status 2, one line naming the fault and one pointing to --help on
// standard error (not the whole usage, which would bury the fault), nothing on standard
// output, nothing written.
TEST(CliUsage, UsageErrorsExitTwoWithTheFaultAndAPointerToHelp) {
  const std::wstring n = Prefix() + L"u";
  struct Case {
    std::vector<std::wstring> args;
    std::string fault;  // the first line after "telmora-cli: ", where the case pins it
  };
  const std::vector<Case> cases = {
      {{}, "no verb given"},
      {{L"bogus"}, "unknown verb 'bogus'"},
      {{L"--bogus"}, "the verb comes first, then the options; '--bogus' is no verb"},
      {{L"--user", L"list"}, "the verb comes first, then the options: telmora-cli list --user ..."},
      {{L"--all", L"--json", L"check"}, "the verb comes first, then the options: telmora-cli check --all ..."},
      {{L"--version", L"extra"}, "--version takes nothing after it, from 'extra'"},
      {{L"list", L"extra"}, ""},
      {{L"list", L"--dir", L"C:\\d"}, "list: takes no --dir"},
      {{L"list", L"--no-dir"}, "list: takes no --no-dir"},
      {{L"list", L"--machine", L"--user"}, ""},
      {{L"list", L"--all", L"--user"}, ""},
      {{L"list", L"--frobnicate"}, "list: unknown option '--frobnicate'"},
      {{L"show"}, ""},
      {{L"show", n, L"--all"}, ""},
      {{L"show", n, L"other"}, ""},
      {{L"show", L""}, ""},
      {{L"define", n}, ""},
      {{L"define", n, L"C:\\x.exe", L"--dir"}, "define: --dir needs a folder"},
      {{L"define", n, L"C:\\x.exe", L"--dir", L""}, "define: --dir needs a folder (--no-dir removes the Path value)"},
      {{L"define", n, L"C:\\x.exe", L"--dir="}, "define: --dir needs a folder (--no-dir removes the Path value)"},
      {{L"define", n, L"C:\\x.exe", L"--dir", L"--"}, "define: --dir needs a folder"},
      {{L"define", n, L"C:\\x.exe", L"--dir", L"--user"}, "define: --dir needs a folder"},
      {{L"define", n, L"C:\\x.exe", L"--dir", L"C:\\a", L"--no-dir"}, "define: --dir and --no-dir exclude each other"},
      {{L"define", n, L"C:\\x.exe", L"--no-dir", L"--dir", L"C:\\a"}, "define: --dir and --no-dir exclude each other"},
      {{L"define", n, L"C:\\x.exe", L"--dir", L"C:\\a", L"--dir", L"C:\\b"}, "define: --dir given twice"},
      {{L"define", n, L"C:\\x.exe", L"--json"}, ""},
      {{L"define", L"", L"C:\\x.exe"}, ""},
      {{L"define", n, L""}, ""},
      {{L"define", n, L"C:\\x.exe", L"--all"}, ""},
      {{L"remove"}, ""},
      {{L"remove", n, L"--json"}, ""},
      {{L"remove", L""}, ""},
      {{L"check", n}, ""},
      {{L"check", L"--dry-run"}, "check: --dry-run goes with --fix"},
      {{L"list", L"--fix"}, "list: takes no --fix"},
  };
  const auto machine = Snap(Scope::Machine), user = Snap(Scope::User);
  for (const auto& c : cases) {
    std::wstring line;
    for (const auto& a : c.args) line += L"[" + a + L"] ";
    SCOPED_TRACE(U8(line));
    const Result r = Cli(c.args);
    EXPECT_EQ(r.exit, 2u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("telmora-cli: ", 0), 0u) << r.err;
    // Exactly two lines: the fault, then the pointer.
    const std::size_t first = r.err.find('\n');
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(first + 1), "Run 'telmora-cli --help' for the usage.\n");
    if (!c.fault.empty()) {
      EXPECT_EQ(r.err.substr(13, first - 13), c.fault);
    }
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
  testing_support::RawValue def = QueryW(root(), key);
  EXPECT_EQ(def.status, ERROR_SUCCESS);
  EXPECT_EQ(def.type, DWORD(REG_SZ));
  EXPECT_EQ(def.data, Sz(L"C:\\Tools\\tool.exe"));
  EXPECT_EQ(QueryW(root(), key, L"Path").status, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(KeyExists(RootFor(other), ItemPathW(key))) << "written to the other scope too";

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
                                                            "path=\"C:\\Tools\\tool.exe\"", "dir=null",
                                                            "target=null", "arguments=null"}));

  // Redefined with a Path value; a value of another program's is kept.
  ASSERT_EQ(SetRaw(root(), ItemPathW(key), L"Extra", REG_DWORD, std::string("\x2a\0\0\0", 4)), ERROR_SUCCESS);
  r = Run({L"define", name, L"C:\\Tools\\v2.exe", L"--dir", L"C:\\Tools;C:\\Lib"});
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(QueryW(root(), key).data, Sz(L"C:\\Tools\\v2.exe"));
  def = QueryW(root(), key, L"Path");
  EXPECT_EQ(def.type, DWORD(REG_SZ));
  EXPECT_EQ(def.data, Sz(L"C:\\Tools;C:\\Lib"));
  // Without --dir the Path value stays as it was.
  r = Run({L"define", name, L"C:\\Tools\\v3.exe"});
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(QueryW(root(), key).data, Sz(L"C:\\Tools\\v3.exe"));
  EXPECT_EQ(QueryW(root(), key, L"Path").data, Sz(L"C:\\Tools;C:\\Lib"));
  EXPECT_EQ(QueryW(root(), key, L"Extra").data, std::string("\x2a\0\0\0", 4));

  // show by the name as listed, as typed for define, and in another case: the name as stored.
  for (const std::wstring& asked : {key, name, std::wstring(L"TCLI") + name.substr(4) + L".exe"}) {
    SCOPED_TRACE(U8(asked));
    r = Run({L"show", asked});
    EXPECT_EQ(r.exit, 0u) << r.err;
    EXPECT_EQ(r.out, U8(key) + "\tC:\\Tools\\v3.exe\tC:\\Tools;C:\\Lib\t\t\n");
    EXPECT_EQ(r.err, "");
  }
  r = Run({L"show", name, L"--json"});
  EXPECT_EQ(r.exit, 0u);
  const auto shown = ParseJson(r.out);
  ASSERT_EQ(shown.items.size(), 1u);
  EXPECT_EQ(Members(shown.items[0]), (std::vector<std::string>{"scope=\"" + U8(ScopeWord(scope())) + "\"",
                                                                "name=\"" + U8(key) + "\"",
                                                                "path=\"C:\\Tools\\v3.exe\"",
                                                                "dir=\"C:\\Tools;C:\\Lib\"",
                                                                "target=null", "arguments=null"}));
  EXPECT_EQ(Cli({L"show", name, ScopeFlag(other)}).exit, 1u);

  // remove takes the key with its values and subkeys.
  ASSERT_EQ(SetRaw(root(), ItemPathW(key) + L"\\sub\\deeper", L"v", REG_SZ, Sz(L"x")), ERROR_SUCCESS);
  r = Run({L"remove", name});
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_FALSE(KeyExists(root(), ItemPathW(key)));
  r = Run({L"remove", name});
  EXPECT_EQ(r.exit, 1u);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "telmora-cli: remove: no command '" + U8(name) + "' (" + U8(ScopeWord(scope())) + ")\n");
  r = Run({L"show", name});
  EXPECT_EQ(r.exit, 1u);
  EXPECT_EQ(r.out, "");
  // A JSON pipeline gets JSON either way.
  r = Run({L"show", name, L"--json"});
  EXPECT_EQ(r.exit, 1u);
  EXPECT_EQ(r.out, "null\n");
  EXPECT_EQ(r.err, "telmora-cli: show: no command '" + U8(name) + "' (" + U8(ScopeWord(scope())) + ")\n");
}

// The exact name first, then the extension rule's key name; names after "--" may start with -.
TEST_P(CliScope, TheExactNameComesBeforeTheExtensionRule) {
  const std::wstring bare = Prefix() + L"go", ruled = bare + L".EXE";
  ASSERT_EQ(SetRaw(root(), ItemPathW(bare), L"", REG_SZ, Sz(L"C:\\bare.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPathW(ruled), L"", REG_SZ, Sz(L"C:\\ruled.exe")), ERROR_SUCCESS);
  EXPECT_EQ(Run({L"show", bare}).out, U8(bare) + "\tC:\\bare.exe\t\t\t\n");
  EXPECT_EQ(Run({L"remove", bare}).exit, 0u);
  EXPECT_FALSE(KeyExists(root(), ItemPathW(bare)));
  EXPECT_TRUE(KeyExists(root(), ItemPathW(ruled)));
  EXPECT_EQ(Run({L"show", bare}).out, U8(ruled) + "\tC:\\ruled.exe\t\t\t\n");
  EXPECT_EQ(Run({L"remove", bare}).exit, 0u);
  EXPECT_FALSE(KeyExists(root(), ItemPathW(ruled)));
  EXPECT_EQ(Run({L"remove", bare}).exit, 1u);

  // A name with its own extension keeps it; a leading dash is a name after "--".
  EXPECT_EQ(Run({L"define", Prefix() + L"s.bat", L"C:\\s.bat"}).exit, 0u);
  EXPECT_EQ(QueryW(root(), Prefix() + L"s.bat").data, Sz(L"C:\\s.bat"));
  extra.push_back(L"-" + Prefix() + L"dash.EXE");
  EXPECT_EQ(Cli({L"define", ScopeFlag(scope()), L"--", L"-" + Prefix() + L"dash", L"-C:\\d.exe"}).exit, 0u);
  EXPECT_EQ(QueryW(root(), L"-" + Prefix() + L"dash.EXE").data, Sz(L"-C:\\d.exe"));
  EXPECT_EQ(Cli({L"remove", ScopeFlag(scope()), L"--", L"-" + Prefix() + L"dash"}).exit, 0u);
  EXPECT_FALSE(KeyExists(root(), ItemPathW(L"-" + Prefix() + L"dash.EXE")));
}

// A listed name never holds a backslash: such a name names no command and reaches
// neither a key below a command nor App Paths itself.
TEST_P(CliScope, NamesWithABackslashNameNoCommand) {
  const std::wstring parent = Prefix() + L"p";
  ASSERT_EQ(SetRaw(root(), ItemPathW(parent), L"", REG_SZ, Sz(L"C:\\p.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPathW(parent) + L"\\child.EXE", L"", REG_SZ, Sz(L"C:\\c.exe")), ERROR_SUCCESS);
  const auto before = Snap(scope());
  for (const std::wstring& name : {parent + L"\\child", parent + L"\\child.EXE", std::wstring(L"\\"),
                                   std::wstring(L"\\\\"), L"\\" + parent}) {
    SCOPED_TRACE(U8(name));
    EXPECT_EQ(Run({L"remove", name}).exit, 1u);
    EXPECT_EQ(Run({L"show", name}).exit, 1u);
  }
  EXPECT_EQ(robust::Compare(before, Snap(scope())), robust::Diff{});
}

// Every name that define accepts can be listed, shown, exported and removed again; the
// names that could not are refused by define with status 2 and the reason, and name no
// command for show and remove (status 1, never 3), with nothing written.
TEST_P(CliScope, NamesThatCouldNotBeReachedAgainAreRefused) {
  const std::wstring parent = Prefix() + L"p.exe";
  ASSERT_EQ(SetRaw(root(), ItemPathW(parent), L"", REG_SZ, Sz(L"C:\\p.exe")), ERROR_SUCCESS);
  const std::string backslash = "the name holds a backslash, which would make a key inside another";
  const std::string dots = "the name is '.' or '..', which names no key of its own";
  const std::string tooLong = "registry key names hold at most 255 characters (with .EXE appended)";
  struct Case {
    std::wstring name;
    std::string fault;
  };
  const std::vector<Case> cases = {
      {Prefix() + L"a\\b", backslash},
      {parent + L"\\sub", backslash},
      {L"\\" + Prefix() + L"lead", backslash},
      {L"..\\..\\Run\\" + Prefix() + L"evil", backslash},
      {Prefix() + L"trail\\", backslash},
      {L".", dots},
      {L"..", dots},
      {Prefix() + L"new\nline", "the name holds a line break"},
      {Prefix() + L"cr\rx", "the name holds a line break"},
      {Prefix() + std::wstring(252 - Prefix().size(), L'n'), tooLong},
      {Prefix() + std::wstring(300, L'n') + L".exe", tooLong},
  };
  const auto before = Snap(scope());
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.name));
    Result r = Run({L"define", c.name, L"C:\\bin\\tool.exe"});
    EXPECT_EQ(r.exit, 2u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "telmora-cli: define: NAME '" + U8(c.name) + "': " + c.fault +
                         "\nRun 'telmora-cli --help' for the usage.\n");
    for (const wchar_t* verb : {L"show", L"remove"}) {
      r = Run({verb, c.name});
      EXPECT_EQ(r.exit, 1u) << U8(verb) << ": " << r.err;
      EXPECT_EQ(r.err, "telmora-cli: " + U8(verb) + ": no command '" + U8(c.name) + "' (" + U8(ScopeWord(scope())) + ")\n");
    }
    r = Run({L"show", c.name, L"--json"});
    EXPECT_EQ(r.exit, 1u);
    EXPECT_EQ(r.out, "null\n");
  }
  const auto diff = robust::Compare(before, Snap(scope()));
  EXPECT_EQ(diff, robust::Diff{}) << robust::Describe(diff);
}

// define then export: every name define accepts exports, and imports back to the same keys.
TEST_P(CliScope, EveryNameDefineAcceptsExportsAndImportsBack) {
  const std::wstring p = Prefix() + L"x-";
  const std::vector<std::wstring> names = {
      p + L"plain",        p + L"sp ace",       p + L"tab\there",   p + L"q\"uote",    p + L"[br]=ack",
      p + L"%pct%;semi",   p + L"...",          p + L".",           p + L"\u0141\u00f3d\u017a",
      p + L"\U0001F600",   p + L"-dash/slash",  p + std::wstring(251 - p.size(), L'n'),
      p + std::wstring(251 - p.size(), L'm') + L".bat",
  };
  for (const auto& n : names) {
    SCOPED_TRACE(U8(n));
    const Result r = Cli({L"define", ScopeFlag(scope()), L"--dir", L"C:\\bin", L"--", n, L"C:\\bin\\" + n + L".exe"});
    EXPECT_EQ(r.exit, 0u) << r.err;
    EXPECT_EQ(Cli({L"show", ScopeFlag(scope()), L"--", n}).exit, 0u);
  }
  const auto defined = Snap(scope());
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring file = std::wstring(temp) + Prefix() + L"names.reg";
  Result r = Run({L"export", file});
  ASSERT_EQ(r.exit, 0u) << r.err;
  for (const auto& n : names) EXPECT_EQ(Cli({L"remove", ScopeFlag(scope()), L"--", n}).exit, 0u) << U8(n);
  for (const auto& n : names) EXPECT_EQ(Cli({L"show", ScopeFlag(scope()), L"--", n}).exit, 1u) << U8(n);
  r = Cli({L"import", file});
  EXPECT_EQ(r.exit, 0u) << r.err;
  DeleteFileW(file.c_str());
  const auto diff = robust::Compare(defined, Snap(scope()));
  EXPECT_EQ(diff, robust::Diff{}) << robust::Describe(diff);
}

// --no-dir removes the Path value (and is no fault where there is none); other values stay.
TEST_P(CliScope, NoDirRemovesThePathValue) {
  const std::wstring name = Prefix() + L"nodir", key = name + L".EXE";
  ASSERT_EQ(Run({L"define", name, L"C:\\a.exe", L"--dir", L"C:\\a"}).exit, 0u);
  ASSERT_EQ(SetRaw(root(), ItemPathW(key), L"Extra", REG_SZ, Sz(L"kept")), ERROR_SUCCESS);
  for (int twice = 0; twice < 2; ++twice) {
    const Result r = Run({L"define", name, L"C:\\b.exe", L"--no-dir"});
    EXPECT_EQ(r.exit, 0u) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(QueryW(root(), key).data, Sz(L"C:\\b.exe"));
    EXPECT_EQ(QueryW(root(), key, L"Path").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(QueryW(root(), key, L"Extra").data, Sz(L"kept"));
  }
  EXPECT_EQ(Run({L"show", name}).out, U8(key) + "\tC:\\b.exe\t\t\t\n");
}

// A Path value that is not text is said so (an "error" in JSON, a warning naming the scope
// on standard error), as a default value that is not text is; with --all too.
TEST_P(CliScope, ValuesThatAreNotTextAreReportedWithTheirScope) {
  const std::wstring p = Prefix() + L"nt-";
  const std::string dword("\1\0\0\0", 4);
  ASSERT_EQ(SetRaw(root(), ItemPathW(p + L"dir.EXE"), L"", REG_SZ, Sz(L"C:\\d.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPathW(p + L"dir.EXE"), L"Path", REG_DWORD, dword), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPathW(p + L"both.EXE"), L"", REG_DWORD, dword), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPathW(p + L"both.EXE"), L"Path", REG_BINARY, "xy"), ERROR_SUCCESS);
  const std::string where = " (" + U8(ScopeWord(scope())) + "): ";
  struct Case {
    std::wstring key;
    std::string path, error;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {p + L"dir.EXE", "C:\\d.exe", "Invalid data type for 'Path'", {"Invalid data type for 'Path'"}},
      {p + L"both.EXE", "", "Invalid data type for ''; Invalid data type for 'Path'",
       {"Invalid data type for ''", "Invalid data type for 'Path'"}},
  };
  for (const std::vector<std::wstring>& args : {std::vector<std::wstring>{L"list", ScopeFlag(scope())},
                                                std::vector<std::wstring>{L"list", L"--all"}}) {
    SCOPED_TRACE(U8(args.back()));
    const Result text = Cli(args);
    EXPECT_EQ(text.exit, 0u);
    std::vector<std::wstring> json = args;
    json.push_back(L"--json");
    const Result r = Cli(json);
    const auto listed = ParseJson(r.out);
    for (const auto& c : cases) {
      SCOPED_TRACE(U8(c.key));
      for (const auto& w : c.warnings)
        EXPECT_NE(text.err.find("telmora-cli: list '" + U8(c.key) + "'" + where + w + "\n"), std::string::npos) << text.err;
      const auto objects = Objects(listed, c.key);
      ASSERT_EQ(objects.size(), 1u);
      EXPECT_EQ(objects[0]->Get(L"dir")->kind, json_check::Value::Null);
      ASSERT_NE(objects[0]->Get(L"error"), nullptr);
      EXPECT_EQ(U8(objects[0]->Get(L"error")->text), c.error);
    }
  }
}

// A table of registry states against check's findings: each kind, a command with two,
// commands with none. The kinds and lines are the same from any working folder, even one
// where a relative path happens to name a file.
TEST_P(CliScope, CheckFindsEachWayACommandFails) {
  wchar_t self[MAX_PATH];
  const std::wstring selfPath(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  const std::wstring p = Prefix() + L"k-";
  struct Value {
    DWORD type;
    std::string bytes;
  };
  const auto sz = [](const std::wstring& text) { return std::optional<Value>(Value{REG_SZ, Sz(text)}); };
  struct Case {
    std::wstring name;
    std::optional<Value> program, dir;
    std::vector<std::string> kinds;
  };
  const std::vector<Case> cases = {
      {p + L"exists.EXE", sz(selfPath), {}, {}},
      {p + L"quoted.EXE", sz(L"\"" + selfPath + L"\""), {}, {}},
      {p + L"quoted-space.EXE", sz(L"\"" + selfPath + L"\"  "), {}, {}},
      {p + L"expand.EXE", Value{REG_EXPAND_SZ, Sz(L"%SystemRoot%\\notepad.exe")}, {}, {}},
      {p + L"expand-sz.EXE", sz(L"%SystemRoot%\\notepad.exe"), {}, {}},
      {p + L"with-dirs.EXE", sz(selfPath), sz(L"%SystemRoot%;;C:\\ ; \"C:\\windows\""), {}},
      {p + L"missing.EXE", sz(L"C:\\no\\such\\file.exe"), {}, {"missing"}},
      {p + L"missing-quoted.EXE", sz(L"\"C:\\no such\\file.exe\""), {}, {"missing"}},
      {p + L"missing-var.EXE", sz(L"%SystemRoot%\\no-such-file.exe"), {}, {"missing"}},
      {p + L"folder.EXE", sz(L"C:\\windows"), {}, {"folder"}},
      {p + L"empty.EXE", sz(L""), {}, {"empty"}},
      {p + L"empty-quotes.EXE", sz(L"\"\""), {}, {"empty"}},
      {p + L"no-default.EXE", {}, sz(L"C:\\"), {"empty"}},
      {p + L"dword.EXE", Value{REG_DWORD, std::string("\1\0\0\0", 4)}, {}, {"not-text"}},
      {p + L"binary.EXE", Value{REG_BINARY, "C:\\x"}, {}, {"not-text"}},
      {p + L"relative.EXE", sz(L"bin\\tool.exe"), {}, {"relative"}},
      {p + L"drive-relative.EXE", sz(L"C:bin\\tool.exe"), {}, {"relative"}},
      {p + L"root-relative.EXE", sz(L"\\windows\\notepad.exe"), {}, {"relative"}},
      {p + L"bare.EXE", sz(L"notepad.exe"), {}, {"relative"}},
      {p + L"after-quote.EXE", sz(L"\"" + selfPath + L"\" garbage"), {}, {"not-a-path"}},
      {p + L"glued.EXE", sz(L"\"" + selfPath + L"\"x"), {}, {"not-a-path"}},
      {p + L"unclosed.EXE", sz(L"\"" + selfPath), {}, {"not-a-path"}},
      {p + L"nul.EXE", sz(L"NUL"), {}, {"not-a-path"}},
      {p + L"com1.EXE", sz(L"com1.exe"), {}, {"not-a-path"}},
      {p + L"device.EXE", sz(L"\\\\.\\pipe\\x"), {}, {"not-a-path"}},
      {p + L"dir-missing.EXE", sz(selfPath), sz(L"C:\\windows;C:\\no\\such\\dir"), {"path-missing"}},
      {p + L"dir-file.EXE", sz(selfPath), sz(selfPath), {"path-missing"}},
      {p + L"dir-relative.EXE", sz(selfPath), sz(L"bin"), {"path-missing"}},
      {p + L"two.EXE", sz(L"C:\\no\\such\\file.exe"), sz(L"C:\\no\\such\\dir"), {"missing", "path-missing"}},
  };
  for (const auto& c : cases) {
    const std::wstring key = ItemPathW(c.name);
    if (c.program) {
      ASSERT_EQ(SetRaw(root(), key, L"", c.program->type, c.program->bytes), ERROR_SUCCESS);
    }
    if (c.dir) {
      ASSERT_EQ(SetRaw(root(), key, L"Path", c.dir->type, c.dir->bytes), ERROR_SUCCESS);
    }
  }
  std::vector<std::string> expected;  // "KIND\tNAME"
  for (const auto& c : cases)
    for (const auto& kind : c.kinds) expected.push_back(kind + "\t" + U8(c.name));
  std::sort(expected.begin(), expected.end());
  // A folder where "bin\tool.exe" and "bin" exist, and one where they do not.
  wchar_t temp[MAX_PATH], before[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  GetCurrentDirectoryW(MAX_PATH, before);
  const std::wstring here = std::wstring(temp) + Prefix() + L"cwd";
  CreateDirectoryW(here.c_str(), nullptr);
  CreateDirectoryW((here + L"\\bin").c_str(), nullptr);
  CloseHandle(CreateFileW((here + L"\\bin\\tool.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  const auto runIn = [&](const std::wstring& cwd, std::vector<std::wstring> args) {
    EXPECT_TRUE(SetCurrentDirectoryW(cwd.c_str()));
    Result r = Run(std::move(args));
    SetCurrentDirectoryW(before);
    return r;
  };
  std::string firstOut;
  for (const std::wstring& cwd : {here, std::wstring(L"C:\\windows\\system32")}) {
    SCOPED_TRACE(U8(cwd));
    Result r = runIn(cwd, {L"check"});
    EXPECT_EQ(r.exit, 1u);
    std::vector<std::string> found;
    for (const auto& line : Lines(r.out, "")) {
      const std::size_t tab = line.find('\t');
      if (line.compare(tab + 1, U8(p).size(), U8(p)) == 0) found.push_back(line.substr(0, line.find('\t', tab + 1)));
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    std::vector<std::string> ours = Lines(r.out, "");
    ours.erase(std::remove_if(ours.begin(), ours.end(), [&](const std::string& l) { return l.find(U8(p)) == std::string::npos; }),
               ours.end());
    if (firstOut.empty()) firstOut = std::accumulate(ours.begin(), ours.end(), std::string());
    else EXPECT_EQ(std::accumulate(ours.begin(), ours.end(), std::string()), firstOut) << "depends on the folder";
    // The columns: kind, name, path, Path value; a command with two findings has two lines.
    EXPECT_EQ(Lines(r.out, "missing\t" + U8(p) + "two.EXE"),
              std::vector<std::string>{"missing\t" + U8(p) + "two.EXE\tC:\\no\\such\\file.exe\tC:\\no\\such\\dir"});
    EXPECT_EQ(Lines(r.out, "path-missing\t" + U8(p) + "two.EXE"),
              std::vector<std::string>{"path-missing\t" + U8(p) + "two.EXE\tC:\\no\\such\\file.exe\tC:\\no\\such\\dir"});
    EXPECT_EQ(Lines(r.out, "not-text\t" + U8(p) + "dword.EXE"), std::vector<std::string>{"not-text\t" + U8(p) + "dword.EXE\t\t"});
    // Why the path column is empty is said once, on standard error.
    const std::string warning = "'" + U8(p) + "dword.EXE' (" + U8(ScopeWord(scope())) + "): Invalid data type for ''\n";
    EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(warning), r.err.rfind(warning));

    // JSON: the listing's objects with a "problem".
    r = runIn(cwd, {L"check", L"--json"});
    EXPECT_EQ(r.exit, 1u);
    const auto checked = ParseJson(r.out);
    found.clear();
    for (const auto* o : Objects(checked, p)) {
      ASSERT_NE(o->Get(L"problem"), nullptr);
      found.push_back(U8(o->Get(L"problem")->text) + "\t" + U8(o->Get(L"name")->text));
      if (o->Get(L"name")->text == p + L"dword.EXE") {
        ASSERT_NE(o->Get(L"error"), nullptr);
        EXPECT_EQ(o->Get(L"error")->text, L"Invalid data type for ''");
        EXPECT_EQ(o->Get(L"path")->kind, json_check::Value::Null);
      }
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
  }
  DeleteFileW((here + L"\\bin\\tool.exe").c_str());
  RemoveDirectoryW((here + L"\\bin").c_str());
  RemoveDirectoryW(here.c_str());

  // Once they are gone, check passes unless commands of others are broken.
  for (const auto& c : cases) ForceDelete(root(), ItemPathW(c.name));
  const Result r = Run({L"check"});
  EXPECT_EQ(r.out.find(U8(p)), std::string::npos) << r.out;
  EXPECT_EQ(r.exit, r.out.empty() ? 0u : 1u) << r.out;
}

// check --fix removes the commands whose program is gone (missing, folder) and nothing
// else, all or none: a refusal of one leaves every command in place.
TEST_P(CliScope, CheckFixRemovesOnlyTheDeadCommandsAllOrNone) {
  wchar_t self[MAX_PATH];
  const std::wstring selfPath(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  const std::wstring p = Prefix() + L"fix-";
  struct Case {
    std::wstring name, path, dir, kind;  // kind: what --fix removes it as; empty: kept
  };
  const std::vector<Case> cases = {
      {p + L"missing.EXE", L"C:\\no\\such\\file.exe", L"", L"missing"},
      {p + L"folder.EXE", L"C:\\windows", L"", L"folder"},
      {p + L"tree.EXE", L"%SystemRoot%\\no-such.exe", L"C:\\no\\dir", L"missing"},
      {p + L"alive.EXE", selfPath, L"", L""},
      {p + L"relative.EXE", L"bin\\x.exe", L"", L""},
      {p + L"empty.EXE", L"", L"", L""},
      {p + L"device.EXE", L"NUL", L"", L""},
      {p + L"dir-missing.EXE", selfPath, L"C:\\no\\such\\dir", L""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(SetRaw(root(), ItemPathW(c.name), L"", REG_SZ, Sz(c.path)), ERROR_SUCCESS);
    if (!c.dir.empty()) {
      ASSERT_EQ(SetRaw(root(), ItemPathW(c.name), L"Path", REG_SZ, Sz(c.dir)), ERROR_SUCCESS);
    }
  }
  ASSERT_EQ(SetRaw(root(), ItemPathW(p + L"tree.EXE") + L"\\sub", L"v", REG_DWORD, std::string("\7\0\0\0", 4)), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPathW(p + L"not-text.EXE"), L"", REG_DWORD, std::string("\1\0\0\0", 4)), ERROR_SUCCESS);
  std::vector<std::string> removed;  // as listed: "KIND\tNAME\tPATH\tDIR"
  for (const auto& c : cases)
    if (!c.kind.empty()) removed.push_back(U8(c.kind + L"\t" + c.name + L"\t" + c.path + L"\t" + c.dir));
  std::sort(removed.begin(), removed.end());
  const auto ours = [&](const std::string& out) {
    std::vector<std::string> lines = Lines(out, "");
    for (const auto& l : lines) EXPECT_NE(l.find(U8(p)), std::string::npos) << "--fix would take a command of others: " << l;
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const auto before = Snap(scope());

  // --dry-run lists them and removes nothing; 1, as check says when it finds something.
  Result r = Run({L"check", L"--fix", L"--dry-run"});
  EXPECT_EQ(r.exit, 1u) << r.err;
  ASSERT_EQ(ours(r.out), removed);
  EXPECT_EQ(robust::Compare(before, Snap(scope())), robust::Diff{});

  // One of them refuses its removal: none goes.
  {
    DaclGuard guard(root(), ItemPathW(p + L"tree.EXE") + L"\\sub");
    ASSERT_TRUE(guard.Saved());
    ASSERT_EQ(guard.Set("D:"), ERROR_SUCCESS);
    r = Run({L"check", L"--fix"});
    EXPECT_EQ(r.exit, 3u);
    EXPECT_EQ(r.out, "");
    // The key that refused, in full, and that nothing was removed.
    const std::string root = scope() == Scope::User ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
    // The plan reads each command it removes (for the undo file) before the rights are checked.
    EXPECT_NE(r.err.find("Failed to read the key '" + root + "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" +
                         U8(p) + "tree.EXE\\sub'; nothing was written: " + SystemReason(ERROR_ACCESS_DENIED)),
              std::string::npos)
        << r.err;
  }
  const auto diff = robust::Compare(before, Snap(scope()));
  EXPECT_EQ(diff, robust::Diff{}) << robust::Describe(diff);

  // --backup: the undo file, written before the first removal, brings them back exactly.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring undo = std::wstring(temp) + Prefix() + L"fix-undo.reg";
  DeleteFileW(undo.c_str());
  r = Run({L"check", L"--fix", L"--backup", undo});
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(ours(r.out), removed);
  for (const auto& c : cases) EXPECT_EQ(KeyExists(root(), ItemPathW(c.name)), c.kind.empty()) << U8(c.name);
  EXPECT_TRUE(KeyExists(root(), ItemPathW(p + L"not-text.EXE")));
  r = Cli({L"import", undo, L"--quiet"});
  EXPECT_EQ(r.exit, 0u) << r.err;
  const auto undone = robust::Compare(before, Snap(scope()));
  EXPECT_EQ(undone, robust::Diff{}) << robust::Describe(undone);
  DeleteFileW(undo.c_str());
  // --backup and --dry-run go with --fix only.
  EXPECT_EQ(Run({L"check", L"--backup", undo}).exit, 2u);
  EXPECT_EQ(Run({L"check", L"--dry-run"}).exit, 2u);

  r = Run({L"check", L"--fix"});
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(ours(r.out), removed);
  for (const auto& c : cases) EXPECT_EQ(KeyExists(root(), ItemPathW(c.name)), c.kind.empty()) << U8(c.name);
  // Nothing left to remove; the JSON form lists the same objects as check does.
  r = Run({L"check", L"--fix", L"--json"});
  EXPECT_EQ(r.exit, 0u);
  EXPECT_EQ(Objects(ParseJson(r.out), p).size(), 0u);
  ASSERT_EQ(SetRaw(root(), ItemPathW(p + L"again.EXE"), L"", REG_SZ, Sz(L"C:\\gone.exe")), ERROR_SUCCESS);
  r = Run({L"check", L"--fix", L"--json"});
  const auto listed = ParseJson(r.out);
  const auto objects = Objects(listed, p);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]->Get(L"problem")->text, L"missing");
  EXPECT_EQ(objects[0]->Get(L"path")->text, L"C:\\gone.exe");
  EXPECT_FALSE(KeyExists(root(), ItemPathW(p + L"again.EXE")));
}

INSTANTIATE_TEST_SUITE_P(, CliScope, ::testing::Values(Scope::Machine, Scope::User), ScopeName);

// ---------------------------------------------------------------------------------------

// Without a scope option, machine: the window's key.
TEST_F(CliTest, MachineIsTheDefaultScope) {
  const std::wstring name = Prefix() + L"default", key = name + L".EXE";
  EXPECT_EQ(Cli({L"define", name, L"C:\\d.exe"}).exit, 0u);
  EXPECT_EQ(QueryW(HKEY_LOCAL_MACHINE, key).data, Sz(L"C:\\d.exe"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, ItemPathW(key)));
  EXPECT_EQ(Lines(Cli({L"list"}).out, U8(name)), std::vector<std::string>{U8(key) + "\tC:\\d.exe\t"});
  EXPECT_EQ(Cli({L"show", name}).exit, 0u);
  EXPECT_EQ(Cli({L"remove", name}).exit, 0u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ItemPathW(key)));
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
  // Both programs are missing, and the two scopes point at different ones.
  r = Cli({L"check", L"--all"});
  EXPECT_EQ(r.exit, 1u);
  for (const char* kind : {"missing\t", "shadowed\t"}) {
    EXPECT_EQ(Lines(r.out, kind + std::string("machine\t") + U8(name)),
              std::vector<std::string>{kind + std::string("machine\t") + U8(key) + "\tC:\\m.exe\t"});
    EXPECT_EQ(Lines(r.out, kind + std::string("user\t") + U8(name)),
              std::vector<std::string>{kind + std::string("user\t") + U8(key) + "\tC:\\u.exe\tC:\\ud"});
  }
}

// --all: a command in both scopes is shadowed where the targets differ, and both entries
// are reported; names and paths compare case-blind, as the file system and registry do.
TEST_F(CliTest, CheckAllReportsCommandsDefinedInBothScopesWithDifferentTargets) {
  wchar_t self[MAX_PATH];
  const std::wstring selfPath(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  std::wstring upper = selfPath;
  CharUpperBuffW(upper.data(), DWORD(upper.size()));
  const std::wstring p = Prefix() + L"sh-";
  struct Case {
    std::wstring machineKey, userKey;
    std::optional<std::wstring> machinePath, userPath;  // none: a DWORD default value
    bool shadowed;
  };
  const std::vector<Case> cases = {
      {p + L"alike.EXE", p + L"alike.EXE", selfPath, selfPath, false},
      {p + L"case.EXE", p + L"case.EXE", selfPath, upper, false},
      {p + L"quoted.EXE", p + L"quoted.EXE", selfPath, L"\"" + selfPath + L"\"", false},
      {p + L"expanded.EXE", p + L"expanded.EXE", L"%SystemRoot%\\notepad.exe", L"C:\\windows\\NOTEPAD.EXE", false},
      {p + L"differ.EXE", p + L"differ.EXE", selfPath, L"C:\\windows\\notepad.exe", true},
      {p + L"name-case.EXE", p + L"NAME-CASE.exe", selfPath, L"C:\\windows\\notepad.exe", true},
      {p + L"not-text.EXE", p + L"not-text.EXE", std::nullopt, std::nullopt, false},
      {p + L"one-text.EXE", p + L"one-text.EXE", selfPath, std::nullopt, true},
      {p + L"machine-only.EXE", L"", selfPath, std::nullopt, false},
  };
  const auto write = [](HKEY root, const std::wstring& key, const std::optional<std::wstring>& path) {
    return path ? SetRaw(root, ItemPathW(key), L"", REG_SZ, Sz(*path))
                : SetRaw(root, ItemPathW(key), L"", REG_DWORD, std::string("\1\0\0\0", 4));
  };
  for (const auto& c : cases) {
    ASSERT_EQ(write(HKEY_LOCAL_MACHINE, c.machineKey, c.machinePath), ERROR_SUCCESS);
    if (!c.userKey.empty()) {
      ASSERT_EQ(write(HKEY_CURRENT_USER, c.userKey, c.userPath), ERROR_SUCCESS);
    }
  }
  const Result r = Cli({L"check", L"--all"});
  EXPECT_EQ(r.exit, 1u);
  const Result json = Cli({L"check", L"--all", L"--json"});
  const auto checked = ParseJson(json.out);
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.machineKey));
    const std::vector<std::string> none;
    EXPECT_EQ(Lines(r.out, "shadowed\tmachine\t" + U8(c.machineKey)).size(), c.shadowed ? 1u : 0u);
    if (!c.userKey.empty()) {
      EXPECT_EQ(Lines(r.out, "shadowed\tuser\t" + U8(c.userKey)).size(), c.shadowed ? 1u : 0u);
    }
    std::vector<std::string> scopes;
    for (const auto* o : Objects(checked, c.machineKey))
      if (o->Get(L"problem")->text == L"shadowed") scopes.push_back(U8(o->Get(L"scope")->text));
    const std::vector<std::string> both = {"machine", "user"};
    EXPECT_EQ(scopes, c.shadowed ? both : none);
  }
  // Only --all compares the scopes.
  EXPECT_EQ(Cli({L"check", L"--machine"}).out.find("shadowed"), std::string::npos);
  EXPECT_EQ(Cli({L"check", L"--user"}).out.find("shadowed"), std::string::npos);
}

// The Run dialog is a 64-bit process on 64-bit Windows: check judges paths as it does,
// whichever build runs. The 32-bit build (under WOW64) must not look in SysWOW64 for
// System32, nor expand %ProgramFiles% to the x86 folder.
TEST_F(CliTest, CheckLooksAtPathsAsThe64BitShellDoes) {
#ifndef _WIN64
  BOOL wow64 = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) GTEST_SKIP() << "32-bit Windows: no WOW64 to see through";
#endif
  // This test is built as the program under test is, so it sees what that build sees.
  const auto native = [](auto action) {
#ifdef _WIN64
    return action();
#else
    void* old = nullptr;
    Wow64DisableWow64FsRedirection(&old);
    const auto result = action();
    Wow64RevertWow64FsRedirection(old);
    return result;
#endif
  };
  const auto touch = [](const std::wstring& file) {
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return h != INVALID_HANDLE_VALUE;
  };
  const auto env = [](const wchar_t* name) {
    wchar_t value[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
    return std::wstring(value, n < MAX_PATH ? n : 0);
  };
  wchar_t sys[MAX_PATH], wow[MAX_PATH];
  const std::wstring system32(sys, GetSystemDirectoryW(sys, MAX_PATH));
  const UINT wowLength = GetSystemWow64DirectoryW(wow, MAX_PATH);
  if (wowLength == 0) GTEST_SKIP() << "no SysWOW64 folder: a 32-bit Windows";
  const std::wstring syswow64(wow, wowLength);
#ifdef _WIN64
  const std::wstring programFiles64 = env(L"ProgramFiles");
#else
  const std::wstring programFiles64 = env(L"ProgramW6432");
#endif
  const std::wstring programFiles86 = env(L"ProgramFiles(x86)");
  ASSERT_FALSE(programFiles64.empty());
  ASSERT_FALSE(programFiles86.empty());
  ASSERT_NE(programFiles64, programFiles86);

  const std::wstring only64 = Prefix() + L"only64.exe", only32 = Prefix() + L"only32.exe", tool = Prefix() + L"tool";
  ASSERT_TRUE(native([&] { return touch(system32 + L"\\" + only64); }));
  // A prefix without 32-bit Wine has the folder's name but no folder.
  const DWORD wowAttributes = GetFileAttributesW(syswow64.c_str());
  const bool haveWow = wowAttributes != INVALID_FILE_ATTRIBUTES && (wowAttributes & FILE_ATTRIBUTE_DIRECTORY);
  if (haveWow) {
    ASSERT_TRUE(touch(syswow64 + L"\\" + only32));
  } else {
    std::printf("[ info ] no SysWOW64 folder in this prefix: a file only there is not tried\n");
  }
  ASSERT_TRUE(native([&] { return CreateDirectoryW((programFiles64 + L"\\" + tool).c_str(), nullptr) != 0; }));
  ASSERT_TRUE(native([&] { return touch(programFiles64 + L"\\" + tool + L"\\tool.exe"); }));
  ASSERT_FALSE(native([&] { return GetFileAttributesW((syswow64 + L"\\" + only64).c_str()) != INVALID_FILE_ATTRIBUTES; }));

  const std::wstring p = Prefix() + L"w-";
  struct Case {
    std::wstring name, path, kind;  // kind empty: no finding
  };
  std::vector<Case> cases = {
      {p + L"sys64only.EXE", L"C:\\windows\\system32\\" + only64, L""},
      {p + L"conhost.EXE", L"C:\\windows\\system32\\conhost.exe", L""},
      {p + L"pf.EXE", L"%ProgramFiles%\\" + tool + L"\\tool.exe", L""},
      {p + L"pf-quoted.EXE", L"\"%ProgramFiles%\\" + tool + L"\\tool.exe\"", L""},
      {p + L"pf86.EXE", L"%ProgramFiles(x86)%\\" + tool + L"\\tool.exe", L"missing"},
  };
  if (haveWow) cases.push_back({p + L"wow-only.EXE", L"C:\\windows\\system32\\" + only32, L"missing"});
  for (const auto& c : cases) ASSERT_EQ(SetRaw(HKEY_LOCAL_MACHINE, ItemPathW(c.name), L"", REG_SZ, Sz(c.path)), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(HKEY_LOCAL_MACHINE, ItemPathW(p + L"pf.EXE"), L"Path", REG_SZ, Sz(L"%ProgramFiles%\\" + tool)),
            ERROR_SUCCESS);
  const Result r = Cli({L"check", L"--json"});
  const auto checked = ParseJson(r.out);
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.path));
    std::vector<std::wstring> kinds;
    for (const auto* o : Objects(checked, c.name)) kinds.push_back(o->Get(L"problem")->text);
    EXPECT_EQ(kinds, c.kind.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.kind});
  }
  native([&] { return DeleteFileW((system32 + L"\\" + only64).c_str()); });
  if (haveWow) DeleteFileW((syswow64 + L"\\" + only32).c_str());
  native([&] { return DeleteFileW((programFiles64 + L"\\" + tool + L"\\tool.exe").c_str()); });
  native([&] { return RemoveDirectoryW((programFiles64 + L"\\" + tool).c_str()); });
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
    EXPECT_EQ(QueryW(root, lodz + L".EXE").data, Sz(path));
    EXPECT_EQ(QueryW(root, lodz + L".EXE", L"Path").data, Sz(dir));
    r = Cli(With({L"define", clef, clefPath}, s));
    ASSERT_EQ(r.exit, 0u) << r.err;
    EXPECT_EQ(QueryW(root, clef).data, Sz(clefPath)) << "the key name is kept without .EXE";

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
    EXPECT_EQ(r.out, U8(lodz + L".EXE\t" + path + L"\t" + dir + L"\t\t\n"));
    EXPECT_EQ(Cli(With({L"remove", L"\u0141\u00d3D\u0179.exe"}, s)).exit, 0u);
    EXPECT_FALSE(KeyExists(root, ItemPathW(lodz + L".EXE")));
    EXPECT_EQ(Cli(With({L"remove", clef}, s)).exit, 0u);
    EXPECT_FALSE(KeyExists(root, ItemPathW(clef)));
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
  const long code = testing_support::ChildProcess(cmdline).WaitForExit(60000);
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
  EXPECT_EQ(code, 0);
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
  for (const auto& c : cases) ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, ItemPathW(c.name), L"", REG_SZ, Sz(c.path)), ERROR_SUCCESS);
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
  ASSERT_EQ(SetRaw(root(), ItemPathW(key), L"", REG_SZ, Sz(L"C:\\old.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPathW(key), L"Path", REG_SZ, Sz(L"C:\\olddir")), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPathW(sealed), L"", REG_SZ, Sz(L"C:\\s.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPathW(tree), L"", REG_SZ, Sz(L"C:\\t.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPathW(tree) + L"\\a", L"", REG_SZ, Sz(L"a")), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPathW(tree) + L"\\b", L"", REG_SZ, Sz(L"b")), ERROR_SUCCESS);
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
  EXPECT_EQ(shown.out, U8(name) + ".EXE\tC:\\h.exe\t\t\t\n");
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
    // check gives it a kind of its own: nothing about the command can be judged.
    const std::string kind = verb == std::wstring(L"check") ? "unreadable\t" : "";
    EXPECT_EQ(Lines(r.out, kind + U8(name)), std::vector<std::string>{kind + U8(key) + "\t\t"});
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

// The store's messages spell a name beyond ASCII exactly as the name itself: inside code page
// 1252, outside it, a surrogate pair; and (listed only, as no command line can carry it) a
// surrogate without its partner, which the UTF-8 of a pipe shows as U+FFFD.
TEST_P(CliScope, StoreMessagesSpellNamesBeyondAsciiExactly) {
  const std::string access = SystemReason(ERROR_ACCESS_DENIED);
  const std::string where = " (" + U8(ScopeWord(scope())) + "): ";
  const struct {
    const wchar_t* name;
    const char* shown;  // in UTF-8, by hand
    bool onCommandLine;
  } cases[] = {
      {L"caf\u00E9.EXE", "caf\xC3\xA9.EXE", true},
      {L"\u03A9\u043C\u0435\u0433\u0430.EXE", "\xCE\xA9\xD0\xBC\xD0\xB5\xD0\xB3\xD0\xB0.EXE", true},
      {L"\u4E2D\u6587.EXE", "\xE4\xB8\xAD\xE6\x96\x87.EXE", true},
      {L"smile\U0001F600.EXE", "smile\xF0\x9F\x98\x80.EXE", true},
      {L"lone\xD800.EXE", "lone\xEF\xBF\xBD.EXE", false},
  };
  for (const auto& c : cases) {
    const std::wstring key = Prefix() + c.name;
    const std::string shown = U8(Prefix()) + c.shown;
    SCOPED_TRACE(shown);
    ASSERT_EQ(SetRaw(root(), ItemPathW(key), L"", REG_SZ, Sz(L"C:\\x.exe")), ERROR_SUCCESS);
    ASSERT_EQ(SetRaw(root(), ItemPathW(key) + L"\\sub", L"", REG_SZ, Sz(L"x")), ERROR_SUCCESS);
    if (c.onCommandLine) {
      // A subkey that refuses everything keeps the command from being removed.
      DaclGuard sub(root(), ItemPathW(key) + L"\\sub");
      ASSERT_TRUE(sub.Saved());
      ASSERT_EQ(sub.Set("D:"), ERROR_SUCCESS);
      const Result r = Run({L"remove", key});
      EXPECT_EQ(r.exit, 3u);
      EXPECT_EQ(r.err, "telmora-cli: remove '" + shown + "'" + where + "Failed to remove the command '" + shown +
                           "': " + access + "\n");
    }
    DaclGuard own(root(), ItemPathW(key));
    ASSERT_TRUE(own.Saved());
    ASSERT_EQ(own.Set("D:"), ERROR_SUCCESS);
    const std::string cannotOpen = "Failed to open the command '" + shown + "'";
    const Result listed = Run({L"list"});
    EXPECT_EQ(listed.exit, 0u);
    EXPECT_NE(listed.err.find("telmora-cli: list '" + shown + "'" + where + cannotOpen + "\n"), std::string::npos)
        << listed.err;
    if (!c.onCommandLine) continue;
    // JSON names the key in its error as in its name.
    const auto parsed = ParseJson(Run({L"list", L"--json"}).out);
    const auto objects = Objects(parsed, key);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->Get(L"name")->text, key);
    EXPECT_EQ(objects[0]->Get(L"error")->text, L"Failed to open the command '" + key + L"'");
    const Result one = Run({L"show", key});
    EXPECT_EQ(one.exit, 3u);
    EXPECT_EQ(one.err, "telmora-cli: show '" + shown + "'" + where + cannotOpen + ": " + access + "\n");
  }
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
      for (const auto& name : SubkeysRaw(root, store::kListPath))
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
