// telmora-cli export and import end to end: the real executable against the real registry
// of the test prefix, checked through views that share no code with it (the registry's own
// W calls, and Wine's `reg export`).
#include <windows.h>

#include <gtest/gtest.h>

#include <sddl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../regfile/hostile_cases.h"
#include "../support/files.h"
#include "../support/process.h"
#include "../support/raw_registry.h"

namespace {

std::wstring g_cli;     // the executable under test, as a Windows path
std::wstring g_holder;  // lock_holder.exe: another writer holding a scope's lock

const std::wstring kList = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const std::string kListA = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";

std::string Utf8(std::wstring_view w) { return testing_support::Narrow(w); }

std::wstring TempFile(const std::wstring& name) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + L"telmora-transfer-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

using testing_support::ReadFileBytes;

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream(path.c_str(), std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

using Result = testing_support::Captured;

// Runs a command line with standard input from a file (or none) and its output caught.
Result Start(const std::wstring& commandLine, const std::wstring& input = L"") {
  return testing_support::RunCaptured(commandLine, {input});
}

std::wstring Quote(const std::wstring& arg) { return testing_support::QuoteArg(arg); }

Result Cli(const std::wstring& args, const std::wstring& input = L"") { return Start(Quote(g_cli) + L" " + args, input); }

// ---- the registry, seen without the program's code

HKEY RootOf(bool user) { return user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// Every key below path with every value, type and byte, in enumeration order.
void DumpKey(HKEY key, const std::wstring& path, std::string& out) {
  testing_support::WalkRaw(
      key, path,
      [&](const std::wstring& at, HKEY k) {
        out += "[" + Utf8(at) + "]\n";
        for (const auto& v : testing_support::ValuesRaw<wchar_t>(k)) {
          char head[32];
          std::snprintf(head, sizeof head, " type %lx, %lu bytes:", static_cast<unsigned long>(v.type),
                        static_cast<unsigned long>(v.data.size()));
          out += "  \"" + Utf8(v.name) + "\"" + head;
          for (const char b : v.data) {
            char x[4];
            std::snprintf(x, sizeof x, " %02x", static_cast<unsigned char>(b));
            out += x;
          }
          out += "\n";
        }
      },
      [&](const std::wstring& at) { out += "[" + Utf8(at) + "] unreadable\n"; });
}

std::string Dump(bool user) {
  std::string out;
  HKEY key;
  if (RegOpenKeyExW(RootOf(user), kList.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "(no App Paths)";
  DumpKey(key, kList, out);
  RegCloseKey(key);
  return out;
}

std::string DumpBoth() { return "machine:\n" + Dump(false) + "user:\n" + Dump(true); }

// Wine's own regedit view of a scope's App Paths, as the bytes of its export.
std::string WineExport(bool user) {
  const std::wstring file = TempFile(user ? L"wine-user.reg" : L"wine-machine.reg");
  const Result r = Start(L"reg.exe export \"" + std::wstring(user ? L"HKEY_CURRENT_USER\\" : L"HKEY_LOCAL_MACHINE\\") +
                      kList + L"\" " + Quote(file) + L" /y");
  EXPECT_EQ(r.exit, 0u) << r.err;
  std::string bytes = ReadFileBytes(file);
  DeleteFileW(file.c_str());
  return bytes;
}

LONG SetW(bool user, const std::wstring& path, const std::wstring& name, DWORD type, const std::string& data) {
  return testing_support::SetRaw(RootOf(user), kList + L"\\" + path, name.c_str(), type, data);
}

using testing_support::Le16;

// A machine command key created volatile: it refuses a lasting subkey (1021), after every
// check an import makes has passed.
LONG CreateVolatile(const std::wstring& path) {
  HKEY key;
  const LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kList + L"\\" + path).c_str(), 0, nullptr,
                                      REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) RegCloseKey(key);
  return status;
}

LONG SetDacl(bool user, const std::wstring& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
    return LONG(GetLastError());
  HKEY key;
  LONG s = RegOpenKeyExW(RootOf(user), (kList + L"\\" + path).c_str(), 0, WRITE_DAC, &key);
  if (s == ERROR_SUCCESS) {
    s = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd);
    RegCloseKey(key);
  }
  LocalFree(sd);
  return s;
}

std::vector<std::wstring> Commands(bool user) {
  std::vector<std::wstring> names;
  HKEY key;
  if (RegOpenKeyExW(RootOf(user), kList.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD len = 256;
    if (RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, len);
  }
  RegCloseKey(key);
  return names;
}

// Puts full access back and deletes a command's key raw.
void DeleteRaw(bool user, const std::wstring& name) {
  SetDacl(user, name, L"D:(A;;KA;;;WD)");
  RegDeleteTreeW(RootOf(user), (kList + L"\\" + name).c_str());
}

// Each test starts from and leaves the prefix's own commands only.
struct Transfer : ::testing::Test {
  std::vector<std::wstring> own[2];
  void SetUp() override {
    for (bool user : {false, true}) own[user] = Commands(user);
  }
  void TearDown() override {
    for (bool user : {false, true})
      for (const auto& n : Commands(user))
        if (std::find(own[user].begin(), own[user].end(), n) == own[user].end()) DeleteRaw(user, n);
  }
};

// Commands whose values a quoted string and dword: hold exactly, as in everyday use.
void FillPlain(bool user) {
  const std::wstring tool = L"tt-tool.exe", lodz = L"tt-\u0141\u00f3d\u017a.exe";
  ASSERT_EQ(SetW(user, tool, L"", REG_SZ, Le16(L"C:\\Tools\\tool.exe")), ERROR_SUCCESS);
  SetW(user, tool, L"Path", REG_SZ, Le16(L"C:\\Tools;C:\\Lib"));
  SetW(user, tool, L"expand", REG_EXPAND_SZ, Le16(L"%SystemRoot%\\system32\\tool.exe and a longer tail to wrap"));
  SetW(user, tool, L"multi", REG_MULTI_SZ, Le16(std::wstring(L"one\0two\0\0", 9), false));
  SetW(user, tool, L"dword", REG_DWORD, std::string("\x2a\0\0\x80", 4));
  SetW(user, tool, L"qword", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  SetW(user, tool, L"binary", REG_BINARY, std::string(100, '\x7f'));
  SetW(user, tool, L"none", REG_NONE, "");
  SetW(user, tool, L"big endian", REG_DWORD_BIG_ENDIAN, std::string("\0\0\0\x01", 4));
  SetW(user, tool, L"odd type", 0x4321, "xyz");
  SetW(user, tool, L"quote\" and back\\slash", REG_SZ, Le16(L"\"C:\\q\""));
  SetW(user, lodz, L"", REG_SZ, Le16(L"C:\\Za\u017c\u00f3\u0142\u0107\\\u4e2d\u6587\\x.exe"));
  SetW(user, lodz, L"Path", REG_SZ, Le16(L"C:\\Za\u017c\u00f3\u0142\u0107"));
  SetW(user, lodz + L"\\sub\\\u65e5\u672c", L"\U0001F600", REG_SZ, Le16(L"\U0001F600 \u0394"));
}

// Data that neither a quoted string nor dword: can hold.
void FillOdd(bool user) {
  const std::wstring odd = L"tt-odd.exe";
  ASSERT_EQ(SetW(user, odd, L"", REG_SZ, Le16(L"C:\\odd.exe", false)), ERROR_SUCCESS);  // no NUL
  SetW(user, odd, L"odd size", REG_SZ, std::string("C\0:\0\\", 5));
  SetW(user, odd, L"empty", REG_SZ, "");
  SetW(user, odd, L"inner nul", REG_SZ, Le16(std::wstring(L"a\0b", 3)));
  SetW(user, odd, L"line break", REG_SZ, Le16(L"a\r\nb"));
  SetW(user, odd, L"lone surrogate", REG_SZ, Le16(L"a\xD800z"));
  SetW(user, odd, L"short dword", REG_DWORD, "\x01\x02");
}

TEST_F(Transfer, ExportMatchesWineRegExportByteForByte) {
  FillPlain(false);
  FillPlain(true);
  const std::wstring file = TempFile(L"plain.reg");
  for (bool user : {false, true}) {
    const Result r = Cli(L"export " + Quote(file) + (user ? L" --user" : L" --machine"));
    ASSERT_EQ(r.exit, 0u) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(ReadFileBytes(file), WineExport(user)) << (user ? "user" : "machine");
  }
  DeleteFileW(file.c_str());
}

// Every key and value back byte for byte, both scopes, every type, names and data outside
// the ANSI code page, and data only hex(N): holds.
TEST_F(Transfer, ExportRemoveImportGivesEverythingBack) {
  for (bool user : {false, true}) {
    FillPlain(user);
    FillOdd(user);
  }
  const std::string before = DumpBoth(), wineMachine = WineExport(false), wineUser = WineExport(true);
  ASSERT_NE(before.find(Utf8(L"tt-\u0141\u00f3d\u017a.exe")), std::string::npos);
  ASSERT_NE(before.find("\"\" type 1, 20 bytes:"), std::string::npos) << "the fixture's REG_SZ without its NUL";
  ASSERT_NE(before.find("\"odd size\" type 1, 5 bytes:"), std::string::npos);
  const std::wstring file = TempFile(L"all.reg");
  Result r = Cli(L"export " + Quote(file) + L" --all");
  ASSERT_EQ(r.exit, 0u) << r.err;
  const std::string bytes = ReadFileBytes(file);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_NE(bytes.find(std::string("\r\0\n\0", 4)), std::string::npos);

  // Removed with the program's own verb, every command of both scopes.
  for (bool user : {false, true})
    for (const auto& name : Commands(user)) {
      r = Cli(L"remove " + Quote(name) + (user ? L" --user" : L" --machine"));
      ASSERT_EQ(r.exit, 0u) << Utf8(name) << ": " << r.err;
    }
  ASSERT_TRUE(Commands(false).empty());
  ASSERT_TRUE(Commands(true).empty());

  r = Cli(L"import " + Quote(file));
  ASSERT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(DumpBoth(), before);
  EXPECT_EQ(WineExport(false), wineMachine);
  EXPECT_EQ(WineExport(true), wineUser);
  DeleteFileW(file.c_str());
}

// The UTF-8 export on standard output reads back as the file does; - is standard input.
TEST_F(Transfer, Utf8OnStandardOutputImportsFromStandardInput) {
  FillPlain(true);
  const std::string before = Dump(true);
  Result r = Cli(L"export - --user");
  ASSERT_EQ(r.exit, 0u) << r.err;
  ASSERT_EQ(r.out.rfind("Windows Registry Editor Version 5.00\r\n\r\n", 0), 0u);
  EXPECT_NE(r.out.find(Utf8(L"[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tt-\u0141\u00f3d\u017a.exe]")),
            std::string::npos);
  for (const auto& name : Commands(true)) DeleteRaw(true, name);
  const std::wstring file = TempFile(L"utf8.reg");
  WriteFileBytes(file, r.out);
  r = Cli(L"import -", file);
  ASSERT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(Dump(true), before);
  DeleteFileW(file.c_str());
}

// A file Wine's regedit wrote of these keys imports to the state it was written from.
TEST_F(Transfer, WineRegExportImportsToTheSameState) {
  FillPlain(false);
  const std::string before = Dump(false), wine = WineExport(false);
  for (const auto& name : Commands(false)) DeleteRaw(false, name);
  const std::wstring file = TempFile(L"from-wine.reg");
  WriteFileBytes(file, wine);
  const Result r = Cli(L"import " + Quote(file));
  ASSERT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(Dump(false), before);
  DeleteFileW(file.c_str());
}

TEST_F(Transfer, DeniedKeyInTheMiddleRefusesWithNothingWritten) {
  FillPlain(false);
  ASSERT_EQ(SetW(false, L"tt-locked.exe", L"", REG_SZ, Le16(L"C:\\locked.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetDacl(false, L"tt-locked.exe", L"D:(A;;KR;;;WD)"), ERROR_SUCCESS);
  const std::string before = DumpBoth();
  const std::string k = "[HKEY_LOCAL_MACHINE\\" + kListA;
  const std::string body = regfile_cases::kHead + k + "\\tt-first.exe]\r\n@=\"C:\\\\first.exe\"\r\n\r\n" +
                           "[-" + k.substr(1) + "\\tt-tool.exe]\r\n\r\n" +
                           k + "\\tt-locked.exe]\r\n\"Path\"=\"C:\\\\\"\r\n\r\n" +
                           k + "\\tt-last.exe]\r\n@=\"C:\\\\last.exe\"\r\n\r\n";
  const std::wstring file = TempFile(L"denied.reg");
  WriteFileBytes(file, body);
  const Result r = Cli(L"import " + Quote(file));
  EXPECT_EQ(r.exit, 3u);
  EXPECT_NE(r.err.find("line 8: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tt-locked.exe"), std::string::npos) << r.err;
  EXPECT_EQ(DumpBoth(), before);
  DeleteFileW(file.c_str());
}

// Each hostile file, and each key outside App Paths, is refused whole: status 3, the line
// named, nothing written (the valid lines before the fault included).
TEST_F(Transfer, HostileFilesAreRefusedWithNothingWritten) {
  auto cases = regfile_cases::HostileFiles();
  const std::string good = "[HKEY_CURRENT_USER\\" + kListA + "\\tt-first.exe]\r\n@=\"x\"\r\n\r\n";
  for (const char* outside : {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]",
                              "[HKEY_CURRENT_USER\\SOFTWARE\\Classes\\exefile\\shell\\open\\command]",
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\x.exe]",
                              "[HKEY_USERS\\.DEFAULT\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\x.exe]",
                              "[-HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths]"})
    cases.push_back({outside,
                     regfile_cases::Bytes(regfile_cases::kHead + good + outside + "\r\n" +
                                          (outside[1] == '-' ? "" : "\"x\"=\"y\"\r\n")),
                     6, "App Paths"});
  const std::string before = DumpBoth();
  const std::wstring file = TempFile(L"hostile.reg");
  for (const auto& c : cases) {
    WriteFileBytes(file, std::string(c.bytes.begin(), c.bytes.end()));
    const Result r = Cli(L"import " + Quote(file));
    EXPECT_EQ(r.exit, 3u) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("line " + std::to_string(c.line) + ": "), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(DumpBoth(), before) << c.name;
  }
  DeleteFileW(file.c_str());
}

// Import's refusals spell a key beyond ASCII exactly as the file does: inside code page 1252,
// outside it, a surrogate pair. (The file is UTF-8, which the reader takes as regedit's own.)
TEST_F(Transfer, RefusalsSpellKeysBeyondAsciiExactly) {
  const std::wstring file = TempFile(L"beyond-ascii.reg");
  const std::string lead = "telmora-cli: import '" + Utf8(file) + "': ";
  for (const std::wstring name : {L"tt-caf\u00E9.exe", L"tt-\u03A9\u043C\u0435\u0433\u0430.exe",
                                  L"tt-\u4E2D\u6587.exe", L"tt-smile\U0001F600.exe"}) {
    SCOPED_TRACE(Utf8(name));
    ASSERT_EQ(SetW(false, name, L"", REG_SZ, Le16(L"C:\\x.exe")), ERROR_SUCCESS);
    ASSERT_EQ(SetDacl(false, name, L"D:(A;;KR;;;WD)"), ERROR_SUCCESS);
    const std::string before = DumpBoth();
    const std::string outside = "HKEY_CURRENT_USER\\SOFTWARE\\" + Utf8(name);
    const std::string inside = "HKEY_LOCAL_MACHINE\\" + kListA + "\\" + Utf8(name);
    const struct {
      std::string body, err;  // err: standard error up to the system's reason, if any
    } cases[] = {
        {"[HKEY_CURRENT_USER\\" + kListA + "\\tt-first.exe]\r\n@=\"x\"\r\n\r\n[" + outside + "]\r\n",
         lead + "line 6: the key '" + outside + "' lies outside App Paths (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER\\" +
             kListA + "); nothing was written\n"},
        {"[" + inside + "]\r\n\"Path\"=\"C:\\\\\"\r\n",
         // The registry refused in the machine's scope: the message says so.
         "telmora-cli: import '" + Utf8(file) + "' (machine): line 3: Cannot write to the key '" + inside +
             "'; nothing was written: "},
    };
    for (const auto& c : cases) {
      WriteFileBytes(file, regfile_cases::kHead + c.body);
      const Result r = Cli(L"import " + Quote(file));
      EXPECT_EQ(r.exit, 3u);
      EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
      EXPECT_EQ(DumpBoth(), before);
    }
  }
  DeleteFileW(file.c_str());
}

// An export that cannot read a key writes no file and leaves an earlier one as it was.
TEST_F(Transfer, UnreadableKeyFailsTheExportAndKeepsTheOldFile) {
  ASSERT_EQ(SetW(false, L"tt-hidden.exe", L"", REG_SZ, Le16(L"C:\\hidden.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetDacl(false, L"tt-hidden.exe", L"D:(D;;KA;;;WD)"), ERROR_SUCCESS);
  const std::wstring file = TempFile(L"kept.reg");
  WriteFileBytes(file, "the old backup");
  const Result r = Cli(L"export " + Quote(file));
  EXPECT_EQ(r.exit, 3u);
  EXPECT_NE(r.err.find("tt-hidden.exe"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(file), "the old backup");
  DeleteFileW(file.c_str());
}

TEST_F(Transfer, UsageErrors) {
  for (const wchar_t* args : {L"export", L"import", L"import a b", L"import --user x.reg", L"export x.reg --json",
                              L"export x.reg --user --machine"}) {
    const Result r = Cli(args);
    EXPECT_EQ(r.exit, 2u) << Utf8(args);
    EXPECT_NE(r.err.find("\nRun 'telmora-cli --help' for the usage.\n"), std::string::npos) << Utf8(args);
  }
  const Result missing = Cli(L"import " + Quote(TempFile(L"no-such-file.reg")));
  EXPECT_EQ(missing.exit, 3u);
  EXPECT_NE(missing.err.find("could not be read"), std::string::npos) << missing.err;
}


// ---- diff, all or nothing, undo

const std::string kM = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const std::string kU = "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";

std::string RegFile(const std::string& body) { return "Windows Registry Editor Version 5.00\r\n\r\n" + body; }

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_F(Transfer, DiffTellsEachChangeAndWritesNothing) {
  struct Case {
    const char* name;
    std::vector<std::tuple<std::wstring, std::wstring, DWORD, std::string>> state;  // command path, value, type, data
    std::string body;
    bool prune;
    std::vector<std::string> lines;
    unsigned exit;
  };
  const std::string m = kM, v = kM + "\\tf-v.exe";
  const std::vector<Case> cases = {
      {"a key added", {}, "[" + m + "\\tf-a.exe]\r\n@=\"C:\\\\a.exe\"\r\n\r\n", false,
       {"+ " + m + "\\tf-a.exe", "+ " + m + "\\tf-a.exe @=\"C:\\\\a.exe\""}, 1},
      {"a string changed", {{L"tf-v.exe", L"s", REG_SZ, Le16(L"old")}}, "[" + v + "]\r\n\"s\"=\"new\"\r\n\r\n", false,
       {"~ " + v + " \"s\": \"old\" -> \"new\""}, 1},
      {"an expandable string changed", {{L"tf-v.exe", L"e", REG_EXPAND_SZ, Le16(L"a")}},
       "[" + v + "]\r\n\"e\"=hex(2):62,00,00,00\r\n\r\n", false, {"~ " + v + " \"e\": hex(2):61,00,00,00 -> hex(2):62,00,00,00"}, 1},
      {"a dword changed", {{L"tf-v.exe", L"d", REG_DWORD, std::string("\x01\0\0\0", 4)}},
       "[" + v + "]\r\n\"d\"=dword:00000002\r\n\r\n", false, {"~ " + v + " \"d\": dword:00000001 -> dword:00000002"}, 1},
      {"a qword changed", {{L"tf-v.exe", L"q", REG_QWORD, std::string(8, '\0')}},
       "[" + v + "]\r\n\"q\"=hex(b):01,00,00,00,00,00,00,00\r\n\r\n", false,
       {"~ " + v + " \"q\": hex(b):00,00,00,00,00,00,00,00 -> hex(b):01,00,00,00,00,00,00,00"}, 1},
      {"binary data changed", {{L"tf-v.exe", L"b", REG_BINARY, "\xab"}}, "[" + v + "]\r\n\"b\"=hex:cd\r\n\r\n", false,
       {"~ " + v + " \"b\": hex:ab -> hex:cd"}, 1},
      {"a type changed, same bytes", {{L"tf-v.exe", L"t", REG_SZ, Le16(L"x")}}, "[" + v + "]\r\n\"t\"=hex(2):78,00,00,00\r\n\r\n",
       false, {"~ " + v + " \"t\": \"x\" -> hex(2):78,00,00,00"}, 1},
      {"a value removed", {{L"tf-v.exe", L"gone", REG_SZ, Le16(L"x")}}, "[" + v + "]\r\n\"gone\"=-\r\n\r\n", false,
       {"- " + v + " \"gone\""}, 1},
      {"a key deleted", {{L"tf-v.exe\\sub", L"", REG_SZ, Le16(L"x")}}, "[-" + v + "]\r\n\r\n", false, {"- " + v}, 1},
      {"a missing key deleted", {}, "[-" + m + "\\tf-none.exe]\r\n\r\n", false, {}, 0},
      // A new command that later lines change again: what they leave, in the file's first spelling.
      {"a new key given twice, a value deleted and one added",
       {}, "[" + m + "\\tf-a.exe]\r\n@=\"a\"\r\n\"x\"=\"1\"\r\n\r\n[" + m + "\\TF-A.EXE]\r\n\"x\"=-\r\n\"Path\"=\"p\"\r\n\r\n",
       false, {"+ " + m + "\\tf-a.exe", "+ " + m + "\\tf-a.exe @=\"a\"", "+ " + m + "\\tf-a.exe \"Path\"=\"p\""}, 1},
      {"a new key and its subkey", {}, "[" + m + "\\tf-a.exe]\r\n@=\"a\"\r\n\r\n[" + m + "\\tf-a.exe\\sub]\r\n\"k\"=dword:1\r\n\r\n",
       false,
       {"+ " + m + "\\tf-a.exe", "+ " + m + "\\tf-a.exe @=\"a\"", "+ " + m + "\\tf-a.exe\\sub",
        "+ " + m + "\\tf-a.exe\\sub \"k\"=dword:00000001"},
       1},
      {"a new key deleted again", {}, "[" + m + "\\tf-a.exe]\r\n@=\"a\"\r\n\r\n[-" + m + "\\tf-a.exe]\r\n\r\n", false, {}, 0},
      {"a new key naming a value twice", {}, "[" + m + "\\tf-a.exe]\r\n\"x\"=\"1\"\r\n\"X\"=\"2\"\r\n\"y\"=-\r\n\r\n", false,
       {"+ " + m + "\\tf-a.exe", "+ " + m + "\\tf-a.exe \"x\"=\"2\""}, 1},
      {"differences only in case",
       {{L"tf-v.exe", L"", REG_SZ, Le16(L"C:\\c.exe")}, {L"tf-v.exe\\Sub", L"Path", REG_SZ, Le16(L"d")}},
       "[hklm\\software\\microsoft\\windows\\currentversion\\app paths\\TF-V.EXE]\r\n@=\"C:\\\\c.exe\"\r\n\r\n"
       "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tf-v.exe\\SUB]\r\n\"PATH\"=\"d\"\r\n\r\n",
       false, {}, 0},
      {"an identical state", {{L"tf-v.exe", L"", REG_SZ, Le16(L"C:\\v.exe")}}, "[" + v + "]\r\n@=\"C:\\\\v.exe\"\r\n\r\n", false,
       {}, 0},
      {"--prune: the scope's other commands", {{L"tf-v.exe", L"", REG_SZ, Le16(L"C:\\v.exe")}},
       "[" + v + "]\r\n@=\"C:\\\\v.exe\"\r\n\r\n", true, {}, 1},
  };
  const std::wstring file = TempFile(L"diff.reg");
  for (const Case& c : cases) {
    for (const auto& [path, name, type, data] : c.state) ASSERT_EQ(SetW(false, path, name, type, data), ERROR_SUCCESS) << c.name;
    std::vector<std::string> expected = c.lines;
    if (c.prune)  // every other machine command goes: the file is the scope's whole state
      for (const auto& n : Commands(false))
        if (n != L"tf-v.exe") expected.push_back("- " + m + "\\" + Utf8(n));
    std::sort(expected.begin(), expected.end());
    const unsigned exit = c.prune ? (expected.empty() ? 0u : 1u) : c.exit;
    WriteFileBytes(file, RegFile(c.body));
    const std::string before = DumpBoth();
    for (const wchar_t* verb : {L"diff ", L"import --dry-run "}) {
      const Result r = Cli(verb + Quote(file) + (c.prune ? L" --prune" : L""));
      EXPECT_EQ(r.exit, exit) << c.name << ": " << r.err;
      EXPECT_EQ(SortedLines(r.out), expected) << c.name << "\n" << r.out;
      EXPECT_EQ(DumpBoth(), before) << c.name;
    }
    DeleteRaw(false, L"tf-v.exe");
  }
  DeleteFileW(file.c_str());
}

TEST_F(Transfer, PruneRemovesTheUnnamedCommandsOfTheNamedScopeOnly) {
  ASSERT_EQ(SetW(false, L"tf-keep.exe", L"", REG_SZ, Le16(L"C:\\k.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(false, L"tf-drop.exe", L"", REG_SZ, Le16(L"C:\\d.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(true, L"tf-user.exe", L"", REG_SZ, Le16(L"C:\\u.exe")), ERROR_SUCCESS);
  // Named by a line that writes nothing (in other case): named all the same, so kept.
  ASSERT_EQ(SetW(false, L"tf-named.exe", L"", REG_SZ, Le16(L"C:\\n.exe")), ERROR_SUCCESS);
  const std::wstring file = TempFile(L"prune.reg");
  WriteFileBytes(file, RegFile("[" + kM + "\\tf-keep.exe]\r\n@=\"C:\\\\k.exe\"\r\n\r\n[" + kM + "\\TF-NAMED.EXE]\r\n\r\n"));
  const Result diff = Cli(L"diff " + Quote(file) + L" --prune --json");
  EXPECT_EQ(diff.exit, 1u) << diff.err;
  EXPECT_NE(diff.out.find("{\"op\":\"remove-key\",\"scope\":\"machine\",\"key\":\"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Microsoft"
                          "\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\tf-drop.exe\",\"value\":null,\"old\":null,\"new\":null}"),
            std::string::npos)
      << diff.out;
  EXPECT_EQ(diff.out.find("tf-keep"), std::string::npos) << diff.out;
  EXPECT_EQ(diff.out.find("tf-named"), std::string::npos) << diff.out;
  EXPECT_EQ(diff.out.find("\"scope\":\"user\""), std::string::npos) << diff.out;
  const Result r = Cli(L"import " + Quote(file) + L" --prune");
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_NE(r.err.find("commands pruned"), std::string::npos) << r.err;
  EXPECT_EQ(Commands(false), (std::vector<std::wstring>{L"tf-keep.exe", L"tf-named.exe"}));
  EXPECT_NE(std::find(Commands(true).begin(), Commands(true).end(), std::wstring(L"tf-user.exe")), Commands(true).end());
  EXPECT_EQ(Cli(L"diff " + Quote(file) + L" --prune").exit, 0u);
  // --quiet leaves the summary out.
  EXPECT_EQ(Cli(L"import " + Quote(file) + L" --quiet").err, "");
  DeleteFileW(file.c_str());
}

// A command key created volatile refuses a non-volatile subkey (1021) after every check
// has passed: whichever key of the file meets it, the registry is left as it was.
TEST_F(Transfer, LateRefusalPutsEverythingBack) {
  ASSERT_EQ(CreateVolatile(L"tf-vol.exe"), ERROR_SUCCESS);
  ASSERT_EQ(SetW(false, L"tf-old.exe", L"", REG_SZ, Le16(L"C:\\old.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(false, L"tf-old.exe", L"x", REG_DWORD, std::string(4, '\0')), ERROR_SUCCESS);
  const std::wstring file = TempFile(L"late.reg"), undo = TempFile(L"late-undo.reg");
  for (int k : {1, 10, 20}) {
    std::string body;
    int line = 3, failing = 0;  // the header and a blank line come first
    for (int i = 1; i <= 20; ++i, line = 3 + int(std::count(body.begin(), body.end(), '\n'))) {
      if (i == k) failing = line;
      if (i == k) body += "[" + kM + "\\tf-vol.exe\\sub]\r\n\"v\"=\"x\"\r\n\r\n";
      else if (i == 2 || i == 12) body += "[" + kM + "\\tf-old.exe]\r\n@=\"C:\\\\new.exe\"\r\n\"x\"=-\r\n\r\n";
      else body += "[" + kM + "\\tf-n" + std::to_string(i) + ".exe\\deeper]\r\n@=\"C:\\\\n.exe\"\r\n\r\n";
    }
    WriteFileBytes(file, RegFile(body));
    const std::string before = DumpBoth(), wineBefore = WineExport(false);
    const Result r = Cli(L"import " + Quote(file) + L" --backup " + Quote(undo));
    EXPECT_EQ(r.exit, 3u) << k << ": " << r.err;
    EXPECT_NE(r.err.find("line " + std::to_string(failing) + ":"), std::string::npos) << k << ": " << r.err;
    EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << k << ": " << r.err;
    EXPECT_EQ(DumpBoth(), before) << k;
    EXPECT_EQ(WineExport(false), wineBefore) << k;
  }
  DeleteRaw(false, L"tf-vol.exe");
  DeleteFileW(file.c_str());
  DeleteFileW(undo.c_str());
}

// import --backup, then the undo file: the export is the one from before, in either scope.
TEST_F(Transfer, UndoFileBringsBackTheStateBefore) {
  for (bool user : {false, true}) {
    const std::string& root = user ? kU : kM;
    const wchar_t* scope = user ? L" --user" : L" --machine";
    ASSERT_EQ(SetW(user, L"tf-u1.exe", L"", REG_SZ, Le16(L"C:\\u1.exe")), ERROR_SUCCESS);
    SetW(user, L"tf-u1.exe", L"Path", REG_SZ, Le16(L"C:\\u1"));
    SetW(user, L"tf-u1.exe", L"x", REG_DWORD, std::string("\x07\0\0\0", 4));
    SetW(user, L"tf-u2.exe\\sub", L"k", REG_BINARY, "\x01\x02");
    SetW(user, L"tf-u3.exe", L"", REG_EXPAND_SZ, Le16(L"%SystemRoot%\\u3.exe"));
    const std::wstring file = TempFile(L"undo-in.reg"), undo = TempFile(L"undo.reg"), a = TempFile(L"a.reg"),
                       b = TempFile(L"b.reg");
    WriteFileBytes(file, RegFile("[" + root + "\\tf-u1.exe]\r\n@=\"C:\\\\changed.exe\"\r\n\"x\"=-\r\n\"y\"=\"added\"\r\n\r\n"
                                 "[" + root + "\\tf-u1.exe\\newsub]\r\n\"n\"=dword:00000001\r\n\r\n"
                                 "[-" + root + "\\tf-u2.exe]\r\n\r\n"
                                 "[" + root + "\\tf-u4.exe]\r\n@=\"C:\\\\u4.exe\"\r\n\r\n"));
    ASSERT_EQ(Cli(L"export " + Quote(a) + scope).exit, 0u);
    const std::string raw = DumpBoth(), wine = WineExport(user);
    const Result r = Cli(L"import " + Quote(file) + L" --prune --backup " + Quote(undo));
    ASSERT_EQ(r.exit, 0u) << r.err;
    EXPECT_NE(DumpBoth(), raw);
    EXPECT_EQ(Cli(L"diff " + Quote(undo)).exit, 1u);
    const Result back = Cli(L"import " + Quote(undo));
    EXPECT_EQ(back.exit, 0u) << back.err;
    ASSERT_EQ(Cli(L"export " + Quote(b) + scope).exit, 0u);
    EXPECT_EQ(ReadFileBytes(b), ReadFileBytes(a)) << user;
    EXPECT_EQ(DumpBoth(), raw) << user;
    EXPECT_EQ(WineExport(user), wine) << user;
    for (const auto& f : {file, undo, a, b}) DeleteFileW(f.c_str());
  }
}

TEST_F(Transfer, RemoveWithBackupCanBeUndone) {
  ASSERT_EQ(SetW(false, L"tf-r.exe", L"", REG_SZ, Le16(L"C:\\r.exe")), ERROR_SUCCESS);
  SetW(false, L"tf-r.exe\\sub", L"v", REG_MULTI_SZ, std::string("a\0\0\0\0\0", 6));
  const std::string before = DumpBoth();
  const std::wstring undo = TempFile(L"remove-undo.reg");
  const Result r = Cli(L"remove tf-r --backup " + Quote(undo));
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(std::find(Commands(false).begin(), Commands(false).end(), std::wstring(L"tf-r.exe")), Commands(false).end());
  EXPECT_EQ(Cli(L"remove tf-none --backup " + Quote(TempFile(L"none.reg"))).exit, 1u);
  EXPECT_EQ(Cli(L"import " + Quote(undo)).exit, 0u);
  EXPECT_EQ(DumpBoth(), before);
  DeleteFileW(undo.c_str());
}

// A key whose name a .reg file cannot hold is left out, named in full; the rest is exported.
TEST_F(Transfer, ExportLeavesOutKeysNoFileCanHold) {
  ASSERT_EQ(SetW(false, L"tf-new\nline.exe", L"", REG_SZ, Le16(L"C:\\x.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(false, L"tf-fine.exe", L"", REG_SZ, Le16(L"C:\\f.exe")), ERROR_SUCCESS);
  const std::wstring file = TempFile(L"leftout.reg");
  const Result r = Cli(L"export " + Quote(file));
  EXPECT_EQ(r.exit, 1u) << r.err;
  EXPECT_NE(r.err.find("left out the key '" + kM + "\\tf-new\nline.exe': its name holds a line break"), std::string::npos)
      << r.err;
  const std::string text = ReadFileBytes(file);
  std::wstring wide(reinterpret_cast<const wchar_t*>(text.data() + 2), (text.size() - 2) / 2);
  EXPECT_NE(wide.find(L"tf-fine.exe"), std::wstring::npos);
  EXPECT_EQ(wide.find(L"tf-new"), std::wstring::npos);
  DeleteFileW(file.c_str());
}


bool CommandExists(bool user, const std::wstring& name) {
  HKEY key;
  if (RegOpenKeyExW(RootOf(user), (kList + L"\\" + name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::wstring DefaultOf(const std::wstring& name) {
  wchar_t data[512];
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, (kList + L"\\" + name).c_str(), L"", RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS)
    return {};
  return data;
}

// The undo file is whole before the first write: an import killed once its writes have
// begun is undone by importing it.
TEST_F(Transfer, KilledImportIsUndoneByItsBackup) {
  ASSERT_EQ(SetW(false, L"tf-kpre.exe", L"", REG_SZ, Le16(L"C:\\before.exe")), ERROR_SUCCESS);
  std::string body = "[" + kM + "\\tf-kpre.exe]\r\n@=\"C:\\\\after.exe\"\r\n\r\n";
  char name[32];
  for (int i = 0; i < 5000; ++i) {
    std::snprintf(name, sizeof name, "tf-k%05d.exe", i);
    body += "[" + kM + "\\" + name + "]\r\n@=\"C:\\\\k.exe\"\r\n\"Path\"=\"C:\\\\\"\r\n\r\n";
  }
  const std::wstring file = TempFile(L"killed.reg"), undo = TempFile(L"killed-undo.reg");
  WriteFileBytes(file, RegFile(body));
  DeleteFileW(undo.c_str());
  const std::string before = DumpBoth();

  std::wstring line = Quote(g_cli) + L" import " + Quote(file) + L" --quiet --backup " + Quote(undo);
  testing_support::ChildProcess import(line, {.flags = CREATE_NO_WINDOW});
  ASSERT_TRUE(import.started()) << "error " << import.error();
  // Killed as soon as its first write shows.
  bool seen = false;
  for (int waited = 0; waited < 120000 && !seen; waited += 2) {
    seen = CommandExists(false, L"tf-k00000.exe") || DefaultOf(L"tf-kpre.exe") == L"C:\\after.exe";
    if (!seen && import.Ended(2)) break;
  }
  import.Kill();
  ASSERT_TRUE(seen) << "no write seen";
  ASSERT_FALSE(CommandExists(false, L"tf-k04999.exe")) << "the import ended before it was killed";
  EXPECT_NE(DumpBoth(), before);

  const Result back = Cli(L"import " + Quote(undo));
  EXPECT_EQ(back.exit, 0u) << back.err;
  EXPECT_EQ(DumpBoth(), before);
  DeleteFileW(file.c_str());
  DeleteFileW(undo.c_str());
}

// At fleet size: 100,000 commands made with the registry's own calls, and a file of that
// state naming every third in other case, match (one diff run reads them all).
TEST_F(Transfer, DiffOfAHundredThousandCommandsOfTheSameStateFindsNothing) {
  constexpr int kCount = 100000;
  HKEY list;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kList.c_str(), 0, nullptr, 0, KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS,
                            nullptr, &list, nullptr),
            ERROR_SUCCESS);
  const std::string exe = Le16(L"C:\\Fleet\\fleet.exe"), dir = Le16(L"%ProgramFiles%\\Fleet");
  std::string body;
  body.reserve(std::size_t(kCount) * 160);
  char name[32];
  for (int i = 0; i < kCount; ++i) {
    std::snprintf(name, sizeof name, "tf-s%06d.exe", i);
    const std::wstring wide(name, name + std::strlen(name));
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(list, wide.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegSetValueExW(k, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(exe.data()), DWORD(exe.size()));
    RegSetValueExW(k, L"Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(dir.data()), DWORD(dir.size()));
    const DWORD order = DWORD(i);
    if (i % 2) RegSetValueExW(k, L"Order", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&order), sizeof order);
    RegCloseKey(k);
    std::string key = name;
    if (i % 3 == 0) std::transform(key.begin(), key.end(), key.begin(), [](char c) { return char(std::toupper(c)); });
    body += "[" + kM + "\\" + key + "]\r\n@=\"C:\\\\Fleet\\\\fleet.exe\"\r\n\"path\"=hex(2):25,00,50,00,72,00,6f,00,67,00,"
            "72,00,61,00,6d,00,46,00,69,00,6c,00,65,00,73,00,25,00,5c,00,46,00,6c,00,65,00,65,00,74,00,00,00\r\n";
    if (i % 2) {
      char dword[40];
      std::snprintf(dword, sizeof dword, "\"Order\"=dword:%08x\r\n", unsigned(i));
      body += dword;
    }
    body += "\r\n";
  }
  const std::wstring file = TempFile(L"scale.reg");
  WriteFileBytes(file, RegFile(body));

  // Minutes, not seconds, on a loaded machine.
  const Result r = testing_support::RunCaptured(Quote(g_cli) + L" diff " + Quote(file), {L"", 900000});
  EXPECT_EQ(r.exit, 0u) << r.err;
  EXPECT_EQ(r.out.substr(0, 2000), "");

  // Deleted here in one pass: the fixture's clean-up puts access back key by key.
  for (int i = 0; i < kCount; ++i) {
    std::snprintf(name, sizeof name, "tf-s%06d.exe", i);
    const std::wstring wide(name, name + std::strlen(name));
    RegDeleteKeyW(list, wide.c_str());
  }
  RegCloseKey(list);
  DeleteFileW(file.c_str());
}

// ---- writers that overlap

constexpr int kOverlapCount = 20000;
const wchar_t kMachineLock[] = L"Global\\Telmora.AppPaths.machine";

std::wstring OverlapName(int i) {
  wchar_t name[32];
  std::swprintf(name, 32, L"tf-o%05d.exe", i);
  return name;
}

// kOverlapCount commands, each naming exe (a .reg string), in order or last first; tail ends it.
std::string OverlapFile(const std::string& exe, bool reversed, const std::string& tail = "") {
  std::string body;
  body.reserve(std::size_t(kOverlapCount) * 120);
  for (int k = 0; k < kOverlapCount; ++k) {
    const int i = reversed ? kOverlapCount - 1 - k : k;
    body += "[" + kM + "\\" + Utf8(OverlapName(i)) + "]\r\n@=\"" + exe + "\"\r\n\"Path\"=\"C:\\\\o\"\r\n\r\n";
  }
  return RegFile(body + tail);
}

void RemoveOverlap() {
  HKEY list;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kList.c_str(), 0, KEY_ALL_ACCESS, &list) != ERROR_SUCCESS) return;
  for (int i = 0; i < kOverlapCount; ++i) RegDeleteKeyW(list, OverlapName(i).c_str());
  RegCloseKey(list);
}

Result Long(const std::wstring& args) { return testing_support::RunCaptured(Quote(g_cli) + L" " + args, {L"", 900000}); }

// Runs first, and second once first's first write shows (its first command holds firstExe);
// false when first had finished by then, so that nothing overlapped.
bool Overlapping(const std::wstring& first, const std::wstring& second, const std::wstring& firstCommand,
                 const std::wstring& lastCommand, const std::wstring& firstExe, Result& a, Result& b) {
  bool ended = false;
  std::thread one([&] { a = Long(first); ended = true; });
  bool seen = false;
  for (int waited = 0; waited < 300000 && !seen && !ended; waited += 5) {
    seen = DefaultOf(firstCommand) == firstExe;
    if (!seen) Sleep(5);
  }
  const bool overlapped = seen && DefaultOf(lastCommand) != firstExe && !ended;
  std::thread two([&] { b = Long(second); });
  one.join();
  two.join();
  return overlapped;
}

// Two imports of the same commands with other values, the second started while the first
// writes, in both orders: the first finishes, then the second, whole: the registry is the
// second's file, both say 0, and diff of the second finds nothing.
TEST_F(Transfer, OverlappingImportsEndInOneFilesStateEach) {
  const std::wstring fileA = TempFile(L"overlap-a.reg"), fileB = TempFile(L"overlap-b.reg");
  WriteFileBytes(fileA, OverlapFile("C:\\\\a.exe", false));
  WriteFileBytes(fileB, OverlapFile("C:\\\\b.exe", true));  // the same commands, last first
  const struct {
    const std::wstring &first, &second;
    const wchar_t *firstExe, *secondExe;
    int firstCommand, lastCommand;
  } rounds[] = {
      {fileA, fileB, L"C:\\a.exe", L"C:\\b.exe", 0, kOverlapCount - 1},
      {fileB, fileA, L"C:\\b.exe", L"C:\\a.exe", kOverlapCount - 1, 0},
  };
  for (const auto& r : rounds) {
    RemoveOverlap();
    Result a, b;
    EXPECT_TRUE(Overlapping(L"import " + Quote(r.first) + L" --wait 900", L"import " + Quote(r.second) + L" --wait 900",
                            OverlapName(r.firstCommand), OverlapName(r.lastCommand), r.firstExe, a, b))
        << "the first import ended before the second started";
    EXPECT_EQ(a.exit, 0u) << a.err;
    EXPECT_EQ(b.exit, 0u) << b.err;
    const Result d = Long(L"diff " + Quote(r.second));
    EXPECT_EQ(d.exit, 0u) << d.out.substr(0, 2000);
    EXPECT_EQ(Long(L"diff " + Quote(r.first)).exit, 1u);
    for (int i : {0, kOverlapCount / 2, kOverlapCount - 1}) EXPECT_EQ(DefaultOf(OverlapName(i)), r.secondExe) << i;
  }
  RemoveOverlap();
  DeleteFileW(fileA.c_str());
  DeleteFileW(fileB.c_str());
}

// An import that refuses late (a volatile key refusing a lasting subkey, after all its
// commands) overlapping one that succeeds, in both orders: the one that rolls back says 3 and
// puts back only its own writes, the other says 0, and the registry is the other's file.
// A value changed under the rolling-back import (by a writer that takes no lock, as regedit)
// is left as that writer left it and named.
TEST_F(Transfer, ARollBackPutsBackOnlyItsOwnWrites) {
  ASSERT_EQ(CreateVolatile(L"tf-vol.exe"), ERROR_SUCCESS);
  const std::wstring fileA = TempFile(L"rollback-a.reg"), fileB = TempFile(L"rollback-b.reg");
  WriteFileBytes(fileA, OverlapFile("C:\\\\a.exe", false, "[" + kM + "\\tf-vol.exe\\sub]\r\n\"v\"=\"x\"\r\n\r\n"));
  WriteFileBytes(fileB, OverlapFile("C:\\\\b.exe", true));
  const std::wstring importA = L"import " + Quote(fileA) + L" --wait 900", importB = L"import " + Quote(fileB) + L" --wait 900";
  const std::wstring first = OverlapName(0), last = OverlapName(kOverlapCount - 1);
  for (const bool aFirst : {true, false}) {
    RemoveOverlap();
    Result a, b;
    const bool overlapped = aFirst ? Overlapping(importA, importB, first, last, L"C:\\a.exe", a, b)
                                   : Overlapping(importB, importA, last, first, L"C:\\b.exe", b, a);
    EXPECT_TRUE(overlapped) << aFirst;
    EXPECT_EQ(a.exit, 3u) << aFirst << ": " << a.err;
    EXPECT_NE(a.err.find("nothing was changed"), std::string::npos) << a.err;
    EXPECT_EQ(a.err.find("changed by another writer"), std::string::npos) << a.err;
    EXPECT_EQ(b.exit, 0u) << aFirst << ": " << b.err;
    EXPECT_EQ(Long(L"diff " + Quote(fileB)).exit, 0u) << aFirst;
    for (int i : {0, kOverlapCount / 2, kOverlapCount - 1}) EXPECT_EQ(DefaultOf(OverlapName(i)), L"C:\\b.exe") << i;
  }

  // Changed under it: the registry's own call, which takes no lock, once A's first write shows.
  RemoveOverlap();
  Result a;
  bool ended = false;
  std::thread one([&] { a = Long(importA); ended = true; });
  bool seen = false;
  for (int waited = 0; waited < 300000 && !seen && !ended; waited += 5) {
    seen = DefaultOf(first) == L"C:\\a.exe";
    if (!seen) Sleep(5);
  }
  ASSERT_TRUE(seen && !ended) << "no write of A seen while it ran";
  EXPECT_EQ(SetW(false, first, L"", REG_SZ, Le16(L"C:\\other.exe")), ERROR_SUCCESS);
  one.join();
  EXPECT_EQ(a.exit, 3u) << a.err;
  EXPECT_NE(a.err.find("changed by another writer since, and left as it left them: '" + kM + "\\" + Utf8(first) + "' @"),
            std::string::npos)
      << a.err;
  EXPECT_EQ(DefaultOf(first), L"C:\\other.exe");
  EXPECT_FALSE(CommandExists(false, OverlapName(1)));
  EXPECT_FALSE(CommandExists(false, last));

  RemoveOverlap();
  DeleteRaw(false, L"tf-vol.exe");
  DeleteFileW(fileA.c_str());
  DeleteFileW(fileB.c_str());
}

// Another writer holds the machine's lock: every writing verb that waits it out says so
// with status 3 and writes nothing (no undo file either); the user's commands have a lock of
// their own. Once the holder dies without letting go, the next writer takes the lock.
TEST_F(Transfer, AWriterThatCannotGetTheLockInTimeWritesNothing) {
  ASSERT_EQ(SetW(false, L"tf-held.exe", L"", REG_SZ, Le16(L"C:\\held.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(false, L"tf-dead.exe", L"", REG_SZ, Le16(L"C:\\no\\such\\dead.exe")), ERROR_SUCCESS);
  const std::wstring file = TempFile(L"held.reg"), undo = TempFile(L"held-undo.reg");
  WriteFileBytes(file, RegFile("[" + kM + "\\tf-held.exe]\r\n@=\"C:\\\\new.exe\"\r\n\r\n[" + kM +
                               "\\tf-w1.exe]\r\n@=\"C:\\\\w1.exe\"\r\n\r\n"));
  DeleteFileW(undo.c_str());
  const std::wstring ready = L"Local\\telmora-test-held-" + std::to_wstring(GetCurrentProcessId());
  HANDLE readyEvent = CreateEventW(nullptr, TRUE, FALSE, ready.c_str());
  ASSERT_NE(readyEvent, nullptr);
  testing_support::ChildProcess holder(Quote(g_holder) + L" " + kMachineLock + L" " + ready + L" release 600000",
                                       {.flags = CREATE_NO_WINDOW});
  ASSERT_TRUE(holder.started()) << holder.error();
  ASSERT_EQ(WaitForSingleObject(readyEvent, 60000), WAIT_OBJECT_0);
  const std::string before = DumpBoth();
  const wchar_t* const refused[] = {
      L"import FILE --wait 1", L"import FILE --backup UNDO --wait=0", L"import FILE --prune --wait 0",
      L"define tf-w2 C:\\w2.exe --wait 0", L"remove tf-held --wait 0", L"remove tf-held --backup UNDO --wait 0",
      L"check --fix --wait 0", L"check --all --fix --wait 0",
  };
  for (const wchar_t* line : refused) {
    std::wstring args = line;
    for (const auto& [from, to] : {std::pair<std::wstring, std::wstring>{L"FILE", Quote(file)}, {L"UNDO", Quote(undo)}})
      if (const auto at = args.find(from); at != std::wstring::npos) args.replace(at, from.size(), to);
    const Result r = Cli(args);
    EXPECT_EQ(r.exit, 3u) << Utf8(line) << ": " << r.err;
    EXPECT_NE(r.err.find("(machine): another writer"), std::string::npos) << Utf8(line) << ": " << r.err;
    EXPECT_NE(r.err.find("; nothing was written"), std::string::npos) << Utf8(line) << ": " << r.err;
    EXPECT_EQ(DumpBoth(), before) << Utf8(line);
    EXPECT_EQ(GetFileAttributesW(undo.c_str()), INVALID_FILE_ATTRIBUTES) << Utf8(line);
  }
  // What writes nothing takes no lock; nor does the other scope wait for this one.
  EXPECT_EQ(Cli(L"import " + Quote(file) + L" --dry-run --wait 0").exit, 1u);
  EXPECT_NE(Cli(L"check --fix --dry-run --wait 0").exit, 3u);
  const Result user = Cli(L"define tf-wu C:\\wu.exe --user --wait 0");
  EXPECT_EQ(user.exit, 0u) << user.err;
  EXPECT_TRUE(CommandExists(true, L"tf-wu.EXE"));
  EXPECT_EQ(Dump(false), before.substr(9, before.find("user:\n") - 9));

  // Ended without releasing it: the mutex is abandoned, and the next writer takes it. (A
  // handle of ours keeps it in being, as a waiting writer's would.)
  HANDLE kept = CreateMutexW(nullptr, FALSE, kMachineLock);
  ASSERT_NE(kept, nullptr);
  holder.Kill();
  const Result after = Cli(L"import " + Quote(file) + L" --wait 5");
  EXPECT_EQ(after.exit, 0u) << after.err;
  EXPECT_NE(after.err.find("ended without letting go of their lock"), std::string::npos) << after.err;
  EXPECT_EQ(DefaultOf(L"tf-held.exe"), L"C:\\new.exe");
  const Result next = Cli(L"define tf-w3 C:\\w3.exe --wait 0");
  EXPECT_EQ(next.exit, 0u) << next.err;
  EXPECT_EQ(next.err, "");
  CloseHandle(kept);
  CloseHandle(readyEvent);
  DeleteFileW(file.c_str());
}

TEST_F(Transfer, WaitTakesSecondsOnWritingVerbsOnly) {
  const std::wstring file = TempFile(L"wait-usage.reg");
  WriteFileBytes(file, RegFile("[" + kM + "\\tf-wait.exe]\r\n@=\"C:\\\\x.exe\"\r\n\r\n"));
  const std::string before = DumpBoth();
  for (const std::wstring& args : {L"import " + Quote(file) + L" --wait", L"import " + Quote(file) + L" --wait x",
                                   L"import " + Quote(file) + L" --wait 86401", L"import " + Quote(file) + L" --wait=-1",
                                   std::wstring(L"define tf-wait C:\\x.exe --wait 1.5"), std::wstring(L"list --wait 1"),
                                   L"diff " + Quote(file) + L" --wait 1", std::wstring(L"export - --wait 1")}) {
    const Result r = Cli(args);
    EXPECT_EQ(r.exit, 2u) << Utf8(args) << ": " << r.err;
    EXPECT_NE(r.err.find("--wait"), std::string::npos) << Utf8(args) << ": " << r.err;
  }
  EXPECT_EQ(DumpBoth(), before);
  DeleteFileW(file.c_str());
}

// A file the registry already holds writes nothing: no key's last-write time moves, and the
// summary says so. One that differs in one value writes that value alone.
TEST_F(Transfer, AMatchingImportWritesNothing) {
  std::string body;
  for (int i = 0; i < 50; ++i)
    body += "[" + kM + "\\tf-m" + std::to_string(i) + ".exe]\r\n@=\"C:\\\\m.exe\"\r\n\"Path\"=\"C:\\\\m\"\r\n"
            "\"Order\"=dword:0000000" + std::to_string(i % 10) + "\r\n\r\n[" + kM + "\\tf-m" + std::to_string(i) +
            ".exe\\sub]\r\n\"x\"=hex:01,02\r\n\r\n";
  body += "[" + kM + "\\tf-m-gone.exe]\r\n\"v\"=-\r\n\r\n[-" + kM + "\\tf-m-none.exe]\r\n\r\n";
  const std::wstring file = TempFile(L"match.reg");
  WriteFileBytes(file, RegFile(body));
  const Result first = Cli(L"import " + Quote(file));
  ASSERT_EQ(first.exit, 0u) << first.err;
  EXPECT_NE(first.err.find("101 keys written, 200 values set, 0 deletions"), std::string::npos) << first.err;
  const auto stamps = [] {
    std::vector<std::pair<std::wstring, ULONGLONG>> out;
    for (int i = 0; i < 50; ++i)
      for (const std::wstring sub : {L"", L"\\sub"}) {
        const std::wstring path = kList + L"\\tf-m" + std::to_wstring(i) + L".exe" + sub;
        HKEY k;
        FILETIME t{};
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
          RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &t);
          RegCloseKey(k);
        }
        out.emplace_back(path, (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime);
      }
    return out;
  };
  const auto before = stamps();
  const std::string raw = DumpBoth();
  Sleep(50);  // a write now would stamp a later time
  const Result again = Cli(L"import " + Quote(file));
  EXPECT_EQ(again.exit, 0u) << again.err;
  EXPECT_EQ(again.err, "telmora-cli: import: nothing to write, the registry already holds what the file says\n");
  EXPECT_EQ(stamps(), before);
  EXPECT_EQ(DumpBoth(), raw);
  // One value differs: that value is written, in its key alone.
  ASSERT_EQ(SetW(false, L"tf-m7.exe", L"Path", REG_SZ, Le16(L"C:\\elsewhere")), ERROR_SUCCESS);
  const auto changed = stamps();
  Sleep(50);
  const Result one = Cli(L"import " + Quote(file));
  EXPECT_EQ(one.exit, 0u) << one.err;
  EXPECT_EQ(one.err, "telmora-cli: import: 1 keys written, 1 values set, 0 deletions, 0 commands pruned\n");
  const auto now = stamps();
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i].first == kList + L"\\tf-m7.exe") EXPECT_NE(now[i].second, changed[i].second);
    else EXPECT_EQ(now[i].second, changed[i].second) << Utf8(now[i].first);
  EXPECT_EQ(DumpBoth(), raw);
  DeleteFileW(file.c_str());
}

// ---- the fleet verbs' command line: option values, the undo file, messages, big files

std::wstring g_cliAllocFault;  // telmora-cli with an allocator that refuses on request

// The names of a folder's files, sorted.
std::vector<std::wstring> FilesIn(const std::wstring& dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  const HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring n = fd.cFileName;
    if (n != L"." && n != L"..") names.push_back(n);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

// Runs the tests' commands in a folder of their own, so that a file written by mistake
// under a relative name ("--dry-run") shows.
struct InFolder {
  std::wstring dir, was;
  explicit InFolder(const std::wstring& name) : dir(TempFile(name)) {
    CreateDirectoryW(dir.c_str(), nullptr);
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    was = cwd;
    SetCurrentDirectoryW(dir.c_str());
  }
  ~InFolder() {
    SetCurrentDirectoryW(was.c_str());
    for (const auto& n : FilesIn(dir)) DeleteFileW((dir + L"\\" + n).c_str());
    RemoveDirectoryW(dir.c_str());
  }
};

// A value-taking option never takes an option as its value, nor runs without one, for any
// verb: status 2, the usage pointer, the registry and the folder as they were.
TEST_F(Transfer, OptionMisusesRefuseWithNothingWritten) {
  // Something for each verb to change, were an option taken wrongly: dead commands to fix,
  // a file that changes and prunes.
  for (bool user : {false, true}) {
    ASSERT_EQ(SetW(user, L"tf-opt.exe", L"", REG_SZ, Le16(L"C:\\no\\such\\opt.exe")), ERROR_SUCCESS);
    ASSERT_EQ(SetW(user, L"tf-opt2.exe", L"", REG_SZ, Le16(L"C:\\no\\such\\opt2.exe")), ERROR_SUCCESS);
  }
  InFolder folder(L"options");
  WriteFileBytes(folder.dir + L"\\in.reg", RegFile("[" + kM + "\\tf-opt.exe]\r\n@=\"C:\\\\changed.exe\"\r\n\r\n[" + kU +
                                                   "\\tf-opt.exe]\r\n@=\"C:\\\\changed.exe\"\r\n\r\n"));
  const std::vector<std::wstring> verbs = {L"list",           L"show tf-opt",   L"define tf-opt C:\\x.exe",
                                           L"remove tf-opt",  L"check --fix",   L"export out.reg",
                                           L"import in.reg",  L"diff in.reg"};
  const std::vector<std::wstring> valueOptions = {L"--dir", L"--backup"};
  // What follows the option: nothing, or another option (each of the verbs' options).
  const std::vector<std::wstring> next = {L"",        L" --dry-run", L" --user",   L" --machine", L" --all",
                                          L" --prune", L" --quiet",   L" --json",   L" --fix",     L" --no-dir",
                                          L" --dir",   L" --backup",  L" --backup=x.reg", L" --",   L" -x",
                                          L" --help"};
  const std::string before = DumpBoth();
  const std::vector<std::wstring> files = FilesIn(folder.dir);
  for (const auto& verb : verbs)
    for (const auto& option : valueOptions)
      for (const auto& after : next) {
        const std::wstring args = verb + L" " + option + after;
        const Result r = Cli(args);
        EXPECT_EQ(r.exit, 2u) << Utf8(args) << ": " << r.err;
        EXPECT_EQ(r.out, "") << Utf8(args);
        EXPECT_NE(r.err.find("\nRun 'telmora-cli --help' for the usage.\n"), std::string::npos) << Utf8(args) << ": " << r.err;
        EXPECT_EQ(DumpBoth(), before) << Utf8(args);
        EXPECT_EQ(FilesIn(folder.dir), files) << Utf8(args);
      }
  // Where the verb takes the option, the message says what it needs; an empty value too.
  for (const auto& [args, fault] : std::vector<std::pair<std::wstring, std::string>>{
           {L"import in.reg --backup --dry-run", "import: --backup needs a file"},
           {L"import in.reg --backup --prune", "import: --backup needs a file"},
           {L"remove tf-opt --backup --user", "remove: --backup needs a file"},
           {L"check --fix --backup --dry-run", "check: --backup needs a file"},
           {L"check --fix --backup", "check: --backup needs a file"},
           {L"import in.reg --backup=", "import: --backup needs a file"},
           {L"define tf-opt C:\\x.exe --dir --machine", "define: --dir needs a folder"},
       }) {
    const Result r = Cli(args);
    EXPECT_EQ(r.exit, 2u) << Utf8(args);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "telmora-cli: " + fault) << Utf8(args);
  }
  EXPECT_EQ(DumpBoth(), before);
  EXPECT_EQ(FilesIn(folder.dir), files);
  // A value that begins with - goes as --opt=VALUE.
  const Result dashed = Cli(L"import in.reg --dry-run --backup=-undo.reg");
  EXPECT_EQ(dashed.exit, 1u) << dashed.err;
  EXPECT_EQ(DumpBoth(), before);
}

// The undo file is never the input file, by whatever name: refused before anything is written.
TEST_F(Transfer, BackupNamingTheInputFileIsRefused) {
  InFolder folder(L"same");
  const std::wstring file = folder.dir + L"\\rollout-input-file.reg";
  const std::string bytes = RegFile("[" + kM + "\\tf-same.exe]\r\n@=\"C:\\\\same.exe\"\r\n\r\n");
  WriteFileBytes(file, bytes);
  CreateDirectoryW((folder.dir + L"\\sub").c_str(), nullptr);
  wchar_t shortName[MAX_PATH];
  ASSERT_NE(GetShortPathNameW(file.c_str(), shortName, MAX_PATH), 0u);
  ASSERT_NE(std::wstring(shortName), file) << "no short name to test with";
  std::wstring upper = file;
  for (auto& c : upper) c = wchar_t(std::towupper(c));
  const std::string before = DumpBoth();
  struct Case {
    const char* name;
    std::wstring input, backup;
    bool fromStdin;
  };
  const std::vector<Case> cases = {
      {"the same name", file, file, false},
      {"another case", file, upper, false},
      {"through ..", file, folder.dir + L"\\sub\\..\\rollout-input-file.reg", false},
      {"a relative name", file, L"rollout-input-file.reg", false},
      {"the short name", file, shortName, false},
      {"the short name as input", shortName, file, false},
      {"standard input from the file", L"-", file, true},
  };
  for (const Case& c : cases) {
    for (const wchar_t* extra : {L"", L" --dry-run", L" --prune"}) {
      const Result r = Cli(L"import " + Quote(c.input) + L" --backup " + Quote(c.backup) + extra, c.fromStdin ? file : L"");
      EXPECT_EQ(r.exit, 2u) << c.name << Utf8(extra) << ": " << r.err;
      EXPECT_NE(r.err.find("is the input file; nothing was written"), std::string::npos) << c.name << ": " << r.err;
      EXPECT_NE(r.err.find("\nRun 'telmora-cli --help' for the usage.\n"), std::string::npos) << c.name;
      EXPECT_EQ(ReadFileBytes(file), bytes) << c.name;
      EXPECT_EQ(DumpBoth(), before) << c.name;
      EXPECT_EQ(FilesIn(folder.dir), (std::vector<std::wstring>{L"rollout-input-file.reg", L"sub"})) << c.name;
    }
  }
  // Another file, existing or not yet, is an undo file as usual.
  const std::wstring other = folder.dir + L"\\undo.reg";
  for (int round = 0; round < 2; ++round) {
    DeleteRaw(false, L"tf-same.exe");
    const Result r = Cli(L"import " + Quote(file) + L" --quiet --backup " + Quote(other));
    EXPECT_EQ(r.exit, 0u) << round << ": " << r.err;
    EXPECT_NE(ReadFileBytes(other).find(std::string("t\0f\0-\0s\0a\0m\0e\0", 14)), std::string::npos) << round;
  }
  RemoveDirectoryW((folder.dir + L"\\sub").c_str());
}

// check --fix --dry-run detects as check does: 1 when it would remove something, else 0.
TEST_F(Transfer, CheckFixDryRunStatuses) {
  const std::string before = DumpBoth();
  const Result none = Cli(L"check --fix --dry-run --user");
  EXPECT_EQ(none.exit, none.out.empty() ? 0u : 1u) << none.out;
  ASSERT_EQ(SetW(true, L"tf-dead.exe", L"", REG_SZ, Le16(L"C:\\no\\such\\dead.exe")), ERROR_SUCCESS);
  const std::string withDead = DumpBoth();
  for (const wchar_t* args : {L"check --fix --dry-run --user", L"check --fix --dry-run --all", L"check --all --fix --dry-run --json"}) {
    const Result r = Cli(args);
    EXPECT_EQ(r.exit, 1u) << Utf8(args) << ": " << r.err;
    EXPECT_NE(r.out.find("tf-dead.exe"), std::string::npos) << Utf8(args) << ": " << r.out;
    EXPECT_EQ(DumpBoth(), withDead) << Utf8(args);
  }
  const Result fixed = Cli(L"check --fix --user");
  EXPECT_EQ(fixed.exit, 0u) << fixed.err;
  EXPECT_NE(fixed.out.find("tf-dead.exe"), std::string::npos) << fixed.out;
  const Result after = Cli(L"check --fix --dry-run --user");
  EXPECT_EQ(after.exit, 0u) << after.out;
  EXPECT_EQ(after.out, "");
  (void)before;
}

// --dry-run with --backup writes no undo file and says so, in one line.
TEST_F(Transfer, DryRunWithBackupSaysItWritesNoUndoFile) {
  ASSERT_EQ(SetW(false, L"tf-dry.exe", L"", REG_SZ, Le16(L"C:\\no\\such\\dry.exe")), ERROR_SUCCESS);
  InFolder folder(L"dry");
  WriteFileBytes(folder.dir + L"\\in.reg", RegFile("[" + kM + "\\tf-dry.exe]\r\n@=\"C:\\\\new.exe\"\r\n\r\n"));
  const std::string before = DumpBoth();
  for (const wchar_t* args : {L"import in.reg --dry-run --backup undo.reg", L"check --fix --dry-run --backup undo.reg"}) {
    const Result r = Cli(args);
    EXPECT_EQ(r.exit, 1u) << Utf8(args) << ": " << r.err;
    const std::string verb = Utf8(std::wstring(args).substr(0, std::wstring(args).find(L' ')));
    EXPECT_EQ(r.err, "telmora-cli: " + verb + ": --dry-run writes no undo file; 'undo.reg' is left as it was\n") << Utf8(args);
    EXPECT_EQ(FilesIn(folder.dir), std::vector<std::wstring>{L"in.reg"}) << Utf8(args);
    EXPECT_EQ(DumpBoth(), before) << Utf8(args);
  }
  const Result quiet = Cli(L"import in.reg --dry-run");
  EXPECT_EQ(quiet.err, "");
}

// diff's text: one change, one line, whatever line breaks and tabs the names and data hold;
// names and data as export writes them.
TEST_F(Transfer, DiffTextKeepsEachChangeOnOneLine) {
  const std::wstring key = L"tf-esc.exe";
  const std::string k = kM + "\\tf-esc.exe";
  ASSERT_EQ(SetW(false, key, L"", REG_SZ, Le16(L"C:\\esc.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(false, key, L"lf\nname", REG_SZ, Le16(L"old")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(false, key, L"cr\rname", REG_SZ, Le16(L"old")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(false, key, L"tab\tname", REG_SZ, Le16(L"old")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(false, key, L"data", REG_SZ, Le16(L"a\nb")), ERROR_SUCCESS);
  ASSERT_EQ(SetW(false, key, L"iexplore.exe\"=\"x", REG_SZ, Le16(L"x")), ERROR_SUCCESS);
  // hex(1) of "c\r\nd\te" and its NUL; the name with a line feed as Wine's regedit writes it.
  const std::string file = RegFile("[" + k + "]\r\n\"lf\\nname\"=\"new\"\r\n\"cr\\rname\"=-\r\n\"tab\tname\"=\"new\ttab\"\r\n"
                                   "\"data\"=hex(1):63,00,0d,00,0a,00,64,00,09,00,65,00,00,00\r\n"
                                   "\"added\\n- x\\\"=\\\"y\"=\"x\"\r\n"
                                   "\"iexplore.exe\\\"=\\\"x\"=-\r\n\r\n");
  const std::wstring path = TempFile(L"escapes.reg");
  WriteFileBytes(path, file);
  const Result r = Cli(L"diff " + Quote(path));
  EXPECT_EQ(r.exit, 1u) << r.err;
  EXPECT_EQ(SortedLines(r.out), (std::vector<std::string>{
                                    "+ " + k + " \"added\\n- x\\\"=\\\"y\"=\"x\"",
                                    "- " + k + " \"cr\\rname\"",
                                    "- " + k + " \"iexplore.exe\\\"=\\\"x\"",
                                    "~ " + k + " \"data\": hex(1):61,00,0a,00,62,00,00,00 -> hex(1):63,00,0d,00,0a,00,64,00,09,00,65,00,00,00",
                                    "~ " + k + " \"lf\\nname\": \"old\" -> \"new\"",
                                    "~ " + k + " \"tab\tname\": \"old\" -> \"new\ttab\"",
                                }))
      << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 6) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  // No line a script reads as a change is about another command.
  for (const auto& line : SortedLines(r.out)) EXPECT_EQ(line.find(" " + k + " "), 1u) << line;
  DeleteFileW(path.c_str());
}

// Each message names the scope it is about, or none for the file itself.
TEST_F(Transfer, MessagesNameTheirRealScope) {
  const std::wstring file = TempFile(L"scopes.reg"), out = TempFile(L"scopes-out.reg");
  struct Case {
    const char* name;
    int deniedScope;  // -1: none, 0 machine, 1 user
    std::wstring args;
    std::string lead;  // how the message begins
  };
  const std::wstring f = Quote(file);
  const std::vector<Case> cases = {
      {"diff, user key unreadable", 1, L"diff " + f, "telmora-cli: diff '" + Utf8(file) + "' (user): "},
      {"diff, machine key unreadable", 0, L"diff " + f, "telmora-cli: diff '" + Utf8(file) + "' (machine): "},
      {"diff --prune, user key unreadable", 1, L"diff " + f + L" --prune", "telmora-cli: diff '" + Utf8(file) + "' (user): "},
      {"import, user key unreadable", 1, L"import " + f, "telmora-cli: import '" + Utf8(file) + "' (user): "},
      {"import --dry-run, machine key unreadable", 0, L"import --dry-run " + f,
       "telmora-cli: import '" + Utf8(file) + "' (machine): "},
      {"diff, no such file", -1, L"diff " + Quote(TempFile(L"no-such.reg")),
       "telmora-cli: diff '" + Utf8(TempFile(L"no-such.reg")) + "': the file could not be read"},
      {"diff, a bad file", -2, L"diff " + f, "telmora-cli: diff '" + Utf8(file) + "': line "},
      {"export --all, user key unreadable", 1, L"export " + Quote(out) + L" --all",
       "telmora-cli: export '" + Utf8(out) + "' (user): "},
      {"export --all, machine key unreadable", 0, L"export " + Quote(out) + L" --all",
       "telmora-cli: export '" + Utf8(out) + "' (machine): "},
      {"export --user, user key unreadable", 1, L"export " + Quote(out) + L" --user",
       "telmora-cli: export '" + Utf8(out) + "' (user): "},
  };
  for (const Case& c : cases) {
    for (bool user : {false, true}) ASSERT_EQ(SetW(user, L"tf-scope.exe", L"", REG_SZ, Le16(L"C:\\s.exe")), ERROR_SUCCESS);
    const std::string root = c.deniedScope == 1 ? kU : kM;
    WriteFileBytes(file, c.deniedScope == -2 ? RegFile("[" + kM + "\\tf-scope.exe]\r\n@=bogus\r\n\r\n")
                                             : RegFile("[" + root + "\\tf-scope.exe]\r\n@=\"C:\\\\t.exe\"\r\n\r\n"));
    if (c.deniedScope >= 0) {
      ASSERT_EQ(SetDacl(c.deniedScope == 1, L"tf-scope.exe", L"D:(D;;KA;;;WD)"), ERROR_SUCCESS);
    }
    const Result r = Cli(c.args);
    EXPECT_EQ(r.exit, 3u) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.substr(0, c.lead.size()), c.lead) << c.name << ": " << r.err;
    for (bool user : {false, true}) DeleteRaw(user, L"tf-scope.exe");
  }
  DeleteFileW(file.c_str());
  DeleteFileW(out.c_str());
}

// A sync or copy tool may hold the file open for writing, sharing reading and writing.
TEST_F(Transfer, FileHeldOpenForWritingByAnotherProgramImports) {
  const std::wstring file = TempFile(L"held.reg");
  WriteFileBytes(file, RegFile("[" + kU + "\\tf-held.exe]\r\n@=\"C:\\\\held.exe\"\r\n\r\n"));
  for (const DWORD share : {DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE), DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)}) {
    const HANDLE held = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Result diff = Cli(L"diff " + Quote(file));
    EXPECT_EQ(diff.exit, 1u) << diff.err;
    const Result r = Cli(L"import " + Quote(file) + L" --quiet");
    EXPECT_EQ(r.exit, 0u) << r.err;
    const auto names = Commands(true);
    EXPECT_NE(std::find(names.begin(), names.end(), std::wstring(L"tf-held.exe")), names.end());
    CloseHandle(held);
    DeleteRaw(true, L"tf-held.exe");
  }
  DeleteFileW(file.c_str());
}

// A file over the reader's limit is refused by its size, before it is read: the build whose
// allocator refuses more than 16 MB at once would run out of memory reading it whole.
TEST_F(Transfer, FileOverTheLimitIsRefusedWithoutReadingIt) {
  ASSERT_FALSE(g_cliAllocFault.empty()) << "--cli-alloc-fault=PATH is needed";
  const std::wstring big = TempFile(L"big.reg");
  {
    const HANDLE h = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    end.QuadPart = 266ll << 20;  // sparse: nothing is written
    EXPECT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
  }
  const std::string before = DumpBoth();
  SetEnvironmentVariableW(L"TELMORA_FAIL_ALLOC_OVER", L"16777216");
  for (const std::wstring& program : {g_cli, g_cliAllocFault})
    for (const wchar_t* verb : {L"import", L"diff", L"import --dry-run"}) {
      const Result r = Start(Quote(program) + L" " + verb + L" " + Quote(big));
      EXPECT_EQ(r.exit, 3u) << Utf8(verb) << r.err;
      EXPECT_EQ(r.err, "telmora-cli: " + Utf8(std::wstring(verb).substr(0, 6)) + " '" + Utf8(big) +
                           "': line 1: the file is larger than 256 MB; nothing was written\n")
          << Utf8(program) << " " << Utf8(verb);
    }
  SetEnvironmentVariableW(L"TELMORA_FAIL_ALLOC_OVER", nullptr);
  EXPECT_EQ(DumpBoth(), before);
  DeleteFileW(big.c_str());
}

// Memory that runs out (forced, in a build made for this test) is told with the verb, the
// file and what was written.
TEST_F(Transfer, OutOfMemoryNamesTheVerbTheFileAndWhatWasWritten) {
  ASSERT_FALSE(g_cliAllocFault.empty()) << "--cli-alloc-fault=PATH is needed";
  const std::wstring file = TempFile(L"oom.reg");
  std::string body;
  for (int i = 0; i < 8000; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "[%s\\tf-oom%05d.exe]\r\n@=\"C:\\\\oom\\\\%05d.exe\"\r\n\r\n", kM.c_str(), i, i);
    body += line;
  }
  WriteFileBytes(file, RegFile(body));
  ASSERT_GT(body.size(), 500000u);
  const std::string before = DumpBoth();
  const auto run = [&](const wchar_t* limit, const std::wstring& args) {
    SetEnvironmentVariableW(L"TELMORA_FAIL_ALLOC_OVER", limit);
    const Result r = Start(Quote(g_cliAllocFault) + L" " + args);
    SetEnvironmentVariableW(L"TELMORA_FAIL_ALLOC_OVER", nullptr);
    return r;
  };
  for (const wchar_t* verb : {L"import", L"diff"}) {
    const Result r = run(L"500000", std::wstring(verb) + L" " + Quote(file));
    EXPECT_EQ(r.exit, 3u) << Utf8(verb) << ": " << r.err;
    EXPECT_EQ(r.err, "telmora-cli: " + Utf8(verb) + " '" + Utf8(file) + "': out of memory; nothing was written\n") << Utf8(verb);
    EXPECT_EQ(DumpBoth(), before) << Utf8(verb);
  }
  // The same build with room enough does the work: the refusal was the forced one.
  const Result ok = run(L"100000000", L"import --quiet " + Quote(file));
  EXPECT_EQ(ok.exit, 0u) << ok.err;
  EXPECT_NE(DumpBoth(), before);
  // An export that runs out before its file is written.
  const std::wstring out = TempFile(L"oom-out.reg");
  const Result ex = run(L"500000", L"export " + Quote(out));
  EXPECT_EQ(ex.exit, 3u) << ex.err;
  EXPECT_EQ(ex.err, "telmora-cli: export '" + Utf8(out) + "' (machine): out of memory; nothing was written\n");
  EXPECT_EQ(GetFileAttributesW(out.c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileW(file.c_str());
}

// Memory that runs out in the middle of the writes (forced, in the build made for it) is a
// late refusal: what was written before is put back. The big string (about 0.95 MB as UTF-16)
// is read and planned in allocations the limit allows; only its copy for the registry (twice
// its size, room for a terminator that is not there) asks for more.
TEST_F(Transfer, OutOfMemoryWhileWritingPutsBackWhatWasWritten) {
  ASSERT_FALSE(g_cliAllocFault.empty()) << "--cli-alloc-fault=PATH is needed";
  const std::wstring file = TempFile(L"oom-writing.reg");
  std::string body;
  for (int i = 0; i < 20; ++i) body += "[" + kM + "\\tf-oomw" + std::to_string(i) + ".exe]\r\n@=\"C:\\\\w.exe\"\r\n\r\n";
  const std::string text = RegFile(body);
  const std::size_t line = 1 + std::size_t(std::count(text.begin(), text.end(), '\n'));
  // The file and the string within 15 * 2^15 units, the capacity the reader's strings grow to.
  WriteFileBytes(file, text + "[" + kM + "\\tf-oomw-big.exe]\r\n@=\"" + std::string((15 << 15) - 4096, 'x') + "\"\r\n\r\n");
  const std::string before = DumpBoth();
  SetEnvironmentVariableW(L"TELMORA_FAIL_ALLOC_OVER", L"1900000");
  const Result r = Start(Quote(g_cliAllocFault) + L" import " + Quote(file));
  SetEnvironmentVariableW(L"TELMORA_FAIL_ALLOC_OVER", nullptr);
  EXPECT_EQ(r.exit, 3u) << r.err;
  EXPECT_EQ(r.err, "telmora-cli: import '" + Utf8(file) + "': line " + std::to_string(line) +
                       ": out of memory; nothing was changed\n");
  EXPECT_EQ(DumpBoth(), before);
  // With room enough the same file imports: the refusal was the forced one.
  const Result ok = Start(Quote(g_cliAllocFault) + L" import --quiet " + Quote(file));
  EXPECT_EQ(ok.exit, 0u) << ok.err;
  EXPECT_EQ(DefaultOf(L"tf-oomw0.exe"), L"C:\\w.exe");
  for (int i = 0; i < 20; ++i) DeleteRaw(false, L"tf-oomw" + std::to_wstring(i) + L".exe");
  DeleteRaw(false, L"tf-oomw-big.exe");
  DeleteFileW(file.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::wstring a = argv[i];
    if (a.rfind(L"--cli=", 0) == 0) g_cli = a.substr(6);
    if (a.rfind(L"--holder=", 0) == 0) g_holder = a.substr(9);
    if (a.rfind(L"--cli-alloc-fault=", 0) == 0) g_cliAllocFault = a.substr(18);
  }
  // Host paths from the build: Wine maps the host root to drive Z:.
  for (std::wstring* path : {&g_cli, &g_holder, &g_cliAllocFault})
    if (!path->empty() && (*path)[0] == L'/') {
      std::replace(path->begin(), path->end(), L'/', L'\\');
      path->insert(0, L"Z:");
    }
  if (g_cli.empty()) {
    std::fprintf(stderr, "usage: cli_transfer_test --cli=PATH\n");
    return 2;
  }
  std::printf("ANSI code page %u\n", GetACP());
  return RUN_ALL_TESTS();
}
