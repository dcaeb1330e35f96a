// The command store against the real registry: a scratch key stands in for the root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "scratch_key.h"
#include "store/command_values.h"
#include "store/commands.h"
#include "store/launcher_copies.h"

#include <sddl.h>
#include "store/registry.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"

using namespace testing_support;

namespace {

struct StoreTest : ::testing::Test {
  ScratchKey scratch;
  HKEY root() const { return scratch.root(); }

  std::vector<std::wstring> List() { return store::ListCommands(root()); }
  // Every key below the scratch root, to show what an operation created.
  std::vector<std::string> Tree() { return SubkeysRaw(root(), ListPath()); }
};

template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const ERegistryException& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(ExtensionRule, KeyNames) {
  const struct { const wchar_t* name; const wchar_t* key; } cases[] = {
      {L"notepad", L"notepad.EXE"}, {L"notepad.exe", L"notepad.exe"}, {L"go.bat", L"go.bat"},
      {L"saver.scr", L"saver.scr"}, {L"abc", L"abc.EXE"},             {L"my.html", L"my.html.EXE"},
      {L"tool.", L"tool..EXE"},     {L"a", L"a.EXE"},                 {L"", L".EXE"},
      {L".ab", L".ab.EXE"},         {L".abc", L".abc"},               {L"x.y.z", L"x.y.z"},
      {L"a.b.cd", L"a.b.cd.EXE"},   {L" ", L" .EXE"},                 {L"run.BAT ", L"run.BAT .EXE"},
      {L"tools\\x", L"tools\\x.EXE"},
      // Characters, not UTF-16 units: U+1F600 is a surrogate pair and counts once.
      {L"x.\U0001F600b", L"x.\U0001F600b.EXE"},  {L".\U0001F600bc", L".\U0001F600bc"},
      {L"\u0141\u00f3d\u017a", L"\u0141\u00f3d\u017a.EXE"}, {L"\u0141.\u00f3\u017ax", L"\u0141.\u00f3\u017ax"},
  };
  for (const auto& c : cases) EXPECT_EQ(store::KeyNameFor(c.name), c.key) << Ascii(c.name);
}

// The name rule both front ends apply before define: only names whose key can be listed,
// shown, exported and removed again. The key the extension rule makes counts.
TEST(NameRule, RefusesNamesThatMakeUnreachableKeys) {
  using namespace std::string_literals;
  const struct {
    std::wstring name;
    bool accepted;
  } cases[] = {
      {L"notepad", true}, {L"tool.exe", true}, {L"...", true}, {L".x", true}, {L"a b", true},
      {L"a/b", true}, {L"\U0001F600", true}, {std::wstring(251, L'n'), true}, {std::wstring(255, L'n') + L".exe", false},
      {std::wstring(251, L'n') + L".exe", true}, {std::wstring(252, L'n'), false},
      {L"", false}, {L".", false}, {L"..", false}, {L"a\\b", false}, {L"\\lead", false}, {L"trail\\", false},
      {L"..\\..\\Run\\evil", false}, {L"new\nline", false}, {L"cr\rx", false}, {L"nul\0x"s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Ascii(c.name));
    const char* fault = store::CommandNameFault(c.name);
    EXPECT_EQ(fault == nullptr, c.accepted) << (fault ? fault : "");
  }
  // A key name as listed: the rule is applied to it as it stands.
  EXPECT_EQ(store::KeyNameFault(std::wstring(255, L'k')), nullptr);
  EXPECT_NE(store::KeyNameFault(std::wstring(256, L'k')), nullptr);
  EXPECT_NE(store::KeyNameFault(L".."), nullptr);
}

std::vector<std::wstring> Wide(const std::vector<std::string>& ascii) {
  std::vector<std::wstring> out;
  for (const auto& s : ascii) out.emplace_back(s.begin(), s.end());
  return out;
}

TEST_F(StoreTest, ListsSubkeyNamesExactlyInRegistryOrder) {
  for (const char* name : {"IEXPLORE.EXE", "wordpad.exe", "tool"})
    ASSERT_EQ(CreateRaw(root(), ItemPath(name)), ERROR_SUCCESS);
  const auto expected = Tree();
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(List(), Wide(expected));
}

TEST_F(StoreTest, ListingAMissingKeyIsEmptyAndCreatesNothing) {
  EXPECT_TRUE(List().empty());
  EXPECT_TRUE(store::ListCommandsWithValues(root()).empty());
  EXPECT_FALSE(KeyExists(root(), "software"));
}

TEST_F(StoreTest, DefineWritesRegSzWithItsNul) {
  EXPECT_EQ(store::DefineCommand(L"calc", L"C:\\x\\calc.exe", root()), L"calc.EXE");
  const auto v = QueryRaw(root(), ItemPathW(L"calc.EXE"));
  ASSERT_EQ(v.status, ERROR_SUCCESS);
  EXPECT_EQ(v.type, DWORD(REG_SZ));
  EXPECT_EQ(v.data, Le16(L"C:\\x\\calc.exe"));  // 13 characters and the NUL, 28 bytes
  EXPECT_EQ(store::ReadCommandPath(L"calc.EXE", root()), L"C:\\x\\calc.exe");
}

TEST_F(StoreTest, DefineAppliesTheExtensionRule) {
  store::DefineCommand(L"run.bat", L"C:\\r.bat", root());
  store::DefineCommand(L"my.html", L"C:\\m", root());
  store::DefineCommand(L"a", L"C:\\a", root());
  for (const char* key : {"run.bat", "my.html.EXE", "a.EXE"})
    EXPECT_TRUE(KeyExists(root(), ItemPath(key))) << key;
  EXPECT_FALSE(KeyExists(root(), ItemPath("run.bat.EXE")));
}

// Names and paths outside any ANSI code page are kept exactly, through the wide calls.
TEST_F(StoreTest, TextOutsideTheCodePageIsKeptExactly) {
  const std::wstring name = L"\u0141\u00f3d\u017a", path = L"C:\\Za\u017c\u00f3\u0142\u0107\\x.exe";
  const std::wstring smile = L"\U0001F600";
  store::DefineCommand(name, path, root());
  store::DefineCommand(smile, L"C:\\" + smile + L".exe", root());
  const auto v = QueryRaw(root(), ItemPathW(name + L".EXE"));
  ASSERT_EQ(v.status, ERROR_SUCCESS);
  EXPECT_EQ(v.data, Le16(path));
  EXPECT_EQ(store::ReadCommandPath(name + L".EXE", root()), path);
  EXPECT_EQ(store::ReadCommandPath(smile + L".EXE", root()), L"C:\\" + smile + L".exe");
  const auto names = List();
  EXPECT_NE(std::find(names.begin(), names.end(), name + L".EXE"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), smile + L".EXE"), names.end());
}

