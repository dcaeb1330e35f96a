// The command store against the real registry: a scratch key stands in for the root.
#include <gtest/gtest.h>

#include "scratch_key.h"
#include "store/app_paths.h"
#include "store/registry.h"

using namespace testing_support;

namespace {

struct StoreTest : ::testing::Test {
  ScratchKey scratch;
  HKEY root() const { return scratch.root(); }

  std::vector<std::string> List() {
    vcl::TStringList list;
    store::ListCommands(list, root());
    return list.Items();
  }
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
  const struct { const char* name; const char* key; } cases[] = {
      {"notepad", "notepad.EXE"}, {"notepad.exe", "notepad.exe"}, {"go.bat", "go.bat"},
      {"saver.scr", "saver.scr"}, {"abc", "abc.EXE"},             {"my.html", "my.html.EXE"},
      {"tool.", "tool..EXE"},     {"a", "a.EXE"},                 {"", ".EXE"},
      {".ab", ".ab.EXE"},         {".abc", ".abc"},               {"x.y.z", "x.y.z"},
      {"a.b.cd", "a.b.cd.EXE"},   {" ", " .EXE"},                 {"run.BAT ", "run.BAT .EXE"},
      {"tools\\x", "tools\\x.EXE"},
  };
  for (const auto& c : cases) EXPECT_EQ(store::KeyNameFor(c.name), c.key) << '"' << c.name << '"';
}

TEST_F(StoreTest, ListsSubkeyNamesExactlyInRegistryOrder) {
  for (const char* name : {"IEXPLORE.EXE", "wordpad.exe", "tool"})
    ASSERT_EQ(CreateRaw(root(), ItemPath(name)), ERROR_SUCCESS);
  const auto expected = SubkeysRaw(root(), ListPath());
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(List(), expected);
}

TEST_F(StoreTest, ListingRefillsTheListAndCreatesAMissingKey) {
  vcl::TStringList list;
  list.Add("stale");
  store::ListCommands(list, root());
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_TRUE(KeyExists(root(), ListPath()));
}

TEST_F(StoreTest, DefineWritesRegSzWithItsNul) {
  store::DefineCommand("calc", "C:\\x\\calc.exe", root());
  const auto v = QueryRaw(root(), ItemPath("calc.EXE"));
  ASSERT_EQ(v.status, ERROR_SUCCESS);
  EXPECT_EQ(v.type, DWORD(REG_SZ));
  EXPECT_EQ(v.data, std::string("C:\\x\\calc.exe", 14));  // 13 characters and the NUL
  EXPECT_EQ(store::ReadCommandPath("calc.EXE", root()), "C:\\x\\calc.exe");
}

TEST_F(StoreTest, DefineAppliesTheExtensionRule) {
  store::DefineCommand("run.bat", "C:\\r.bat", root());
  store::DefineCommand("my.html", "C:\\m", root());
  store::DefineCommand("a", "C:\\a", root());
  for (const char* key : {"run.bat", "my.html.EXE", "a.EXE"})
    EXPECT_TRUE(KeyExists(root(), ItemPath(key))) << key;
  EXPECT_FALSE(KeyExists(root(), ItemPath("run.bat.EXE")));
}

TEST_F(StoreTest, BackslashNestsKeysAndTheOuterOneIsListed) {
  store::DefineCommand("tools\\x", "C:\\t\\x.exe", root());
  EXPECT_EQ(QueryRaw(root(), ItemPath("tools\\x.EXE")).data, std::string("C:\\t\\x.exe", 11));
  EXPECT_EQ(List(), std::vector<std::string>{"tools"});
}

TEST_F(StoreTest, SpacesAreKept) {
  store::DefineCommand("  pad ", " C:\\p.exe ", root());
  EXPECT_EQ(List(), std::vector<std::string>{"  pad .EXE"});
  EXPECT_EQ(store::ReadCommandPath("  pad .EXE", root()), " C:\\p.exe ");
}

TEST_F(StoreTest, NoDefaultValueOrAnEmptyOneReadsEmpty) {
  ASSERT_EQ(CreateRaw(root(), ItemPath("none.EXE")), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPath("zero.EXE"), "", REG_SZ, "", 0), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPath("nul.EXE"), "", REG_SZ, "", 1), ERROR_SUCCESS);
  for (const char* key : {"none.EXE", "zero.EXE", "nul.EXE"})
    EXPECT_EQ(store::ReadCommandPath(key, root()), "") << key;
}

TEST_F(StoreTest, ReadingAMissingCommandCreatesItEmpty) {
  EXPECT_EQ(store::ReadCommandPath("gone.EXE", root()), "");
  EXPECT_TRUE(KeyExists(root(), ItemPath("gone.EXE")));
}

TEST_F(StoreTest, ExpandSzReadsUnexpandedAndIsStoredBackAsRegSz) {
  const char text[] = "%SystemRoot%\\x.exe";
  ASSERT_EQ(SetRaw(root(), ItemPath("x.EXE"), "", REG_EXPAND_SZ, text, sizeof text), ERROR_SUCCESS);
  const std::string read = store::ReadCommandPath("x.EXE", root());
  EXPECT_EQ(read, text);
  store::DefineCommand("x.EXE", read, root());
  const auto v = QueryRaw(root(), ItemPath("x.EXE"));
  EXPECT_EQ(v.type, DWORD(REG_SZ));
  EXPECT_EQ(v.data, std::string(text, sizeof text));
}

