// Hostile registry contents and hostile command names through the command store, as the
// ANSI window sees it (its edge converts with the code page). Every
// case snapshots the App Paths key with reg.exe before and after: the only difference
// allowed is the one the case means to make.
#include <gtest/gtest.h>

#include <functional>

#include "robust_support.h"
#include "tests/scratch_key.h"
#include "ui/ansi_commands.h"

using namespace testing_support;
using robust::Diff;

namespace {

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ERegistryException& e) {
    return e.what();
  }
  return "<no error>";
}

bool AnsiIsDoubleByte() {
  CPINFO info{};
  return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
}

struct Hostile : ::testing::Test {
  ScratchKey scratch;
  HKEY root() const { return scratch.root(); }
  std::string ExportName() const { return "HKEY_CURRENT_USER\\" + scratch.path() + "\\" + ListPath(); }

  void SetUp() override { ASSERT_EQ(CreateRaw(root(), ListPath()), ERROR_SUCCESS); }

  robust::Snapshot Snap(bool viaReg) {
    return viaReg ? robust::Export(ExportName()) : robust::RawSnapshot(root(), ListPath());
  }
  // Runs f between two snapshots and returns what changed.
  Diff Changes(const std::function<void()>& f, bool viaReg = true) {
    const auto before = Snap(viaReg);
    EXPECT_TRUE(before.ok);
    f();
    const auto after = Snap(viaReg);
    EXPECT_TRUE(after.ok);
    return robust::Compare(before, after);
  }
};

// The text in the ANSI code page; lossy tells whether it no longer converts back.
std::string Ansi(const std::wstring& w, bool* lossy = nullptr) {
  const int n = WideCharToMultiByte(CP_ACP, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  if (lossy) {
    std::wstring back(s.size(), L'\0');
    back.resize(std::size_t(MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), back.data(), int(back.size()))));
    *lossy = back != w;
  }
  return s;
}

// "path:" and the path read, or the error's text.
std::string ReadOutcome(const std::string& key, HKEY root) {
  try {
    return "path:" + ansi::ReadCommandPath(key, root);
  } catch (const ERegistryException& e) {
    return e.what();
  }
}