TEST_F(StoreTest, BackslashNestsKeysAndTheOuterOneIsListed) {
  store::DefineCommand(L"tools\\x", L"C:\\t\\x.exe", root());
  EXPECT_EQ(QueryRaw(root(), ItemPathW(L"tools\\x.EXE")).data, Le16(L"C:\\t\\x.exe"));
  EXPECT_EQ(List(), std::vector<std::wstring>{L"tools"});
}

TEST_F(StoreTest, SpacesAreKept) {
  store::DefineCommand(L"  pad ", L" C:\\p.exe ", root());
  EXPECT_EQ(List(), std::vector<std::wstring>{L"  pad .EXE"});
  EXPECT_EQ(store::ReadCommandPath(L"  pad .EXE", root()), L" C:\\p.exe ");
}

TEST_F(StoreTest, NoDefaultValueOrAnEmptyOneReadsEmpty) {
  ASSERT_EQ(CreateRaw(root(), ItemPath("none.EXE")), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPath("zero.EXE"), "", REG_SZ, "", 0), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPath("nul.EXE"), "", REG_SZ, "", 1), ERROR_SUCCESS);
  for (const wchar_t* key : {L"none.EXE", L"zero.EXE", L"nul.EXE"})
    EXPECT_EQ(store::ReadCommandPath(key, root()), L"") << Ascii(key);
}