TEST_F(StoreTest, NonStringValueIsAnInvalidDataTypeError) {
  const DWORD one = 1;
  ASSERT_EQ(SetRaw(root(), ItemPath("d.EXE"), "", REG_DWORD, &one, sizeof one), ERROR_SUCCESS);
  EXPECT_EQ(ErrorOf([&] { store::ReadCommandPath("d.EXE", root()); }),
            "Invalid data type for ''");
}

// Registry data is outside input: whatever its shape, only what was returned is read.
TEST_F(StoreTest, OddlyShapedStringsReadSoundly) {
  const std::string big(1 << 20, 'q');
  const struct { const char* label; DWORD type; std::string bytes; std::string expected; } cases[] = {
      {"no terminating NUL", REG_SZ, "C:\\a.exe", "C:\\a.exe"},
      {"odd size", REG_SZ, std::string("C:\\b.exe\0", 9), "C:\\b.exe"},
      {"text after NUL", REG_SZ, std::string("C:\\c\0junk", 9), "C:\\c"},
      {"a megabyte", REG_SZ, big, big},
      {"expandable, no NUL", REG_EXPAND_SZ, "%TEMP%\\t", "%TEMP%\\t"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(SetRaw(root(), ItemPath("v.EXE"), "", c.type, c.bytes.data(), DWORD(c.bytes.size())),
              ERROR_SUCCESS);
    EXPECT_EQ(store::ReadCommandPath("v.EXE", root()), c.expected) << c.label;
  }
}

TEST_F(StoreTest, RedefiningReplacesTheDefaultAndKeepsOtherValues) {
  const char path[] = "C:\\lib";
  const DWORD one = 1;
  ASSERT_EQ(SetRaw(root(), ItemPath("p.EXE"), "Path", REG_SZ, path, sizeof path), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(root(), ItemPath("p.EXE"), "", REG_DWORD, &one, sizeof one), ERROR_SUCCESS);
  store::DefineCommand("p", "C:\\new\\p.exe", root());
  EXPECT_EQ(QueryRaw(root(), ItemPath("p.EXE")).type, DWORD(REG_SZ));
  EXPECT_EQ(store::ReadCommandPath("p.EXE", root()), "C:\\new\\p.exe");
  const auto other = QueryRaw(root(), ItemPath("p.EXE"), "Path");
  EXPECT_EQ(other.type, DWORD(REG_SZ));
  EXPECT_EQ(other.data, std::string(path, sizeof path));
}

TEST_F(StoreTest, DeniedWriteIsReportedAndWritesNothing) {
  ASSERT_EQ(SetRaw(root(), ItemPath("ro.EXE"), "", REG_SZ, "C:\\old", 7), ERROR_SUCCESS);
  ASSERT_EQ(scratch.Lock(ItemPath("ro.EXE"), "D:(A;;KR;;;WD)"), ERROR_SUCCESS);
  EXPECT_EQ(ErrorOf([&] { store::DefineCommand("ro", "C:\\new", root()); }),
            "Failed to set data for ''");
  EXPECT_EQ(QueryRaw(root(), ItemPath("ro.EXE")).data, std::string("C:\\old", 7));
}

// Without write rights a user still sees the commands and their paths.
TEST_F(StoreTest, ReadOnlyKeyIsStillListedAndRead) {
  ASSERT_EQ(SetRaw(root(), ItemPath("seen.EXE"), "", REG_SZ, "C:\\s.exe", 9), ERROR_SUCCESS);
  ASSERT_EQ(scratch.Lock(ItemPath("seen.EXE"), "D:(A;;KR;;;WD)"), ERROR_SUCCESS);
  ASSERT_EQ(scratch.Lock(ListPath(), "D:(A;;KR;;;WD)"), ERROR_SUCCESS);
  EXPECT_EQ(List(), std::vector<std::string>{"seen.EXE"});
  EXPECT_EQ(store::ReadCommandPath("seen.EXE", root()), "C:\\s.exe");
}

TEST_F(StoreTest, UnopenableKeyListsEmptyWithoutError) {
  ASSERT_EQ(CreateRaw(root(), ItemPath("hidden.EXE")), ERROR_SUCCESS);
  ASSERT_EQ(scratch.Lock(ListPath(), "D:(D;;KA;;;WD)"), ERROR_SUCCESS);
  vcl::TStringList list;
  list.Add("stale");
  EXPECT_NO_THROW(store::ListCommands(list, root()));
  EXPECT_EQ(list.Count(), 0u);
}

TEST(Registry, ClosesItsKeyWhenFreedAndAfterAnError) {
  ScratchKey scratch;
  const DWORD one = 1;
  ASSERT_EQ(SetRaw(scratch.root(), "k", "", REG_DWORD, &one, sizeof one), ERROR_SUCCESS);
  HKEY seen = nullptr;
  try {
    TRegistry reg;
    reg.SetRootKey(scratch.root());
    ASSERT_TRUE(reg.OpenKey("k", true));
    seen = reg.CurrentKey();
    reg.ReadString("");
  } catch (const ERegistryException&) {
  }
  ASSERT_NE(seen, nullptr);
  // A closed handle is no longer valid for queries.
  EXPECT_EQ(RegQueryInfoKeyA(seen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_INVALID_HANDLE);
}

}  // namespace