// Each default value is written raw (through the ANSI or the Unicode entry point, as
// another program might) and then read through the store; reading changes nothing.
TEST_F(Hostile, DefaultValuesOfEveryShapeReadAsStatedAndChangeNothing) {
  const std::string mega(1 << 20, 'm');
  std::string megaNul = mega;
  megaNul[1 << 19] = '\0';
  const std::wstring wide = L"C:\\w\\x.exe";
  const std::wstring accented = L"C:\\caf\u00e9\\x.exe";
  const unsigned char qword[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const char multi[] = "C:\\a.exe\0C:\\b.exe\0";  // two strings and the list's end
  const char kInvalid[] = "Invalid data type for ''";
  struct Case {
    const char* label;
    DWORD type;
    bool unicode;     // written through RegSetValueExW
    std::string bytes;
    std::string result;  // the path read, or the error text
    bool regExports = true;  // false where Wine's reg.exe crashes on the value
  };
  const std::string wideBytes(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  const std::string accentedBytes(reinterpret_cast<const char*>(accented.data()), accented.size() * 2);
  const Case cases[] = {
      {"sz, no NUL", REG_SZ, false, "C:\\n.exe", "C:\\n.exe"},
      {"sz, 0 bytes", REG_SZ, false, "", ""},
      {"sz, only NULs", REG_SZ, false, std::string(4, '\0'), ""},
      {"sz, a megabyte without NUL", REG_SZ, false, mega, mega},
      {"sz, a megabyte, NUL halfway", REG_SZ, false, megaNul, mega.substr(0, 1 << 19)},
      {"sz unicode, no NUL", REG_SZ, true, wideBytes, "C:\\w\\x.exe"},
      {"sz unicode, odd size", REG_SZ, true, wideBytes + "x", "C:\\w\\x.exe"},
      {"sz unicode, one byte", REG_SZ, true, "C", "", false},
      {"sz unicode, outside ASCII", REG_SZ, true, accentedBytes, Ansi(accented)},
      {"expand sz with NUL", REG_EXPAND_SZ, false, std::string("%SystemRoot%\\e.exe\0", 19),
       "%SystemRoot%\\e.exe"},
      {"expand sz unicode, odd size", REG_EXPAND_SZ, true, wideBytes + "y", "C:\\w\\x.exe"},
      {"expand sz, a megabyte", REG_EXPAND_SZ, false, mega, mega},
      {"multi sz", REG_MULTI_SZ, false, std::string(multi, sizeof multi), kInvalid},
      {"multi sz, 0 bytes", REG_MULTI_SZ, false, "", ""},
      {"binary", REG_BINARY, false, "C:\\", kInvalid},
      {"binary, 0 bytes", REG_BINARY, false, "", ""},
      {"none", REG_NONE, false, "abcd", kInvalid},
      {"none, 0 bytes", REG_NONE, false, "", ""},
      {"dword", REG_DWORD, false, std::string("\x01\0\0\0", 4), kInvalid},
      {"dword, short", REG_DWORD, false, "\x01", kInvalid},
      {"dword big endian", REG_DWORD_BIG_ENDIAN, false, std::string("\0\0\0\x01", 4), kInvalid},
      {"qword", REG_QWORD, false, std::string(reinterpret_cast<const char*>(qword), 8), kInvalid},
      {"link", REG_LINK, false, "link", kInvalid},
      {"unknown type", 0x4711, false, "C:\\u.exe", kInvalid},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string key = "v" + std::to_string(index++) + ".EXE";
    const LONG set = c.unicode ? SetRaw(root(), Widen(ItemPath(key)), L"", c.type, c.bytes)
                               : SetRaw(root(), ItemPath(key), "", c.type, c.bytes);
    ASSERT_EQ(set, ERROR_SUCCESS);
    std::string got;
    const Diff diff = Changes([&] { got = ReadOutcome(key, root()); }, c.regExports);
    const bool isError = c.result.rfind("Invalid", 0) == 0;
    if (isError) {
      EXPECT_EQ(got, c.result);
    } else {
      ASSERT_EQ(got.rfind("path:", 0), 0u) << got.substr(0, 80);
      const std::string path = got.substr(5);
      EXPECT_EQ(path.size(), c.result.size());
      EXPECT_TRUE(path == c.result) << path.substr(0, 80);
    }
    EXPECT_EQ(diff, Diff{}) << robust::Describe(diff);
    ASSERT_EQ(RegDeleteTreeA(root(), ItemPath(key).c_str()), ERROR_SUCCESS);
  }
}

// Names another program may have left: at the length limit, and outside ASCII (written
// through the Unicode entry point, so they may not fit the ANSI code page).
TEST_F(Hostile, SubkeyNamesOfEveryShapeAreListedAsTheRegistryGivesThem) {
  const std::string longest(255, 'L');
  const std::wstring chinese = L"\u4e2d\u6587.exe";
  const std::wstring accented = L"caf\u00e9.exe";
  {
    // Relative to the App Paths key: Wine's ANSI calls take no path over 260 characters.
    HKEY appPaths;
    ASSERT_EQ(RegOpenKeyExA(root(), ListPath().c_str(), 0, KEY_ALL_ACCESS, &appPaths), ERROR_SUCCESS);
    const LONG set = SetRaw(appPaths, longest, "", REG_SZ, "C:\\l.exe", 9);
    RegCloseKey(appPaths);
    ASSERT_EQ(set, ERROR_SUCCESS);
  }
  for (const auto& w : {chinese, accented}) {
    HKEY k;
    const std::wstring path = std::wstring(L"software\\microsoft\\windows\\currentversion\\App Paths\\") + w;
    ASSERT_EQ(RegCreateKeyExW(root(), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"C:\\u.exe"), 18),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  vcl::TStringList list;
  const Diff listed = Changes([&] { ansi::ListCommands(list, root()); });
  EXPECT_EQ(listed, Diff{}) << robust::Describe(listed);
  EXPECT_EQ(list.Items(), SubkeysRaw(root(), ListPath()));
  ASSERT_EQ(list.Count(), 3u);
  const auto& items = list.Items();
  EXPECT_NE(std::find(items.begin(), items.end(), longest), items.end());
  EXPECT_EQ(ansi::ReadCommandPath(longest, root()), "C:\\l.exe");

  for (const auto& w : {chinese, accented}) {
    bool lossy = false;
    const std::string name = Ansi(w, &lossy);
    SCOPED_TRACE(name);
    ASSERT_NE(std::find(items.begin(), items.end(), name), items.end());
    std::string path;
    const Diff picked = Changes([&] { path = ansi::ReadCommandPath(name, root()); });
    if (!lossy) {
      EXPECT_EQ(path, "C:\\u.exe");
      EXPECT_EQ(picked, Diff{}) << robust::Describe(picked);
    } else {
      // The listed name stands for a key that does not exist under that spelling: it
      // reads as no command, and reading creates nothing.
      EXPECT_EQ(path, "");
      EXPECT_EQ(picked, Diff{}) << robust::Describe(picked);
    }
  }
}

// Command names as a user might type them. Each either defines exactly the keys the
// registry makes of the name, or fails with the store's error and writes nothing.
TEST_F(Hostile, TypedNamesDefineExactlyTheirKeysOrFailCleanly) {
  const std::string p = "C:\\p.exe";
  const auto def = [&](const std::string& sub) { return robust::DefaultLine(sub, p); };
  const std::string at(251, 'k');   // 255 with ".EXE": the longest key name Windows allows
  const std::string over(300, 'o');
  struct Case {
    const char* label;
    std::string name;
    std::string error;
    std::vector<std::string> added;
  };
  const Case cases[] = {
      {"at the key-name limit", at, "", {robust::Section(at + ".EXE"), def(at + ".EXE")}},
      {"over the key-name limit", over, "Failed to set data for ''", {}},
      {"over the limit after a backslash", "x\\" + over, "Failed to set data for ''", {}},
      {"only spaces", "   ", "", {robust::Section("   .EXE"), def("   .EXE")}},
      {"leading backslash", "\\lead", "", {robust::Section("lead.EXE"), def("lead.EXE")}},
      {"trailing backslash", "trail\\", "", {robust::Section("trail"), robust::Section("trail\\.EXE"), def("trail\\.EXE")}},
      {"doubled backslash", "a\\\\b", "", {robust::Section("a"), robust::Section("a\\b.EXE"), def("a\\b.EXE")}},
      {"only a backslash", "\\", "", {robust::Section(".EXE"), def(".EXE")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    const Diff diff = Changes([&] { error = ErrorOf([&] { ansi::DefineCommand(c.name, p, root()); }); });
    EXPECT_EQ(error, c.error.empty() ? "<no error>" : c.error);
    std::vector<std::string> added = c.added;
    std::sort(added.begin(), added.end());
    EXPECT_EQ(diff, (Diff{added, {}})) << robust::Describe(diff);
    RegDeleteTreeA(root(), ListPath().c_str());
    ASSERT_EQ(CreateRaw(root(), ListPath()), ERROR_SUCCESS);
  }
}

// Outside ASCII in the ANSI code page, both single-byte and double-byte: the name is
// stored byte for byte, and a trail byte equal to '\' does not split the key.
TEST_F(Hostile, NamesOutsideAsciiAreStoredAsTyped) {
  const std::string p = "C:\\p.exe";
  struct Case {
    const char* label;
    std::string name, key;
  };
  std::vector<Case> cases;
  if (!AnsiIsDoubleByte()) {
    cases = {{"latin", "caf\xe9", "caf\xe9.EXE"}, {"latin, extension", "x.\xe9\xe8\xe7", "x.\xe9\xe8\xe7"}};
  } else {
    // Two characters of two bytes each: 4 characters in all, 6 bytes.
    const std::string two = Ansi(L"\u4e2d\u6587");
    ASSERT_EQ(two.size(), 4u) << "code page " << GetACP();
    cases = {
        {"double-byte", two, two + ".EXE"},
        {"dot fourth character from the end", "." + two.substr(0, 2) + "ab", "." + two.substr(0, 2) + "ab"},
        {"dot fourth byte, not character, from the end", "a." + two.substr(0, 2) + "b",
         "a." + two.substr(0, 2) + "b.EXE"},
    };
    // Code page 950 has characters whose trail byte is 0x5C, the backslash.
    if (GetACP() == 950) cases.push_back({"trail byte is a backslash", "\xa5\x5c", "\xa5\x5c.EXE"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Diff diff = Changes([&] { ansi::DefineCommand(c.name, p, root()); });
    std::vector<std::string> added = {robust::Section(c.key), robust::DefaultLine(c.key, p)};
    std::sort(added.begin(), added.end());
    EXPECT_EQ(diff, (Diff{added, {}})) << robust::Describe(diff);
    EXPECT_EQ(SubkeysRaw(root(), ListPath()), std::vector<std::string>{c.key});
    vcl::TStringList list;
    ansi::ListCommands(list, root());
    EXPECT_EQ(list.Items(), std::vector<std::string>{c.key});
    EXPECT_EQ(ansi::ReadCommandPath(c.key, root()), p);
    RegDeleteTreeA(root(), ListPath().c_str());
    ASSERT_EQ(CreateRaw(root(), ListPath()), ERROR_SUCCESS);
  }
}

}  // namespace