// Reading never writes: a command removed since the list was filled is not created again,
// and an empty name reads no command at all, not the App Paths key's own default value.
TEST_F(StoreTest, ReadingCreatesNothing) {
  ASSERT_EQ(SetRaw(root(), ListPath(), "", REG_SZ, "C:\\list-default", 16), ERROR_SUCCESS);
  EXPECT_EQ(store::ReadCommandPath(L"gone.EXE", root()), L"");
  EXPECT_FALSE(store::ReadCommand(L"gone.EXE", root()).has_value());
  EXPECT_EQ(store::ReadCommandPath(L"", root()), L"");
  EXPECT_FALSE(store::ReadCommand(L"", root()).has_value());
  EXPECT_TRUE(Tree().empty());
}

TEST_F(StoreTest, ExpandSzReadsUnexpandedAndIsStoredBackAsRegSz) {
  const char text[] = "%SystemRoot%\\x.exe";
  ASSERT_EQ(SetRaw(root(), ItemPath("x.EXE"), "", REG_EXPAND_SZ, text, sizeof text), ERROR_SUCCESS);
  const std::wstring read = store::ReadCommandPath(L"x.EXE", root());
  EXPECT_EQ(read, L"%SystemRoot%\\x.exe");
  store::DefineCommand(L"x.EXE", read, root());
  const auto v = QueryRaw(root(), ItemPathW(L"x.EXE"));
  EXPECT_EQ(v.type, DWORD(REG_SZ));
  EXPECT_EQ(v.data, Le16(read));
}

TEST_F(StoreTest, NonStringValueIsAnInvalidDataTypeError) {
  const DWORD one = 1;
  ASSERT_EQ(SetRaw(root(), ItemPath("d.EXE"), "", REG_DWORD, &one, sizeof one), ERROR_SUCCESS);
  EXPECT_EQ(ErrorOf([&] { store::ReadCommandPath(L"d.EXE", root()); }), "Invalid data type for ''");
}

// Registry data is outside input: whatever its shape, only what was returned is read.
TEST_F(StoreTest, OddlyShapedStringsReadSoundly) {
  const std::wstring big(1 << 19, L'q');
  const auto bytes = [](std::wstring_view w) {
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2);
  };
  const struct { const char* label; DWORD type; std::string bytes; std::wstring expected; } cases[] = {
      {"no terminating NUL", REG_SZ, bytes(L"C:\\a.exe"), L"C:\\a.exe"},
      {"odd size", REG_SZ, bytes(L"C:\\b.exe") + '\0', L"C:\\b.exe"},
      {"one byte", REG_SZ, std::string(1, 'x'), L""},
      {"text after NUL", REG_SZ, bytes(std::wstring(L"C:\\c\0junk", 9)), L"C:\\c"},
      {"a megabyte", REG_SZ, bytes(big), big},
      {"expandable, no NUL", REG_EXPAND_SZ, bytes(L"%TEMP%\\t"), L"%TEMP%\\t"},
  };
  for (const auto& c : cases) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(root(), ItemPathW(L"v.EXE").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"", 0, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()),
                             DWORD(c.bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(store::ReadCommandPath(L"v.EXE", root()), c.expected) << c.label;
  }
}

TEST_F(StoreTest, RedefiningReplacesTheDefaultAndKeepsOtherValues) {
  const char path[] = "C:\\lib";
  const DWORD one = 1;
  ASSERT_EQ(SetRaw(root(), ItemPath("p.EXE"), "Path", REG_SZ, path, sizeof path), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPath("p.EXE"), "", REG_DWORD, &one, sizeof one), ERROR_SUCCESS);
  store::DefineCommand(L"p", L"C:\\new\\p.exe", root());
  EXPECT_EQ(QueryRaw(root(), ItemPath("p.EXE")).type, DWORD(REG_SZ));
  EXPECT_EQ(store::ReadCommandPath(L"p.EXE", root()), L"C:\\new\\p.exe");
  const auto other = QueryRaw(root(), ItemPath("p.EXE"), "Path");
  EXPECT_EQ(other.type, DWORD(REG_SZ));
  EXPECT_EQ(other.data, std::string(path, sizeof path));
}

