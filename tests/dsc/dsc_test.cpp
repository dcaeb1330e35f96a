// The DSC command resource end to end: the manifest built beside telmora-cli.exe, read by an
// engine stand-in that calls each operation as dsc does, on the real App Paths keys of the
// test prefix in both scopes. The registry is checked with raw wide calls; every line the
// operations print (and every input taken as valid) is kept for dsc_schema_test, which
// holds them against the manifest's embedded instance schema.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine.h"
#include "tests/support/raw_registry.h"
#include "tests/support/wait.h"
#include "store/commands.h"

using dsc_test::Engine;
using dsc_test::Outcome;
using dsc_test::Reply;
using store::Scope;

namespace {

// One engine for the whole run, loaded by main from the manifest before any test runs; main exits
// with status 2 when that load fails, so tests only ever see a loaded engine.
Engine& TheEngine() {
  static Engine e;
  return e;
}
// Path given by --lines=; when it stays empty, the logged lines are kept in memory and never
// written out.
std::wstring& LinesFile() {
  static std::wstring f;
  return f;
}
// Lines gathered by Invoke across every test in call order, each "op<TAB>kind<TAB>json";
// Environment::TearDown writes them once, after all tests have run.
std::vector<std::string>& Logged() {
  static std::vector<std::string> lines;
  return lines;
}

std::string U8(const std::wstring& w) { return testing_support::Narrow(w); }
// Decodes as UTF-8, so names and paths beyond ASCII reach the registry calls as the same
// characters the JSON carries.
std::wstring W(const std::string& s) { return testing_support::Widen(s, CP_UTF8); }

// Every name this run makes starts with it.
const std::string& Prefix() {
  // Built on first use from the process id, so process 4812 gives "tdsc4812-"; RemoveOwn deletes
  // by this prefix, so two runs at once leave each other's commands alone.
  static const std::string p = "tdsc" + std::to_string(GetCurrentProcessId()) + "-";
  return p;
}

// Only Scope::User maps to HKEY_CURRENT_USER; any other value reads and writes the machine hive.
HKEY RootFor(Scope s) { return s == Scope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
const char* ScopeWord(Scope s) { return s == Scope::User ? "user" : "machine"; }
// Item keys sit directly below store::kListPath, the same list the resource reads, so these raw
// checks see what the operations wrote.
std::wstring ItemPath(const std::wstring& key) { return std::wstring(store::kListPath) + L"\\" + key; }

// --- The raw registry ----------------------------------------------------------------------

using testing_support::ForceDelete;
using testing_support::SubkeysRaw;

// A key with everything below it: "[sub]" and "[sub] name=type:hex" entries, names wide.
void SnapInto(HKEY root, const std::wstring& path, const std::wstring& sub, std::set<std::wstring>& out) {
  HKEY k;
  // A key that will not open, for example one whose DACL denies reading, still leaves an entry, so
  // a change in readability shows in a snapshot diff.
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) {
    out.insert(L"[" + sub + L"] unreadable");
    return;
  }
  out.insert(L"[" + sub + L"]");
  // The name buffer holds the registry's longest value name; data is read into a one-megabyte
  // buffer per value.
  std::vector<wchar_t> name(16384);
  std::vector<BYTE> data(1 << 20);
  // Values are enumerated by index until RegEnumValueW returns anything but success, normally
  // after the last value.
  for (DWORD i = 0;; ++i) {
    // Both lengths are reset each round because RegEnumValueW overwrites them with the sizes it
    // actually returned.
    DWORD nameLen = DWORD(name.size()), type = 0, size = DWORD(data.size());
    if (RegEnumValueW(k, i, name.data(), &nameLen, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
    std::wstring hex;
    // Each byte becomes two lowercase hex digits, so the bytes 0x41 0x00 give "4100"; the type
    // stays a number, so REG_SZ shows as 1.
    for (DWORD b = 0; b < size; ++b) {
      wchar_t h[3];
      swprintf(h, 3, L"%02x", data[b]);
      hex += h;
    }
    // The default value has an empty name, so it appears as "[\key] =1:..." with nothing between
    // the bracket and the '='.
    out.insert(L"[" + sub + L"] " + std::wstring(name.data(), nameLen) + L"=" + std::to_wstring(type) + L":" + hex);
  }
  // The handle is closed before recursing, so a deep tree does not hold one handle per level.
  RegCloseKey(k);
  // Each subkey adds its own "[sub\child]" entries, so the set covers the whole tree below the
  // list.
  for (const auto& child : SubkeysRaw(root, path)) SnapInto(root, path + L"\\" + child, sub + L"\\" + child, out);
}

std::set<std::wstring> Snap(Scope s) {
  std::set<std::wstring> out;
  // Starting with an empty sub makes the list root itself "[]" and each command key "[\name]".
  SnapInto(RootFor(s), store::kListPath, L"", out);
  return out;
}
std::set<std::wstring> SnapBoth() {
  std::set<std::wstring> out = Snap(Scope::Machine);
  // User entries get a "user " prefix, so the same key in both scopes gives two distinct entries
  // in one set.
  for (const auto& e : Snap(Scope::User)) out.insert(L"user " + e);
  return out;
}

// Entries only in after are marked "+" and entries only in before are marked "-", each cut to 200
// bytes; the tests compare the result with "" to mean the registry is unchanged.
std::string Describe(const std::set<std::wstring>& before, const std::set<std::wstring>& after) {
  std::string d;
  for (const auto& e : after)
    if (!before.count(e)) d += "\n  + " + U8(e).substr(0, 200);
  for (const auto& e : before)
    if (!after.count(e)) d += "\n  - " + U8(e).substr(0, 200);
  return d;
}

struct Raw {
  // The defaults mean "nothing there": a failed open returns this struct with this status and
  // empty text.
  LONG status = ERROR_FILE_NOT_FOUND;
  DWORD type = REG_NONE;
  std::wstring text;  // the data as UTF-16, NUL included
};
// Reads one value of an item key; a missing key or value leaves a non-success status and no text,
// which tests compare with ERROR_FILE_NOT_FOUND to mean absent.
Raw Query(Scope s, const std::wstring& key, const wchar_t* value) {
  Raw r;
  HKEY k;
  if ((r.status = RegOpenKeyExW(RootFor(s), ItemPath(key).c_str(), 0, KEY_READ, &k)) != ERROR_SUCCESS) return r;
  // Data larger than this 8192-byte buffer gives a status other than success and leaves text
  // empty.
  wchar_t buf[4096];
  DWORD size = sizeof buf;
  r.status = RegQueryValueExW(k, value, nullptr, &r.type, reinterpret_cast<BYTE*>(buf), &size);
  // size counts bytes, so halving gives UTF-16 units; a REG_SZ stored with its NUL ends in L'\0',
  // which is why the checks append '\0'.
  if (r.status == ERROR_SUCCESS) r.text.assign(buf, size / 2);
  RegCloseKey(k);
  return r;
}
// Existence means the key opens for reading, so a key that exists but denies KEY_READ also reads
// as absent.
bool Exists(Scope s, const std::wstring& key) {
  HKEY k;
  if (RegOpenKeyExW(RootFor(s), ItemPath(key).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}
// Creates the key if needed and writes the text with its NUL, (size+1)*2 bytes, so L"xy" writes 6
// bytes; it is also used with REG_BINARY to plant a default value that is not text.
LONG SetRaw(Scope s, const std::wstring& key, const wchar_t* value, DWORD type, const std::wstring& text) {
  HKEY k;
  LONG st = RegCreateKeyExW(RootFor(s), ItemPath(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (st != ERROR_SUCCESS) return st;
  st = RegSetValueExW(k, value, 0, type, reinterpret_cast<const BYTE*>(text.c_str()), DWORD((text.size() + 1) * 2));
  RegCloseKey(k);
  return st;
}
// Replaces only the DACL of an existing item key: "D:" grants nobody anything, and
// "D:(A;;KR;;;WD)" lets everyone read only; a failed conversion returns its Windows error code
// like the registry calls do.
LONG SetDacl(Scope s, const std::wstring& key, const char* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr)) return LONG(GetLastError());
  HKEY k;
  // WRITE_DAC is the only right asked for, the one needed to change the DACL.
  LONG st = RegOpenKeyExW(RootFor(s), ItemPath(key).c_str(), 0, WRITE_DAC, &k);
  if (st == ERROR_SUCCESS) {
    st = RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, sd);
    RegCloseKey(k);
  }
  // sd was allocated by the conversion and is freed here on every path past it.
  LocalFree(sd);
  return st;
}
// Deletes every item key in both hives whose name starts with this run's prefix, compared
// case-blind as registry names are, and removes each through ForceDelete.
void RemoveOwn() {
  const std::wstring p = W(Prefix());
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    for (const auto& name : SubkeysRaw(root, store::kListPath))
      if (name.size() >= p.size() && CompareStringOrdinal(name.data(), int(p.size()), p.data(), int(p.size()), TRUE) == CSTR_EQUAL)
        ForceDelete(root, ItemPath(name));
}

// --- Calls ---------------------------------------------------------------------------------

// %N: this run's name prefix; %S: the scope's word.
std::string Fill(std::string text, Scope s) {
  // Every occurrence is replaced; other percent sequences such as %*, %1 or %ProgramFiles% are
  // left as they are, so Fill("%Na", User) in process 4812 gives "tdsc4812-a".
  for (std::size_t at; (at = text.find("%N")) != std::string::npos;) text.replace(at, 2, Prefix());
  for (std::size_t at; (at = text.find("%S")) != std::string::npos;) text.replace(at, 2, ScopeWord(s));
  return text;
}

struct Call {
  // The raw exit status and output of the process, beside the engine's parsed reading in reply.
  Outcome outcome;
  Reply reply;
};

// One operation through the engine stand-in; what it printed (and a valid input) is kept.
Call Invoke(const char* op, const std::optional<std::string>& input, bool validInput = true) {
  Call c;
  // The input goes to the program on standard input; std::nullopt means the call is made with no
  // input at all.
  c.outcome = TheEngine().Run(op, input);
  // Only a zero exit is parsed and logged, so failing calls add nothing to the lines the schema
  // test checks.
  if (c.outcome.exit == 0) {
    c.reply = TheEngine().Read(op, c.outcome.out);
    // Inputs are logged only when the caller marks them valid and they are non-empty; the
    // bad-input rows pass false.
    if (input && validInput && !input->empty()) Logged().push_back(std::string(op) + "\tinput\t" + *input);
    // export lines are logged as instances; for the other operations the second line, the property
    // list that set and test print, is logged as a diff and the rest as state.
    const std::string kinds = std::string(op) == "export" ? "instance" : "state";
    for (std::size_t i = 0; i < c.reply.lines.size(); ++i)
      Logged().push_back(std::string(op) + "\t" + (i == 1 && kinds == "state" ? "diff" : kinds) + "\t" + c.reply.lines[i]);
  }
  return c;
}

// The exact standard output, newlines included, which the rows compare byte for byte.
std::string Lines(const Call& c) { return c.outcome.out; }

std::string Show(const Call& c) {
  // Both streams are cut to 600 bytes to keep failure messages short.
  return "exit " + std::to_string(c.outcome.exit) + "\nout: " + c.outcome.out.substr(0, 600) + "\nerr: " + c.outcome.err.substr(0, 600);
}

// A call that must succeed as the engine reads it.
Call Ok(const char* op, const std::string& input) {
  // All three checks are EXPECT, so a failing call is reported and the test still goes on with the
  // Call it returns.
  Call c = Invoke(op, input);
  EXPECT_EQ(c.outcome.exit, 0u) << op << " " << input << "\n" << Show(c);
  EXPECT_TRUE(c.reply.ok()) << op << " " << input << ": " << c.reply.error << "\n" << Show(c);
  EXPECT_EQ(c.outcome.err, "") << op << " " << input;
  return c;
}

// One line on standard error, {"error":"..."} and nothing else, naming what it must.
void ExpectErrorLine(const Outcome& o, const std::string& names, const std::string& context) {
  EXPECT_EQ(o.out, "") << context;
  ASSERT_FALSE(o.err.empty()) << context;
  // find gives the first newline; it equals size-1 only when that newline is also the last
  // character, so "a\nb\n" fails.
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << context << ": " << o.err;
  json_check::Value v;
  std::string why;
  ASSERT_TRUE(json_check::Read(o.err, v, why)) << context << ": " << why << ": " << o.err;
  ASSERT_EQ(v.kind, json_check::Value::Object) << context;
  ASSERT_EQ(v.members.size(), 1u) << context << ": " << o.err;
  EXPECT_EQ(v.members[0].first, L"error") << context;
  EXPECT_EQ(v.members[0].second.kind, json_check::Value::String) << context;
  // names is matched as a substring of the decoded message, so "'name'" passes for any message
  // that quotes the property.
  EXPECT_NE(U8(v.members[0].second.text).find(names), std::string::npos) << context << ": " << o.err;
}

struct DscTest : ::testing::Test {
  // Runs after each test, pass or fail, so one test's keys never reach the next.
  void TearDown() override { RemoveOwn(); }
};
struct DscScope : DscTest, ::testing::WithParamInterface<Scope> {
  // The instantiation at the end runs each test of this fixture once per scope, named by ScopeName
  // as "Machine" or "User".
  Scope scope() const { return GetParam(); }
};
std::string ScopeName(const ::testing::TestParamInfo<Scope>& info) { return info.param == Scope::User ? "User" : "Machine"; }

// ---------------------------------------------------------------------------------------

TEST(DscManifest, SitsBesideTelmoraCliAndNamesItsOperations) {
  const Engine& e = TheEngine();
  // Each of the four operations must run telmora-cli with its input on standard input.
  for (const char* op : {"get", "set", "test", "export"}) {
    const json_check::Value* m = e.Method(op);
    ASSERT_NE(m, nullptr) << op;
    EXPECT_EQ(m->Get(L"executable")->text, L"telmora-cli") << op;
    ASSERT_NE(m->Get(L"input"), nullptr) << op;
    EXPECT_EQ(m->Get(L"input")->text, L"stdin") << op;
    // The program found is the one built here, beside the manifest: nothing else on PATH.
    const std::wstring exe = e.Executable(op);
    // The program must exist on disk, and at exactly the manifest's folder plus \telmora-cli.exe.
    EXPECT_EQ(GetFileAttributesW(exe.c_str()) != INVALID_FILE_ATTRIBUTES, true) << U8(exe);
    EXPECT_EQ(exe, e.Folder() + L"\\telmora-cli.exe") << op;
  }
  EXPECT_EQ(e.Method("set")->Get(L"implementsPretest")->boolean, true);
  EXPECT_EQ(e.Method("set")->Get(L"handlesExist")->boolean, true);
  EXPECT_EQ(e.Method("set")->Get(L"return")->text, L"stateAndDiff");
  EXPECT_EQ(e.Method("test")->Get(L"return")->text, L"stateAndDiff");
  EXPECT_EQ(e.Manifest().Get(L"type")->text, L"Telmora/Command");
  // The manifest's version must be the TELMORA_VERSION this test was built with.
  EXPECT_EQ(e.Manifest().Get(L"version")->text, W(TELMORA_VERSION));
}

// The operations on plain commands, one row a call, in order: the input, the status, and
// standard output exactly; then what the command's key holds.
struct Row {
  const char* op;
  const char* input;
  // Expected standard output, run through Fill before comparison; path left as nullptr means the
  // key is not checked after that row.
  const char* out;
  const char* path = nullptr;  // the default value afterwards; "-" no key
  const char* dir = nullptr;   // the Path value afterwards; "-" none
};

TEST_P(DscScope, PlainCommandsThroughGetTestSetAndExist) {
  // The rows share one key and run in order, each starting from what the one before left: the
  // first set creates it, and later sets change only what they name.
  const Row rows[] = {
      {"get", R"({"name":"%Na","scope":"%S"})", "{\"name\":\"%Na\",\"scope\":\"%S\",\"_exist\":false}\n", "-"},
      {"test", R"({"name":"%Na","scope":"%S","path":"C:\\T\\a.exe"})",
       "{\"name\":\"%Na\",\"scope\":\"%S\",\"_exist\":false,\"_inDesiredState\":false}\n[\"_exist\",\"path\"]\n", "-"},
      {"set", R"({"name":"%Na","scope":"%S","path":"C:\\T\\a.exe","dir":"C:\\T"})",
       "{\"name\":\"%Na.EXE\",\"scope\":\"%S\",\"path\":\"C:\\\\T\\\\a.exe\",\"dir\":\"C:\\\\T\",\"target\":null,\"arguments\":null}\n"
       "[\"_exist\",\"path\",\"dir\"]\n",
       "C:\\T\\a.exe", "C:\\T"},
      {"test", R"({"name":"%Na","scope":"%S","path":"C:\\T\\a.exe","dir":"C:\\T"})",
       "{\"name\":\"%Na.EXE\",\"scope\":\"%S\",\"path\":\"C:\\\\T\\\\a.exe\",\"dir\":\"C:\\\\T\",\"target\":null,\"arguments\":null,"
       "\"_inDesiredState\":true}\n[]\n"},
      // np, np.exe and NP.EXE name one command; paths and dirs compare case-blind.
      {"test", R"({"name":"%NA.exe","scope":"%S","path":"c:\\t\\A.EXE","dir":"c:\\t","target":null})",
       "{\"name\":\"%Na.EXE\",\"scope\":\"%S\",\"path\":\"C:\\\\T\\\\a.exe\",\"dir\":\"C:\\\\T\",\"target\":null,\"arguments\":null,"
       "\"_inDesiredState\":true}\n[]\n"},
      {"set", R"({"name":"%NA.EXE","scope":"%S","path":"c:\\t\\A.EXE"})",
       "{\"name\":\"%Na.EXE\",\"scope\":\"%S\",\"path\":\"C:\\\\T\\\\a.exe\",\"dir\":\"C:\\\\T\",\"target\":null,\"arguments\":null}\n[]\n",
       "C:\\T\\a.exe", "C:\\T"},
      // What the input leaves out keeps its value.
      {"set", R"({"name":"%Na","scope":"%S","path":"C:\\U\\b.exe"})",
       "{\"name\":\"%Na.EXE\",\"scope\":\"%S\",\"path\":\"C:\\\\U\\\\b.exe\",\"dir\":\"C:\\\\T\",\"target\":null,\"arguments\":null}\n"
       "[\"path\"]\n",
       "C:\\U\\b.exe", "C:\\T"},
      {"test", R"({"name":"%Na","scope":"%S","dir":null})",
       "{\"name\":\"%Na.EXE\",\"scope\":\"%S\",\"path\":\"C:\\\\U\\\\b.exe\",\"dir\":\"C:\\\\T\",\"target\":null,\"arguments\":null,"
       "\"_inDesiredState\":false}\n[\"dir\"]\n"},
      {"set", R"({"name":"%Na","scope":"%S","dir":null})",
       "{\"name\":\"%Na.EXE\",\"scope\":\"%S\",\"path\":\"C:\\\\U\\\\b.exe\",\"dir\":null,\"target\":null,\"arguments\":null}\n[\"dir\"]\n",
       "C:\\U\\b.exe", "-"},
      {"get", R"({"name":"%Na.exe","scope":"%S","path":"C:\\other.exe","_exist":true,"_inDesiredState":null})",
       "{\"name\":\"%Na.EXE\",\"scope\":\"%S\",\"path\":\"C:\\\\U\\\\b.exe\",\"dir\":null,\"target\":null,\"arguments\":null}\n"},
      {"test", R"({"name":"%Na","scope":"%S","_exist":false})",
       "{\"name\":\"%Na.EXE\",\"scope\":\"%S\",\"path\":\"C:\\\\U\\\\b.exe\",\"dir\":null,\"target\":null,\"arguments\":null,"
       "\"_inDesiredState\":false}\n[\"_exist\"]\n"},
      {"set", R"({"name":"%Na","scope":"%S","_exist":false})",
       "{\"name\":\"%Na\",\"scope\":\"%S\",\"_exist\":false}\n[\"_exist\"]\n", "-"},
      {"set", R"({"name":"%Na","scope":"%S","_exist":false})", "{\"name\":\"%Na\",\"scope\":\"%S\",\"_exist\":false}\n[]\n", "-"},
      {"test", R"({"name":"%Na","scope":"%S","_exist":false})",
       "{\"name\":\"%Na\",\"scope\":\"%S\",\"_exist\":false,\"_inDesiredState\":true}\n[]\n", "-"},
  };
  // The scope not under test is snapshotted first; nothing in the rows may touch it.
  const Scope other = scope() == Scope::User ? Scope::Machine : Scope::User;
  const auto otherBefore = Snap(other);
  // Stored as prefix plus "a.EXE": the name gets ".EXE" when given bare, and keeps that spelling
  // when a later input names it in another case.
  const std::wstring key = W(Prefix() + "a.EXE");
  for (const Row& row : rows) {
    const std::string input = Fill(row.input, scope());
    SCOPED_TRACE(std::string(row.op) + " " + input);
    const Call c = Ok(row.op, input);
    EXPECT_EQ(Lines(c), Fill(row.out, scope()));
    // "-" means the whole key must be gone; nullptr skips the registry check for the row.
    if (row.path && std::string(row.path) == "-") {
      EXPECT_FALSE(Exists(scope(), key));
    } else if (row.path) {
      const Raw p = Query(scope(), key, L"");
      EXPECT_EQ(p.type, DWORD(REG_SZ));
      // The default value is REG_SZ and compared with its terminating NUL, as it is stored.
      EXPECT_EQ(U8(p.text), std::string(row.path) + '\0');
      const Raw d = Query(scope(), key, L"Path");
      // "-" for dir means no Path value at all, not an empty one.
      if (std::string(row.dir) == "-") EXPECT_EQ(d.status, ERROR_FILE_NOT_FOUND);
      else EXPECT_EQ(U8(d.text), std::string(row.dir) + '\0');
    }
  }
  EXPECT_EQ(Describe(otherBefore, Snap(other)), "") << "the other scope changed";
}

// Alias commands as the launcher's contract stores them: the default value the launcher
// copy, TelmoraTarget (REG_SZ or REG_EXPAND_SZ) and TelmoraArguments (REG_SZ).
TEST_P(DscScope, AliasCommandsAreReadComparedAndReported) {
  // Both keys are written raw, as the launcher contract leaves them, with no copy file on disk.
  const std::wstring g = W(Prefix() + "g.EXE"), np = W(Prefix() + "np.EXE");
  ASSERT_EQ(SetRaw(scope(), g, L"", REG_SZ, L"C:\\ProgramData\\Telmora\\commands\\" + g), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(scope(), g, L"TelmoraTarget", REG_SZ, L"https://www.example.org/search?q=%*"), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(scope(), np, L"", REG_SZ, L"C:\\ProgramData\\Telmora\\commands\\" + np), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(scope(), np, L"TelmoraTarget", REG_EXPAND_SZ, L"%ProgramFiles%\\Notepad++\\notepad++.exe"), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(scope(), np, L"TelmoraArguments", REG_SZ, L"-multiInst -nosession %*"), ERROR_SUCCESS);
  // An alias state carries no "path" member; the closing brace is added per row because test
  // appends "_inDesiredState" inside the object.
  const std::string gState = "{\"name\":\"%Ng.EXE\",\"scope\":\"%S\",\"dir\":null,\"target\":\"https://www.example.org/search?q=%*\",\"arguments\":null";
  const std::string npState = "{\"name\":\"%Nnp.EXE\",\"scope\":\"%S\",\"dir\":null,\"target\":\"%ProgramFiles%\\\\Notepad++\\\\notepad++.exe\","
                              "\"arguments\":\"-multiInst -nosession %*\"";
  // Each row holds "op input" and the expected output; the operation is split off at the first
  // space.
  const std::pair<const char*, std::string> rows[][1] = {
      {{R"(get {"name":"%Ng","scope":"%S"})", gState + "}\n"}},
      {{R"(get {"name":"%Nnp.exe","scope":"%S"})", npState + "}\n"}},
      // URLs compare exactly; file targets case-blind; arguments exactly.
      {{R"(test {"name":"%Ng","scope":"%S","target":"https://www.example.org/search?q=%*","arguments":null})", gState + ",\"_inDesiredState\":true}\n[]\n"}},
      {{R"(test {"name":"%Ng","scope":"%S","target":"HTTPS://WWW.EXAMPLE.ORG/search?q=%*"})", gState + ",\"_inDesiredState\":false}\n[\"target\"]\n"}},
      {{R"(test {"name":"%Nnp","scope":"%S","target":"%programfiles%\\NOTEPAD++\\Notepad++.exe","arguments":"-multiInst -nosession %*"})", npState + ",\"_inDesiredState\":true}\n[]\n"}},
      {{R"(test {"name":"%Nnp","scope":"%S","arguments":"-multiinst -nosession %*"})", npState + ",\"_inDesiredState\":false}\n[\"arguments\"]\n"}},
      // A switch to a plain command changes the default value, the target and the template.
      {{R"(test {"name":"%Nnp","scope":"%S","path":"C:\\Windows\\notepad.exe"})", npState + ",\"_inDesiredState\":false}\n[\"path\",\"target\",\"arguments\"]\n"}},
      {{R"(test {"name":"%Nnp","scope":"%S","dir":"C:\\x"})", npState + ",\"_inDesiredState\":false}\n[\"dir\"]\n"}},
      // Already as declared: set writes nothing, and needs no launcher for that.
      {{R"(set {"name":"%Nnp","scope":"%S","target":"%ProgramFiles%\\Notepad++\\notepad++.exe"})", npState + "}\n[]\n"}},
  };
  // Every row is a read or a set already as declared, so both hives must end as they began.
  const auto before = SnapBoth();
  for (const auto& row : rows) {
    const std::string line = Fill(row[0].first, scope());
    const std::string op = line.substr(0, line.find(' ')), input = line.substr(line.find(' ') + 1);
    SCOPED_TRACE(line);
    const Call c = Ok(op.c_str(), input);
    EXPECT_EQ(Lines(c), Fill(row[0].second, scope()));
  }
  EXPECT_EQ(Describe(before, SnapBoth()), "");
  // Removing one removes its key (it had no copy: written here by hand).
  const Call c = Ok("set", Fill(R"({"name":"%Ng","scope":"%S","_exist":false})", scope()));
  EXPECT_EQ(Lines(c), Fill("{\"name\":\"%Ng\",\"scope\":\"%S\",\"_exist\":false}\n[\"_exist\"]\n", scope()));
  EXPECT_FALSE(Exists(scope(), g));
}

// The scope's folder of launcher copies, as the system names it.
std::wstring CopiesFolder(Scope s) {
  wchar_t dir[MAX_PATH];
  // GetEnvironmentVariableW returns 0 when the variable is unset and a size of at least MAX_PATH
  // when it does not fit; both give "", which the test asserts against.
  const DWORD n = GetEnvironmentVariableW(s == Scope::User ? L"LOCALAPPDATA" : L"ProgramData", dir, MAX_PATH);
  // With ProgramData=C:\ProgramData this gives C:\ProgramData\Telmora\commands.
  return n && n < MAX_PATH ? std::wstring(dir, n) + L"\\Telmora\\commands" : L"";
}
bool SameText(const std::wstring& a, const std::wstring& b) {
  // Ordinal comparison ignoring case, without locale rules.
  return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
}
bool FileThere(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  // True only for an existing file, not a folder.
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Alias commands made and changed through set: the copy first, the launcher values, the
// copy's path as the default value; a switch either way, and removal, take the copy along.
TEST_P(DscScope, AliasCommandsAreMadeChangedAndRemovedThroughSet) {
  const std::wstring folder = CopiesFolder(scope());
  ASSERT_FALSE(folder.empty());
  // The copy file is named like the key, so the default value must be folder\tdsc4812-al.EXE.
  const std::wstring key = W(Prefix() + "al.EXE"), copy = folder + L"\\" + key;
  // Builds an alias state line with no path member; target and arguments arrive as JSON text,
  // either "null" or a quoted string.
  const auto aliasState = [&](const std::string& target, const std::string& arguments) {
    return Fill("{\"name\":\"%Nal.EXE\",\"scope\":\"%S\",\"dir\":null,\"target\":" + target + ",\"arguments\":" + arguments + "}\n", scope());
  };
  struct Step {
    const char* input;
    std::string out;
    const char* target;     // TelmoraTarget afterwards (nullptr: none)
    DWORD type;             // its type
    const char* arguments;  // TelmoraArguments afterwards (nullptr: none)
    // Whether the launcher copy must exist once the step is done.
    bool copyThere;
  } steps[] = {
      {R"({"name":"%Nal","scope":"%S","target":"https://www.example.org/search?q=%*"})",
       aliasState("\"https://www.example.org/search?q=%*\"", "null") + "[\"_exist\",\"target\"]\n",
       "https://www.example.org/search?q=%*", REG_SZ, nullptr, true},
      {R"({"name":"%Nal","scope":"%S","target":"%ProgramFiles%\\Notepad++\\notepad++.exe","arguments":"-multiInst %*"})",
       aliasState("\"%ProgramFiles%\\\\Notepad++\\\\notepad++.exe\"", "\"-multiInst %*\"") + "[\"target\",\"arguments\"]\n",
       "%ProgramFiles%\\Notepad++\\notepad++.exe", REG_EXPAND_SZ, "-multiInst %*", true},
      {R"({"name":"%Nal.exe","scope":"%S","arguments":null})",
       aliasState("\"%ProgramFiles%\\\\Notepad++\\\\notepad++.exe\"", "null") + "[\"arguments\"]\n",
       "%ProgramFiles%\\Notepad++\\notepad++.exe", REG_EXPAND_SZ, nullptr, true},
      {R"({"name":"%Nal","scope":"%S","path":"C:\\Windows\\notepad.exe"})",
       Fill("{\"name\":\"%Nal.EXE\",\"scope\":\"%S\",\"path\":\"C:\\\\Windows\\\\notepad.exe\",\"dir\":null,\"target\":null,\"arguments\":null}\n"
            "[\"path\",\"target\",\"arguments\"]\n", scope()),
       nullptr, 0, nullptr, false},
      {R"({"name":"%Nal","scope":"%S","target":"D:\\Projects","arguments":"%1"})",
       aliasState("\"D:\\\\Projects\"", "\"%1\"") + "[\"path\",\"target\",\"arguments\"]\n", "D:\\Projects", REG_SZ, "%1", true},
      {R"({"name":"%Nal","scope":"%S","target":"D:\\Projects","arguments":"%1"})", aliasState("\"D:\\\\Projects\"", "\"%1\"") + "[]\n",
       "D:\\Projects", REG_SZ, "%1", true},
  };
  // The steps run in order on one key: alias to a URL (REG_SZ), then to a file target with
  // %ProgramFiles% (stored REG_EXPAND_SZ), drop the arguments, switch to plain (copy removed),
  // alias again to a folder, then the same set with diff [].
  for (const Step& step : steps) {
    const std::string input = Fill(step.input, scope());
    SCOPED_TRACE(input);
    const Call c = Ok("set", input);
    EXPECT_EQ(Lines(c), step.out);
    // All three values are read after every step, so leftovers from an earlier step show up.
    const Raw t = Query(scope(), key, L"TelmoraTarget"), a = Query(scope(), key, L"TelmoraArguments"), p = Query(scope(), key, L"");
    if (step.target) {
      EXPECT_EQ(U8(t.text), std::string(step.target) + '\0');
      EXPECT_EQ(t.type, step.type);
      // An alias's default value must be its copy's path, compared case-blind.
      EXPECT_TRUE(SameText(p.text, copy + L'\0')) << U8(p.text);
      EXPECT_EQ(p.type, DWORD(REG_SZ));
    } else {
      // No target expected means a plain command, with no TelmoraTarget value at all.
      EXPECT_EQ(t.status, ERROR_FILE_NOT_FOUND);
    }
    if (step.arguments) EXPECT_EQ(U8(a.text), std::string(step.arguments) + '\0');
    else EXPECT_EQ(a.status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FileThere(copy), step.copyThere) << U8(copy);
  }
  // A name that cannot be a copy's file cannot go through the launcher: bad input, nothing made.
  const auto before = SnapBoth();
  // '<' cannot be in a file name, so no copy can be made: exit 2, an error naming 'name', and both
  // hives unchanged.
  const Call bad = Invoke("set", Fill(R"({"name":"%Nx<y","scope":"%S","target":"D:\\Projects"})", scope()));
  EXPECT_EQ(bad.outcome.exit, 2u) << Show(bad);
  ExpectErrorLine(bad.outcome, "'name'", "a copy name with <");
  EXPECT_EQ(Describe(before, SnapBoth()), "");
  // Removal takes the copy along.
  const Call gone = Ok("set", Fill(R"({"name":"%Nal","scope":"%S","_exist":false})", scope()));
  EXPECT_EQ(Lines(gone), Fill("{\"name\":\"%Nal\",\"scope\":\"%S\",\"_exist\":false}\n[\"_exist\"]\n", scope()));
  EXPECT_FALSE(Exists(scope(), key));
  EXPECT_FALSE(FileThere(copy));
}

// Set by --mark=; when empty, the start test fails at its first assertion.
std::wstring& MarkPath() {
  static std::wstring p;
  return p;
}

// An alias command set through the resource runs from start, with the words typed (machine
// scope: Wine's start reads HKEY_LOCAL_MACHINE's App Paths only).
TEST_F(DscTest, AnAliasCommandSetThroughTheResourceRunsFromStart) {
  ASSERT_FALSE(MarkPath().empty()) << "--mark=PATH is needed";
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The record is named with the process id and deleted first, so a file left by another run
  // cannot pass the check.
  const std::wstring record = std::wstring(temp) + L"tdsc-start-" + std::to_wstring(GetCurrentProcessId()) + L".mark";
  DeleteFileW(record.c_str());
  // Escapes only backslash and quote for JSON, enough for the temporary path and the quotes around
  // it.
  const auto json = [](const std::wstring& w) {
    std::string q;
    for (char ch : U8(w)) q += ch == '\\' ? std::string("\\\\") : ch == '"' ? std::string("\\\"") : std::string(1, ch);
    return q;
  };
  Ok("set", Fill("{\"name\":\"%Nrun\",\"target\":\"" + json(MarkPath()) + "\",\"arguments\":\"" +
                     json(L"\"" + record + L"\" %*") + "\"}",
                 Scope::Machine));
  wchar_t sys[MAX_PATH];
  GetSystemDirectoryW(sys, MAX_PATH);
  // start.exe /wait runs the command name with two words and returns when the target ends, with a
  // 60 second limit.
  const auto r = testing_support::RunCaptured(testing_support::QuoteArg(std::wstring(sys) + L"\\start.exe") + L" /wait " +
                                                  W(Prefix() + "run.EXE") + L" tea kettle",
                                              {L"", 60000});
  EXPECT_EQ(r.exit, 0u) << r.err;
  const std::string mark = testing_support::ReadFileBytes(record);
  // rfind at position 0 tests that the record begins with "mark\n".
  EXPECT_EQ(mark.rfind("mark\n", 0), 0u) << "the target did not run: " << mark;
  EXPECT_NE(mark.find("tea kettle"), std::string::npos) << mark;
  DeleteFileW(record.c_str());
  // The alias is removed here; TearDown would also remove it by prefix.
  Ok("set", Fill(R"({"name":"%Nrun","_exist":false})", Scope::Machine));
}

TEST_P(DscScope, NamesAndPathsBeyondAsciiGoInAndOutExactly) {
  // é, 中文 and a character outside the BMP (a surrogate pair in the registry).
  const std::string name = Prefix() + "\xC3\xA9\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80";
  // Literal UTF-8 bytes; W turns them into the UTF-16 the registry holds, a surrogate pair for the
  // last character.
  const std::string path = "C:\\T\xC3\xB8\xC3\xB8ls\\\xE4\xB8\xAD\\\xC3\xA9.exe";
  const std::string dir = "D:\\\xF0\x9F\x98\x80";
  // Only backslashes are escaped; the non-ASCII bytes go into the JSON as they are.
  const auto json = [](const std::string& s) {
    std::string q;
    for (char ch : s) q += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    return q;
  };
  // The expected state has ".EXE" added to the name and the same path and dir as given.
  const std::string state = "{\"name\":\"" + name + ".EXE\",\"scope\":\"" + ScopeWord(scope()) + "\",\"path\":\"" + json(path) +
                            "\",\"dir\":\"" + json(dir) + "\",\"target\":null,\"arguments\":null}\n";
  const Call set = Ok("set", "{\"name\":\"" + name + "\",\"scope\":\"" + ScopeWord(scope()) + "\",\"path\":\"" + json(path) +
                                 "\",\"dir\":\"" + json(dir) + "\"}");
  EXPECT_EQ(Lines(set), state + "[\"_exist\",\"path\",\"dir\"]\n");
  const std::wstring key = W(name + ".EXE");
  // The registry holds the UTF-16 form of the same text, terminating NUL included.
  EXPECT_EQ(Query(scope(), key, L"").text, W(path) + L'\0');
  EXPECT_EQ(Query(scope(), key, L"Path").text, W(dir) + L'\0');
  EXPECT_EQ(Lines(Ok("get", "{\"name\":\"" + name + "\",\"scope\":\"" + ScopeWord(scope()) + "\"}")), state);
  const Call exported = Ok("export", std::string("{\"scope\":\"") + ScopeWord(scope()) + "\"}");
  // export must contain the very same line that get and set print.
  EXPECT_NE(exported.outcome.out.find(state), std::string::npos) << exported.outcome.out.substr(0, 2000);
}

TEST_F(DscTest, ExportListsEveryCommandOfEachScopeAndEachLineSetsBackToNothing) {
  // Ours in both scopes, with what export must carry as stored: a relative path, a default
  // value that is not text, a Path value, an alias command.
  ASSERT_EQ(SetRaw(Scope::Machine, W(Prefix() + "m.EXE"), L"", REG_SZ, L"C:\\M\\m.exe"), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(Scope::Machine, W(Prefix() + "m.EXE"), L"Path", REG_EXPAND_SZ, L"%windir%"), ERROR_SUCCESS);
  // A relative path, which export reports as stored but set refuses.
  ASSERT_EQ(SetRaw(Scope::Machine, W(Prefix() + "rel.exe"), L"", REG_SZ, L"bin\\rel.exe"), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(Scope::User, W(Prefix() + "u.EXE"), L"", REG_SZ, L"C:\\U\\u.exe"), ERROR_SUCCESS);
  // A binary default value; export reports it as path null.
  ASSERT_EQ(SetRaw(Scope::User, W(Prefix() + "bin.EXE"), L"", REG_BINARY, L"xy"), ERROR_SUCCESS);
  // A .bat name keeps its own extension and gets no ".EXE"; with a TelmoraTarget it is reported as
  // an alias.
  ASSERT_EQ(SetRaw(Scope::User, W(Prefix() + "go.bat"), L"", REG_SZ, L"C:\\Users\\Public\\Telmora\\go.bat.exe"), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(Scope::User, W(Prefix() + "go.bat"), L"TelmoraTarget", REG_SZ, L"C:\\Projects"), ERROR_SUCCESS);
  // This run's expected lines per scope, in the order export must give them.
  const std::map<std::string, std::string> ours = {
      {"machine", Fill("{\"name\":\"%Nm.EXE\",\"scope\":\"machine\",\"path\":\"C:\\\\M\\\\m.exe\",\"dir\":\"%windir%\",\"target\":null,\"arguments\":null}\n"
                       "{\"name\":\"%Nrel.exe\",\"scope\":\"machine\",\"path\":\"bin\\\\rel.exe\",\"dir\":null,\"target\":null,\"arguments\":null}\n",
                       Scope::Machine)},
      {"user", Fill("{\"name\":\"%Nbin.EXE\",\"scope\":\"user\",\"path\":null,\"dir\":null,\"target\":null,\"arguments\":null}\n"
                    "{\"name\":\"%Ngo.bat\",\"scope\":\"user\",\"dir\":null,\"target\":\"C:\\\\Projects\",\"arguments\":null}\n"
                    "{\"name\":\"%Nu.EXE\",\"scope\":\"user\",\"path\":\"C:\\\\U\\\\u.exe\",\"dir\":null,\"target\":null,\"arguments\":null}\n",
                    Scope::User)},
  };
  // Keeps the lines that carry this run's prefix and the given scope, in order, each ending in a
  // newline.
  const auto oursIn = [](const Call& c, const char* scopeWord) {
    std::string lines;
    for (const auto& line : c.reply.lines)
      if (line.find("\"name\":\"" + Prefix()) != std::string::npos && line.find(std::string("\"scope\":\"") + scopeWord + "\"") != std::string::npos)
        lines += line + "\n";
    return lines;
  };
  // No input: the engine gives standard input as NUL. Machine first, then user.
  const Call all = Invoke("export", std::nullopt);
  ASSERT_EQ(all.outcome.exit, 0u) << Show(all);
  ASSERT_TRUE(all.reply.ok()) << all.reply.error;
  EXPECT_EQ(oursIn(all, "machine"), ours.at("machine"));
  EXPECT_EQ(oursIn(all, "user"), ours.at("user"));
  // firstUser defaults to the line count, so the check still holds when there are no user lines.
  std::size_t lastMachine = 0, firstUser = all.reply.lines.size();
  for (std::size_t i = 0; i < all.reply.lines.size(); ++i) {
    if (all.reply.lines[i].find("\"scope\":\"machine\"") != std::string::npos) lastMachine = i;
    else if (firstUser == all.reply.lines.size()) firstUser = i;
  }
  // Every machine line comes before the first line of any other scope.
  EXPECT_LT(lastMachine, firstUser);
  for (const char* s : {"machine", "user"}) {
    const Call one = Ok("export", std::string("{\"scope\":\"") + s + "\"}");
    EXPECT_EQ(oursIn(one, s), ours.at(s));
    // Exporting one scope gives only lines of that scope.
    for (const auto& line : one.reply.lines) EXPECT_NE(line.find(std::string("\"scope\":\"") + s + "\""), std::string::npos) << line;
  }
  // "{}" and an empty input give the same output as no input.
  EXPECT_EQ(Ok("export", "{}").outcome.out, all.outcome.out);
  EXPECT_EQ(Ok("export", "").outcome.out, all.outcome.out);

  // Every line back to set: nothing written, diff []. Only a command whose stored values
  // set would refuse (a relative path here) is refused, as bad input.
  const auto before = SnapBoth();
  // Counts the lines fed back; at least this run's five commands must be among them.
  std::size_t given = 0;
  for (const auto& line : all.reply.lines) {
    const Call c = Invoke("set", line);
    ++given;
    // rel.exe's relative path is refused by set as bad input naming 'path'.
    if (line.find(Prefix() + "rel.exe") != std::string::npos) {
      EXPECT_EQ(c.outcome.exit, 2u) << line;
      ExpectErrorLine(c.outcome, "'path'", line);
      continue;
    }
    EXPECT_EQ(c.outcome.exit, 0u) << line << "\n" << Show(c);
    ASSERT_TRUE(c.reply.ok()) << c.reply.error;
    // An exported line set back writes nothing: the diff is [] and the state printed is the line
    // itself.
    EXPECT_EQ(c.reply.lines[1], "[]") << line;
    EXPECT_EQ(c.reply.lines[0], line) << "the state after is the line given";
  }
  EXPECT_GE(given, 5u);
  EXPECT_EQ(Describe(before, SnapBoth()), "");
}

// dsc config set with implementsPretest: for each resource get (with the whole desired
// state), then set; the second round finds everything as declared and writes nothing.
TEST_F(DscTest, ConfigSetRoundsAsTheEngineRunsThem) {
  // cfg1 has no scope and resolves to machine, and cfg2 keeps its lowercase ".exe"; their keys are
  // cfg1.EXE, cfg2.exe and cfg3.EXE.
  const std::vector<std::string> document = {
      Fill(R"({"name":"%Ncfg1","path":"C:\\Tools\\one.exe","dir":"C:\\Tools"})", Scope::Machine),
      Fill(R"({"name":"%Ncfg2.exe","scope":"user","path":"C:\\Tools\\two.exe"})", Scope::User),
      Fill(R"({"name":"%Ncfg3","scope":"machine","_exist":false})", Scope::Machine),
  };
  // cfg3 is planted so the first round has something to remove.
  ASSERT_EQ(SetRaw(Scope::Machine, W(Prefix() + "cfg3.EXE"), L"", REG_SZ, L"C:\\old.exe"), ERROR_SUCCESS);
  // For each declaration: get, then set, as dsc runs them with implementsPretest; the first round
  // must change each one, and the second must change none.
  const auto round = [&](bool first) {
    for (const std::string& desired : document) {
      SCOPED_TRACE(desired);
      const Call before = Ok("get", desired);
      const Call set = Ok("set", desired);
      // set prints two lines, state and diff.
      ASSERT_EQ(set.reply.values.size(), 2u);
      if (first) {
        EXPECT_NE(set.reply.lines[1], "[]");
      } else {
        EXPECT_EQ(set.reply.lines[1], "[]");
      }
      // Nothing changed on the second round: the state before is the state after.
      if (!first) {
        EXPECT_EQ(before.reply.lines[0], set.reply.lines[0]);
      }
    }
  };
  round(true);
  EXPECT_EQ(U8(Query(Scope::Machine, W(Prefix() + "cfg1.EXE"), L"").text), std::string("C:\\Tools\\one.exe") + '\0');
  EXPECT_EQ(U8(Query(Scope::User, W(Prefix() + "cfg2.exe"), L"").text), std::string("C:\\Tools\\two.exe") + '\0');
  EXPECT_FALSE(Exists(Scope::Machine, W(Prefix() + "cfg3.EXE")));
  // A key below cfg1 that refuses everything: removing cfg1 opens the whole tree for
  // deletion first, so that refusal removes nothing.
  HKEY sub;
  // A subkey under cfg1, then sealed with "D:" so nobody can open it; its snapshot entry reads
  // "unreadable".
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (ItemPath(W(Prefix() + "cfg1.EXE")) + L"\\sealed").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(sub);
  ASSERT_EQ(SetDacl(Scope::Machine, W(Prefix() + "cfg1.EXE\\sealed"), "D:"), ERROR_SUCCESS);
  // The baseline for the second round includes the sealed key and the DACLs set below.
  const auto after = SnapBoth();
  // Wine keeps a key's last-write time when the same value is written again, so that
  // nothing is written shows on keys that refuse writing: the second round still succeeds.
  ASSERT_EQ(SetDacl(Scope::Machine, W(Prefix() + "cfg1.EXE"), "D:(A;;KR;;;WD)"), ERROR_SUCCESS);
  ASSERT_EQ(SetDacl(Scope::User, W(Prefix() + "cfg2.exe"), "D:(A;;KR;;;WD)"), ERROR_SUCCESS);
  round(false);
  EXPECT_EQ(Describe(after, SnapBoth()), "");
  // A changing set there is refused by the registry: status 3, nothing written.
  for (const std::string& input : {Fill(R"({"name":"%Ncfg1","path":"C:\\Tools\\other.exe","dir":null})", Scope::Machine),
                                   Fill(R"({"name":"%Ncfg1","_exist":false})", Scope::Machine),
                                   Fill(R"({"name":"%Ncfg2","scope":"user","dir":"C:\\new"})", Scope::User)}) {
    // Each set that would change a read-only key must exit 3 with an error naming the command, and
    // leave both hives as they were.
    const Call c = Invoke("set", input);
    EXPECT_EQ(c.outcome.exit, 3u) << input << "\n" << Show(c);
    ExpectErrorLine(c.outcome, Prefix() + "cfg", input);
    EXPECT_EQ(Describe(after, SnapBoth()), "") << input;
  }
}

// set is a writer like define: it waits for another writer of its scope (the window, an
// import) and writes only once that one is done.
TEST_F(DscTest, SetWaitsWhileAnotherWriterHoldsItsScope) {
  // No scope given, so this writes to the machine list whose mutex the thread below holds.
  const std::string input = Fill(R"({"name":"%Nlocked","path":"C:\\Tools\\locked.exe"})", Scope::Machine);
  const std::wstring key = W(Prefix() + "locked.EXE");
  // Manual-reset, initially unset; the thread sets it once its wait on the mutex is over.
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(held, nullptr);
  // Starts true, so a thread that never gets the mutex leaves the test failing.
  bool writtenWhileHeld = true;
  std::thread writer([&] {
    // The mutex belongs to the thread that took it; this one lets go after a while.
    HANDLE m = CreateMutexW(nullptr, FALSE, L"Global\\Telmora.AppPaths.machine");
    if (!m) return;
    const DWORD got = WaitForSingleObject(m, 60000);
    // Set even when the wait failed, so the main thread does not wait a full minute; the return
    // just after leaves writtenWhileHeld true.
    SetEvent(held);
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) return;
    // While still holding the mutex after three seconds, checks whether set has already created
    // the key.
    Sleep(3000);
    writtenWhileHeld = Exists(Scope::Machine, key);
    ReleaseMutex(m);
    CloseHandle(m);
  });
  // set is started only once the thread holds the mutex.
  ASSERT_EQ(WaitForSingleObject(held, 60000), WAIT_OBJECT_0);
  // Ok returns when set has finished, which can only be after the thread released the mutex.
  const Call c = Ok("set", input);
  writer.join();
  CloseHandle(held);
  EXPECT_FALSE(writtenWhileHeld) << "set wrote while another writer held the machine's lock";
  EXPECT_EQ(U8(Query(Scope::Machine, key, L"").text), std::string("C:\\Tools\\locked.exe") + '\0') << Show(c);
}

// Bad input: status 2, nothing on standard output, one error line naming the property, and
// the registry as it was, byte for byte.
TEST_F(DscTest, BadInputIsRefusedWithOneLineAndNothingWritten) {
  // x.EXE exists in machine scope, so get on the "set test" rows has a stored command to report.
  ASSERT_EQ(SetRaw(Scope::Machine, W(Prefix() + "x.EXE"), L"", REG_SZ, L"C:\\x.exe"), ERROR_SUCCESS);
  // A name nested 40 arrays deep, which must be refused as "deep".
  const std::string deep = "{\"name\":" + std::string(40, '[') + std::string(40, ']') + "}";
  // 252 characters; with ".EXE" added the key name would be 256, past the registry's 255-character
  // limit for key names; only set is expected to refuse it.
  const std::string longName = "{\"name\":\"" + std::string(252, 'n') + "\",\"path\":\"C:\\\\x.exe\"}";
  struct Bad {
    // A space-separated list of operations, each run with the same input.
    const char* ops;
    std::string input;
    const char* names;
  } rows[] = {
      {"get set test", "", "no input"},
      {"get set test export", "not json", "not JSON"},
      {"get set test export", "[]", "not a JSON object"},
      {"get set test export", "{\"name\":\"x\"} {}", "text after"},
      {"get set test export", "\xEF\xBB\xBF{\"name\":\"x\"}", "byte-order mark"},
      {"get set test export", "{\"name\":\"\xC3\x28\"}", "UTF-8"},
      {"get set test export", deep, "deep"},
      {"get set test export", R"({"scope":"user","scope":"machine"})", "'scope'"},
      {"get set test", R"({"scope":"user"})", "'name'"},
      {"get set test", R"({"name":""})", "'name'"},
      {"get set test", R"({"name":7})", "'name'"},
      {"get set test", R"({"name":"a\\b"})", "'name'"},
      {"get set test", R"({"name":"a\nb"})", "'name'"},
      {"set", longName, "'name'"},
      {"get set test", R"({"name":"x","colour":"red"})", "'colour'"},
      {"get set test export", R"({"scope":"User"})", "'scope'"},
      {"get set test export", R"({"scope":null})", "'scope'"},
      {"get set test", R"({"name":"%Nx","path":5})", "'path'"},
      {"get set test", R"({"name":"%Nx","dir":true})", "'dir'"},
      {"set test", R"({"name":"%Nx","dir":""})", "'dir'"},
      {"get set test", R"({"name":"%Nx","_exist":"no"})", "'_exist'"},
      {"set test", R"({"name":"%Nx","path":"bin\\x.exe"})", "'path'"},
      {"set test", R"({"name":"%Nx","path":"C:x.exe"})", "'path'"},
      {"set test", R"({"name":"%Nx","path":"NUL"})", "'path'"},
      {"set test", R"({"name":"%Nx","path":"C:\\a.exe","target":"C:\\b.exe"})", "'path' and 'target'"},
      {"set test", R"({"name":"%Nx","path":"C:\\a.exe","arguments":"-a"})", "'arguments'"},
      {"set test", R"({"name":"%Nx","target":"docs\\x.txt"})", "'target'"},
      {"export", R"({"name":"%Nx"})", "'name'"},
      {"set", R"({"name":"%Nnew"})", "'path'"},
      {"set", R"({"name":"%Nx","arguments":"-a"})", "'arguments'"},
  };
  // Every row and operation is a refusal, so both hives must end byte for byte as here.
  const auto before = SnapBoth();
  for (const Bad& row : rows) {
    const std::string input = Fill(row.input, Scope::Machine);
    std::string ops = row.ops;
    // find returns npos for the last word and min clamps it to the size, so pos moves past the end
    // and the loop stops.
    for (std::size_t pos = 0; pos < ops.size();) {
      const std::size_t end = std::min(ops.find(' ', pos), ops.size());
      const std::string op = ops.substr(pos, end - pos);
      pos = end + 1;
      const std::string context = op + " " + input.substr(0, 120);
      // false keeps these inputs out of the logged lines.
      const Call c = Invoke(op.c_str(), input, false);
      EXPECT_EQ(c.outcome.exit, 2u) << context << "\n" << Show(c);
      ExpectErrorLine(c.outcome, row.names, context);
    }
  }
  // get reads only name and scope of a declaration: what set would refuse in it is no fault.
  for (const Bad& row : rows) {
    // Only rows listed exactly as "set test": get reads just name and scope, so it reports the
    // stored x.EXE.
    if (std::string(row.ops) != "set test") continue;
    const Call c = Invoke("get", Fill(row.input, Scope::Machine));
    EXPECT_EQ(c.outcome.exit, 0u) << row.input << "\n" << Show(c);
    EXPECT_EQ(Lines(c), Fill("{\"name\":\"%Nx.EXE\",\"scope\":\"machine\",\"path\":\"C:\\\\x.exe\",\"dir\":null,\"target\":null,\"arguments\":null}\n", Scope::Machine));
  }
  EXPECT_EQ(Describe(before, SnapBoth()), "");
}

TEST_F(DscTest, AnUnknownOperationIsAUsageErrorOnOneLine) {
  Engine e = TheEngine();
  const std::wstring exe = e.Executable("get");
  // Runs the program directly with an operation it does not have, bypassing the engine.
  testing_support::Captured c = testing_support::RunCaptured(testing_support::QuoteArg(exe) + L" dsc delete");
  EXPECT_EQ(c.exit, 2u);
  EXPECT_EQ(c.out, "");
  EXPECT_NE(c.err.find("{\"error\":\"telmora-cli dsc delete: no such operation"), std::string::npos) << c.err;
}

// Every TEST_P of DscScope runs once for machine and once for user.
INSTANTIATE_TEST_SUITE_P(BothScopes, DscScope, ::testing::Values(Scope::Machine, Scope::User), ScopeName);

// Nothing of this run is left behind; the lines go to the file for the schema test.
class Environment : public ::testing::Environment {
public:
  // Creates the list key in both hives if absent, so snapshots and raw reads can open it, clears
  // any keys with this run's prefix, and takes the baseline.
  void SetUp() override {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      HKEY k;
      if (RegCreateKeyExW(root, store::kListPath, 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr) == ERROR_SUCCESS) RegCloseKey(k);
    }
    RemoveOwn();
    before_ = SnapBoth();
  }
  // After all tests: removes this run's keys, checks both hives equal the baseline, then writes
  // the log if --lines= was given.
  void TearDown() override {
    RemoveOwn();
    EXPECT_EQ(Describe(before_, SnapBoth()), "");
    if (LinesFile().empty()) return;
    // Binary mode, so each line ends in "\n" exactly, with no CR added.
    FILE* f = _wfopen(LinesFile().c_str(), L"wb");
    ASSERT_NE(f, nullptr) << "cannot write " << U8(LinesFile());
    for (const auto& line : Logged()) std::fprintf(f, "%s\n", line.c_str());
    EXPECT_EQ(std::fclose(f), 0);
  }

private:
  std::set<std::wstring> before_;
};

}  // namespace

int main(int argc, char** argv) {
  // No system error dialogs for critical errors or crashes, so a failing child process does not
  // stop the run waiting for input.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::testing::InitGoogleTest(&argc, argv);
  std::wstring manifest;
  // InitGoogleTest has already removed its own flags; the rest are scanned for the three options
  // this program takes.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // 11, 8 and 7 are the lengths of "--manifest=", "--lines=" and "--mark="; DosPath converts
    // each path before it is widened.
    if (a.rfind("--manifest=", 0) == 0) manifest = W(testing_support::DosPath(a.substr(11)));
    if (a.rfind("--lines=", 0) == 0) LinesFile() = W(testing_support::DosPath(a.substr(8)));
    if (a.rfind("--mark=", 0) == 0) MarkPath() = W(testing_support::DosPath(a.substr(7)));
  }
  std::string error;
  // Without a manifest that loads, the program exits 2 before any test runs.
  if (manifest.empty() || !TheEngine().Load(manifest, error)) {
    std::fprintf(stderr, "dsc_test: --manifest=PATH of telmora.dsc.resource.json is needed (%s)\n", error.c_str());
    return 2;
  }
  ::testing::AddGlobalTestEnvironment(new Environment);
  return RUN_ALL_TESTS();
}