TEST_F(StoreTest, PathValueIsWrittenAndReadBesideTheDefault) {
  store::DefineCommand(L"tool", L"C:\\t\\tool.exe", root());
  store::WriteCommandDir(L"tool.EXE", L"C:\\t\\bin;C:\\Za\u017c", root());
  const auto raw = QueryRaw(root(), ItemPathW(L"tool.EXE"), L"Path");
  EXPECT_EQ(raw.type, DWORD(REG_SZ));
  EXPECT_EQ(raw.data, Le16(L"C:\\t\\bin;C:\\Za\u017c"));
  EXPECT_EQ(store::ReadCommand(L"tool.EXE", root()).value().dir, L"C:\\t\\bin;C:\\Za\u017c");
  EXPECT_EQ(store::ReadCommandPath(L"tool.EXE", root()), L"C:\\t\\tool.exe");
}

TEST_F(StoreTest, ListingWithValuesReadsEachCommandOnce) {
  const DWORD one = 1;
  store::DefineCommand(L"a", L"C:\\a.exe", root());
  store::WriteCommandDir(L"a.EXE", L"C:\\lib", root());
  ASSERT_EQ(CreateRaw(root(), ItemPath("bare.EXE")), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPath("dw.EXE"), "", REG_DWORD, &one, sizeof one), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPath("dw.EXE"), "Path", REG_DWORD, &one, sizeof one), ERROR_SUCCESS);
  const auto all = store::ListCommandsWithValues(root());
  ASSERT_EQ(all.size(), 3u);
  std::map<std::wstring, store::Command> by;
  for (const auto& c : all) by[c.name] = c;
  EXPECT_EQ(by[L"a.EXE"].path, L"C:\\a.exe");
  EXPECT_EQ(by[L"a.EXE"].dir, L"C:\\lib");
  EXPECT_FALSE(by[L"a.EXE"].pathError);
  EXPECT_EQ(by[L"bare.EXE"].path, std::nullopt);
  EXPECT_EQ(by[L"bare.EXE"].dir, std::nullopt);
  EXPECT_EQ(by[L"dw.EXE"].path, std::nullopt);
  ASSERT_TRUE(by[L"dw.EXE"].pathError);
  EXPECT_EQ(store::FaultText(*by[L"dw.EXE"].pathError), L"Invalid data type for ''");
  EXPECT_EQ(by[L"dw.EXE"].dir, std::nullopt);
}

// Values longer than the one-pass reader's buffer are read again by name, whole.
TEST_F(StoreTest, LongValuesAreReadWhole) {
  const std::wstring path = L"C:\\" + std::wstring(700, L'p') + L"\\long.exe", dir = L"C:\\" + std::wstring(900, L'd');
  store::DefineCommand(L"long", path, root());
  store::WriteCommandDir(L"long.EXE", dir, root());
  const auto all = store::ListCommandsWithValues(root());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].path, path);
  EXPECT_EQ(all[0].dir, dir);
  const auto one = store::ReadCommand(L"long.EXE", root());
  ASSERT_TRUE(one);
  EXPECT_EQ(one->path, path);
  EXPECT_EQ(one->dir, dir);
  const auto values = store::ReadCommandValues(L"long.EXE", root());
  ASSERT_TRUE(values);
  EXPECT_EQ(values->path, path);
  EXPECT_EQ(values->dir, dir);
}

TEST_F(StoreTest, RemoveTakesTheKeyWithItsValuesAndSubkeys) {
  store::DefineCommand(L"gone", L"C:\\g.exe", root());
  store::WriteCommandDir(L"gone.EXE", L"C:\\lib", root());
  ASSERT_EQ(CreateRaw(root(), ItemPath("gone.EXE\\deep\\deeper")), ERROR_SUCCESS);
  ASSERT_EQ(CreateRaw(root(), ItemPath("gone.EXE\\side")), ERROR_SUCCESS);
  store::DefineCommand(L"kept", L"C:\\k.exe", root());
  // Key names compare case-blind, as the registry does.
  EXPECT_TRUE(store::RemoveCommand(L"GONE.exe", root()));
  EXPECT_EQ(List(), std::vector<std::wstring>{L"kept.EXE"});
  EXPECT_FALSE(store::RemoveCommand(L"gone.EXE", root()));
  EXPECT_FALSE(store::RemoveCommand(L"", root()));
  EXPECT_EQ(List(), std::vector<std::wstring>{L"kept.EXE"});
}

TEST_F(StoreTest, RemoveOfAMissingListCreatesNothing) {
  EXPECT_FALSE(store::RemoveCommand(L"x.EXE", root()));
  EXPECT_FALSE(KeyExists(root(), "software"));
}

// A key anywhere in the tree that may not be deleted refuses the whole removal: nothing is
// deleted, not even the keys enumerated before it. (Wine checks no DELETE right, so the
// keys here deny everything, which also keeps their children from being listed.)
TEST_F(StoreTest, DeniedRemovalRemovesNothing) {
  for (const char* locked : {"ro.EXE\\a", "ro.EXE\\a\\b"}) {
    SCOPED_TRACE(locked);
    ScratchKey s;
    store::DefineCommand(L"ro", L"C:\\old", s.root());
    for (const char* sub : {"ro.EXE\\0", "ro.EXE\\a\\b", "ro.EXE\\a\\0", "ro.EXE\\z"})
      ASSERT_EQ(CreateRaw(s.root(), ItemPath(sub)), ERROR_SUCCESS);
    ASSERT_EQ(s.Lock(ItemPath(locked), "D:(D;;KA;;;WD)"), ERROR_SUCCESS);
    try {
      store::RemoveCommand(L"ro.EXE", s.root());
      ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
      EXPECT_STREQ(e.what(), "Failed to remove the command 'ro.EXE'");
      EXPECT_EQ(e.Status(), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(store::ReadCommandPath(L"ro.EXE", s.root()), L"C:\\old");
    EXPECT_EQ(SubkeysRaw(s.root(), ItemPath("ro.EXE")), (std::vector<std::string>{"0", "a", "z"}));
  }
}

TEST_F(StoreTest, DeniedWriteIsReportedAndWritesNothing) {
  ASSERT_EQ(SetRaw(root(), ItemPath("ro.EXE"), "", REG_SZ, "C:\\old", 7), ERROR_SUCCESS);
  ASSERT_EQ(scratch.Lock(ItemPath("ro.EXE"), "D:(A;;KR;;;WD)"), ERROR_SUCCESS);
  try {
    store::DefineCommand(L"ro", L"C:\\new", root());
    ADD_FAILURE() << "no error";
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for ''");
    EXPECT_EQ(e.Status(), ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(ErrorOf([&] { store::WriteCommandDir(L"ro.EXE", L"C:\\lib", root()); }),
            "Failed to set data for 'Path'");
  EXPECT_EQ(QueryRaw(root(), ItemPath("ro.EXE")).data, std::string("C:\\old", 7));
  EXPECT_EQ(QueryRaw(root(), ItemPath("ro.EXE"), "Path").status, ERROR_FILE_NOT_FOUND);
}

// Without write rights a user still sees the commands and their paths.
TEST_F(StoreTest, ReadOnlyKeyIsStillListedAndRead) {
  ASSERT_EQ(SetRaw(root(), ItemPath("seen.EXE"), "", REG_SZ, "C:\\s.exe", 9), ERROR_SUCCESS);
  ASSERT_EQ(scratch.Lock(ItemPath("seen.EXE"), "D:(A;;KR;;;WD)"), ERROR_SUCCESS);
  ASSERT_EQ(scratch.Lock(ListPath(), "D:(A;;KR;;;WD)"), ERROR_SUCCESS);
  EXPECT_EQ(List(), std::vector<std::wstring>{L"seen.EXE"});
  EXPECT_EQ(store::ReadCommandPath(L"seen.EXE", root()), L"C:\\s.exe");
  EXPECT_EQ(store::ListCommandsWithValues(root()).at(0).path, L"C:\\s.exe");
}

TEST_F(StoreTest, UnopenableKeyListsEmptyWithoutError) {
  ASSERT_EQ(CreateRaw(root(), ItemPath("hidden.EXE")), ERROR_SUCCESS);
  ASSERT_EQ(scratch.Lock(ListPath(), "D:(D;;KA;;;WD)"), ERROR_SUCCESS);
  EXPECT_NO_THROW(EXPECT_TRUE(List().empty()));
  EXPECT_NO_THROW(EXPECT_TRUE(store::ListCommandsWithValues(root()).empty()));
}

TEST(Registry, ClosesItsKeyWhenFreedAndAfterAnError) {
  ScratchKey scratch;
  const DWORD one = 1;
  ASSERT_EQ(SetRaw(scratch.root(), "k", "", REG_DWORD, &one, sizeof one), ERROR_SUCCESS);
  HKEY seen = nullptr;
  bool raised = false;
  try {
    TRegistry reg;
    reg.SetRootKey(scratch.root());
    ASSERT_TRUE(reg.OpenKey(L"k", true));
    seen = reg.CurrentKey();
    reg.ReadString(L"");  // not text: raises, and the key is closed while the error unwinds
  } catch (const ERegistryException& e) {
    raised = true;
    EXPECT_STREQ(e.what(), "Invalid data type for ''");
  }
  EXPECT_TRUE(raised) << "a REG_DWORD read as a string raised nothing";
  ASSERT_NE(seen, nullptr);
  // A closed handle is no longer valid for queries. Nothing has opened a handle since, so
  // its number cannot stand for another key yet.
  EXPECT_EQ(RegQueryInfoKeyA(seen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_INVALID_HANDLE);
}

// The machine folder's rule on descriptors Wine cannot make for a folder (it reads every
// folder back as owned by the prefix's user, and a Users grant as nothing): an owner that is
// not an administrator, a write grant for Users, no DACL at all.
TEST(LauncherFolder, SecurityRuleAcceptsOnlyAdministratorsWriting) {
  const wchar_t* const kMe = L"S-1-5-21-1004336348-1177238915-682003330-1001";
  PSID me = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(kMe, &me));
  const std::wstring mine = std::wstring(L"O:") + kMe;
  struct Case {
    std::wstring sddl;
    bool meAdmin, accepted;
  } cases[] = {
      {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", false, true},
      {L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false, true},
      {L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:P(A;;FA;;;SY)", false, true},
      // Made by the administrator running this (as Wine reports every folder): accepted.
      {mine + L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + kMe + L")", true, true},
      // The same owner, not an administrator: someone else's folder.
      {mine + L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + kMe + L")", false, false},
      {L"O:BUD:P(A;OICI;FA;;;SY)", true, false},
      {L"O:S-1-5-21-1-2-3-1002D:P(A;OICI;FA;;;SY)", true, false},
      {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;0x1201bf;;;BU)", true, false},  // Users may write
      {L"O:BAD:P(A;OICI;FA;;;SY)(A;;0x100002;;;AU)", true, false},     // create files: enough to plant one
      {L"O:BAD:(A;OICI;FA;;;SY)(A;;0x1301ff;;;WD)", true, false},      // Everyone: Wine's world-write bit
      {L"O:BAD:(A;OICI;FA;;;SY)(A;;WD;;;BU)", true, false},            // may change the DACL
      // Denials grant nothing; CREATOR OWNER below stands for who makes a file, an administrator.
      {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICIIO;FA;;;CO)(D;;FA;;;BU)", true, true},
      {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICIIO;0x1200a9;;;BU)", true, true},  // inherited reading is fine
      // What applies only below the folder: a copy made in it inherits it.
      {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICIIO;FA;;;BU)", true, false},
      {L"O:BAD:P(A;OICI;FA;;;SY)(A;OIIO;0x100116;;;AU)", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sddl.begin(), c.sddl.end()));
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl.c_str(), SDDL_REVISION_1, &sd, nullptr));
    const char* fault = store::FolderSecurityFault(sd, me, c.meAdmin);
    EXPECT_EQ(fault == nullptr, c.accepted) << (fault ? fault : "accepted");
    LocalFree(sd);
  }
  // No DACL at all lets everyone write (built by hand: Wine's SDDL reader has no
  // NO_ACCESS_CONTROL).
  SECURITY_DESCRIPTOR open;
  ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&open, me, FALSE));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  EXPECT_NE(store::FolderSecurityFault(&open, me, true), nullptr);

  // Entries Wine's SDDL reader cannot make, built by hand: a callback entry (its condition
  // may hold) and an object entry, each granting Everyone write, or only reading.
  PSID everyone = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-1-0", &everyone));
  const DWORD sidSize = GetLengthSid(everyone);
  const struct {
    BYTE type;
    DWORD objectFlags;  // for object entries
    ACCESS_MASK mask;
    bool accepted;
  } entries[] = {
      {ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_GENERIC_WRITE, false},
      {ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_GENERIC_READ, true},
      {ACCESS_ALLOWED_OBJECT_ACE_TYPE, ACE_OBJECT_TYPE_PRESENT, FILE_WRITE_DATA, false},
      {ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE, 0, FILE_ADD_FILE, false},
      {ACCESS_ALLOWED_COMPOUND_ACE_TYPE, 0, FILE_WRITE_DATA, false},  // a layout no one judges
      {ACCESS_DENIED_CALLBACK_ACE_TYPE, 0, FILE_ALL_ACCESS, true},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(int(e.type));
    const bool object = e.type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || e.type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
    std::vector<BYTE> ace(sizeof(ACE_HEADER) + sizeof(ACCESS_MASK));
    if (object) {
      const BYTE* flags = reinterpret_cast<const BYTE*>(&e.objectFlags);
      ace.insert(ace.end(), flags, flags + sizeof(DWORD));
      if (e.objectFlags & ACE_OBJECT_TYPE_PRESENT) ace.insert(ace.end(), sizeof(GUID), BYTE(0x5a));
    }
    const BYTE* sid = static_cast<const BYTE*>(everyone);
    ace.insert(ace.end(), sid, sid + sidSize);
    if (e.type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE || e.type == ACCESS_DENIED_CALLBACK_ACE_TYPE)
      ace.insert(ace.end(), {'a', 'r', 't', 'x', 0, 0, 0, 0});  // a condition's bytes
    while (ace.size() % 4) ace.push_back(0);
    auto* header = reinterpret_cast<ACE_HEADER*>(ace.data());
    header->AceType = e.type;
    header->AceFlags = 0;
    header->AceSize = WORD(ace.size());
    std::memcpy(ace.data() + sizeof(ACE_HEADER), &e.mask, sizeof e.mask);
    std::vector<BYTE> aclBytes(sizeof(ACL) + ace.size() + 64);
    auto* acl = reinterpret_cast<PACL>(aclBytes.data());
    ASSERT_TRUE(InitializeAcl(acl, DWORD(aclBytes.size()), ACL_REVISION_DS));
    ASSERT_TRUE(AddAce(acl, ACL_REVISION_DS, MAXDWORD, ace.data(), DWORD(ace.size())));
    SECURITY_DESCRIPTOR withEntry;
    ASSERT_TRUE(InitializeSecurityDescriptor(&withEntry, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&withEntry, me, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&withEntry, TRUE, acl, FALSE));
    const char* fault = store::FolderSecurityFault(&withEntry, me, true);
    EXPECT_EQ(fault == nullptr, e.accepted) << (fault ? fault : "accepted");
  }
  LocalFree(everyone);
  LocalFree(me);
}

TEST(LauncherFolder, TargetsAndCopyNames) {
  for (const wchar_t* url : {L"https://x/?q=%*", L"mailto:a@b", L"ms-settings:display", L"x1+.-y:z"})
    EXPECT_TRUE(store::IsUrl(url)) << std::wstring(url).size();
  for (const wchar_t* path : {L"C:\\x", L"c:x", L"\\\\server\\share", L"1x:y", L":x", L"doc.txt"})
    EXPECT_FALSE(store::IsUrl(path));
  for (const wchar_t* program : {L"a.exe", L"A.COM", L"x.bat", L"\"C:\\p q\\y.CMD\"", L"s.scr", L"o.pif"})
    EXPECT_TRUE(store::IsProgramByExtension(program));
  for (const wchar_t* other : {L"C:\\windows", L"notes.txt", L"a.exe.lnk", L"https://x/a.exe?"})
    EXPECT_FALSE(store::IsProgramByExtension(other));
  EXPECT_EQ(store::TargetValueType(L"%USERPROFILE%\\Documents"), DWORD(REG_EXPAND_SZ));
  EXPECT_EQ(store::TargetValueType(L"C:\\100%"), DWORD(REG_SZ));
  EXPECT_EQ(store::TargetValueType(L"https://x/%HOME%/?q=%*"), DWORD(REG_SZ));
  EXPECT_EQ(store::CopyNameFor(L"g.EXE"), L"g.EXE");
  EXPECT_EQ(store::CopyNameFor(L"go.bat"), L"go.bat.exe");
  EXPECT_EQ(store::CopyNameFor(L"x.exe.txt"), L"x.exe.txt.exe");
  for (const wchar_t* bad : {L"con.EXE", L"NUL", L"aux.txt", L"COM1.x", L"lpt9", L"a<b.EXE", L"a>b", L"a:b", L"a\"b",
                             L"a/b", L"a|b", L"a?b", L"a*b", L"ab.", L"ab ", L"a\tb"})
    EXPECT_NE(store::CopyNameFault(bad), nullptr) << bad;
  for (const wchar_t* good : {L"g.EXE", L"go.bat", L"COM10.EXE", L"console.EXE", L"LPT0.EXE", L"\u4e2d\u6587.EXE"})
    EXPECT_EQ(store::CopyNameFault(good), nullptr) << good;
}

// The window's deletion of a copy: through one handle, never through a link on the way (a
// Unix symbolic link in place of a folder, as Wine shows it), nor of a folder in its place.
TEST(LauncherFolder, ACopyIsDeletedInPlaceOnlyNeverThroughALink) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring base = std::wstring(temp) + L"telmora-delete-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring real = base + L"\\real", link = base + L"\\link";
  ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(real.c_str(), nullptr));
  const auto exists = [](const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
  for (const wchar_t* name : {L"\\a.exe", L"\\b.EXE", L"\\held.exe"}) {
    const HANDLE f = CreateFileW((real + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
  }
  ASSERT_TRUE(RunUnix(L"/bin/ln", L"-s", real, link));
  // A Unix process gives Wine no end to wait for: its work shows on the disk.
  ASSERT_TRUE(WaitUntil([&] { return exists(link + L"\\a.exe"); })) << "the link does not lead to the folder";

  EXPECT_EQ(store::DeleteCopyInPlace(link + L"\\a.exe"), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(exists(real + L"\\a.exe")) << "deleted through the link";
  EXPECT_NE(store::DeleteCopyInPlace(real), DWORD(ERROR_SUCCESS));
  EXPECT_TRUE(exists(real));
  // One that is open without sharing deletion (as a running copy's image is kept) stays.
  const HANDLE held = CreateFileW((real + L"\\held.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_NE(store::DeleteCopyInPlace(real + L"\\held.exe"), DWORD(ERROR_SUCCESS));
  EXPECT_TRUE(exists(real + L"\\held.exe"));
  CloseHandle(held);
  // In place: deleted, in any case of its name; gone already, or no folder, is no fault.
  EXPECT_EQ(store::DeleteCopyInPlace(real + L"\\a.exe"), DWORD(ERROR_SUCCESS));
  EXPECT_FALSE(exists(real + L"\\a.exe"));
  EXPECT_EQ(store::DeleteCopyInPlace(real + L"\\B.exe"), DWORD(ERROR_SUCCESS));
  EXPECT_FALSE(exists(real + L"\\b.EXE"));
  EXPECT_EQ(store::DeleteCopyInPlace(real + L"\\a.exe"), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(store::DeleteCopyInPlace(base + L"\\none\\a.exe"), DWORD(ERROR_SUCCESS));

  RunUnix(L"/bin/rm", link);
  WaitUntil([&] { return !exists(link); });
  DeleteFileW((real + L"\\held.exe").c_str());
  RemoveDirectoryW(real.c_str());
  RemoveDirectoryW(base.c_str());
}

}  // namespace
