// Export and import of App Paths trees against the real registry: scratch keys stand in
// for HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "regfile/regfile.h"
#include "scratch_key.h"
#include "support/raw_registry.h"
#include "store/reg_tree.h"
#include "win/system_text.h"

using namespace testing_support;

namespace {

const std::wstring kList = store::kListPath;
const std::u16string kMachine = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";

// Every value the registry holds under a key, raw, sorted: an independent view.
std::vector<std::tuple<std::wstring, DWORD, std::string>> RawValues(HKEY root, const std::wstring& path) {
  std::vector<std::tuple<std::wstring, DWORD, std::string>> out;
  HKEY key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    std::string data(1 << 16, '\0');
    DWORD nlen = 16384, dlen = DWORD(data.size()), type;
    if (RegEnumValueW(key, i, name, &nlen, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &dlen) !=
        ERROR_SUCCESS)
      break;
    data.resize(dlen);
    out.emplace_back(std::wstring(name, nlen), type, data);
  }
  RegCloseKey(key);
  std::sort(out.begin(), out.end());
  return out;
}

bool ExistsW(HKEY root, const std::wstring& path) {
  HKEY key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::vector<regfile::Key> ParseText(const std::string& body) {
  const std::string file = "Windows Registry Editor Version 5.00\r\n\r\n" + body;
  return regfile::Parse(std::vector<std::uint8_t>(file.begin(), file.end()));
}

struct RegTreeTest : ::testing::Test {
  ScratchKey machine, user;
  store::Roots roots() const { return {machine.root(), user.root()}; }

  // A tree with every value type and data that a string or dword: would not hold.
  void Fill(HKEY root) {
    const std::wstring tool = kList + L"\\tool.exe";
    ASSERT_EQ(SetRaw(root, tool, L"", REG_SZ, Le16(L"C:\\Tools\\tool.exe")), ERROR_SUCCESS);
    SetRaw(root, tool, L"Path", REG_SZ, Le16(L"C:\\Tools"));
    SetRaw(root, tool, L"expand", REG_EXPAND_SZ, Le16(L"%SystemRoot%\\x"));
    SetRaw(root, tool, L"multi", REG_MULTI_SZ, std::string("a\0\0\0b\0\0\0\0\0", 10));
    SetRaw(root, tool, L"dword", REG_DWORD, std::string("\x01\x02\x03\x04", 4));
    SetRaw(root, tool, L"qword", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    SetRaw(root, tool, L"binary", REG_BINARY, std::string(300, '\xab'));
    SetRaw(root, tool, L"none", REG_NONE, "");
    SetRaw(root, tool, L"odd type", 0x12345, "x");
    SetRaw(root, tool, L"sz no nul", REG_SZ, Le16(L"abc", false));
    SetRaw(root, tool, L"sz odd", REG_SZ, std::string("a\0b", 3));
    SetRaw(root, tool, L"sz empty", REG_SZ, "");
    SetRaw(root, tool, L"sz newline", REG_SZ, Le16(L"a\r\nb"));
    SetRaw(root, tool, L"dword short", REG_DWORD, "\x01");
    SetRaw(root, tool, L"quote\" back\\slash", REG_SZ, Le16(L"\"\\"));
    const std::wstring lodz = kList + L"\\\u0141\u00f3d\u017a.exe";
    SetRaw(root, lodz, L"", REG_SZ, Le16(L"C:\\Za\u017c\u00f3\u0142\u0107\\x.exe"));
    SetRaw(root, lodz + L"\\sub\\deeper", L"\u4e2d\U0001F600", REG_SZ, Le16(L"\U0001F600"));
    // Longer than Wine opens in one call.
    std::wstring deep = kList + L"\\deep.exe";
    for (int i = 0; i < 6; ++i) deep += L"\\" + std::wstring(60, wchar_t(L'a' + i));
    ASSERT_EQ(SetRaw(root, deep, L"v", REG_SZ, Le16(L"deep")), ERROR_SUCCESS);
  }
};

TEST_F(RegTreeTest, ExportGivesEveryKeyAndValueRawAndImportPutsThemBack) {
  Fill(machine.root());
  const auto keys = store::ExportTree(store::Scope::Machine, machine.root());
  ASSERT_GE(keys.size(), 5u);
  EXPECT_EQ(keys[0].path, kMachine);
  const auto tool = std::find_if(keys.begin(), keys.end(), [](auto& k) { return k.path == kMachine + u"\\tool.exe"; });
  ASSERT_NE(tool, keys.end());
  EXPECT_EQ(tool->values.size(), RawValues(machine.root(), kList + L"\\tool.exe").size());

  // Through a file, into an empty registry: the same keys and the same raw values.
  const auto file = regfile::EncodeUtf16(regfile::Write(keys));
  ScratchKey other;
  const auto counts = store::ImportTree(regfile::Parse(file), {other.root(), user.root()});
  EXPECT_EQ(counts.keys, keys.size());
  const auto again = store::ExportTree(store::Scope::Machine, other.root());
  ASSERT_EQ(again.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(again[i].path, keys[i].path);
    const std::wstring below(keys[i].path.begin() + kMachine.size() - kList.size(), keys[i].path.end());
    EXPECT_EQ(RawValues(other.root(), below), RawValues(machine.root(), below)) << regfile::ToUtf8(keys[i].path);
  }
  const auto copied = RawValues(other.root(), kList + L"\\tool.exe");
  const auto binary = std::find_if(copied.begin(), copied.end(), [](auto& v) { return std::get<0>(v) == L"binary"; });
  ASSERT_NE(binary, copied.end());
  EXPECT_EQ(std::get<2>(*binary), std::string(300, '\xab'));
  // Again, over keys that now exist (paths longer than Wine opens in one call among them):
  // they hold what the file says, so nothing is written.
  const auto repeated = store::ImportTree(regfile::Parse(file), {other.root(), user.root()});
  EXPECT_EQ(repeated.keys + repeated.values + repeated.deletedKeys + repeated.deletedValues, 0u);
  EXPECT_EQ(store::ExportTree(store::Scope::Machine, other.root()).size(), keys.size());
  EXPECT_EQ(copied.size(), 15u);
  // The registry adds a NUL it finds just past a string's data; the import must not let it.
  const auto noNul = std::find_if(copied.begin(), copied.end(), [](auto& v) { return std::get<0>(v) == L"sz no nul"; });
  ASSERT_NE(noNul, copied.end());
  EXPECT_EQ(std::get<2>(*noNul), Le16(L"abc", false));
}

TEST_F(RegTreeTest, MissingAppPathsExportsNothing) {
  EXPECT_TRUE(store::ExportTree(store::Scope::User, user.root()).empty());
}

TEST_F(RegTreeTest, ImportCreatesAppPathsAndAppliesDeletionsInOrder) {
  SetRaw(user.root(), kList + L"\\old.exe", L"", REG_SZ, Le16(L"C:\\old.exe"));
  SetRaw(user.root(), kList + L"\\old.exe\\sub", L"x", REG_SZ, Le16(L"x"));
  SetRaw(user.root(), kList + L"\\keep.exe", L"Path", REG_SZ, Le16(L"C:\\"));
  SetRaw(user.root(), kList + L"\\keep.exe", L"", REG_SZ, Le16(L"C:\\keep.exe"));
  const auto counts = store::ImportTree(
      ParseText("[-HKCU\\software\\microsoft\\windows\\currentversion\\app paths\\old.exe]\r\n\r\n"
                "[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\keep.exe]\r\n"
                "\"Path\"=-\r\n\"missing\"=-\r\n\r\n"
                "[-HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\never.exe]\r\n\r\n"
                "[hklm\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\new.exe\\sub]\r\n"
                "@=\"C:\\\\new.exe\"\r\n"),
      roots());
  EXPECT_FALSE(ExistsW(user.root(), kList + L"\\old.exe"));
  EXPECT_EQ(RawValues(user.root(), kList + L"\\keep.exe").size(), 1u);
  EXPECT_EQ(RawValues(machine.root(), kList + L"\\new.exe\\sub").size(), 1u);
  EXPECT_EQ(counts.deletedKeys, 1u);
  EXPECT_EQ(counts.deletedValues, 1u);
  EXPECT_EQ(counts.values, 1u);

  // A key deleted and then written again comes back with only what the file gives it.
  store::ImportTree(ParseText("[-HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\keep.exe]\r\n\r\n"
                              "[HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\keep.exe]\r\n"
                              "\"n\"=dword:00000001\r\n"),
                    roots());
  const auto values = RawValues(user.root(), kList + L"\\keep.exe");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(std::get<0>(values[0]), L"n");
}

// A file with a key outside App Paths anywhere is refused whole, naming its line.
TEST_F(RegTreeTest, KeysOutsideAppPathsAreRefusedBeforeAnyWrite) {
  const char* outside[] = {
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths2\\x.exe]",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\x.exe]",
      "[HKEY_USERS\\.DEFAULT\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\x.exe]",
      "[HKEY_CLASSES_ROOT\\x]",
      "[HKEY_LOCAL_MACHINE]",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Path\\x.exe]",
      "[-HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths]",
      "[-HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]",
  };
  for (const char* key : outside) {
    const std::string body = "[HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\first.exe]\r\n"
                             "@=\"x\"\r\n\r\n" + std::string(key) + "\r\n";
    try {
      store::ImportTree(ParseText(body), roots());
      ADD_FAILURE() << key << ": accepted";
    } catch (const ERegistryException& e) {
      // The store's own rule, not a fault of the .reg format.
      EXPECT_EQ(e.Fault().line, 6u) << key << ": " << e.what();
      EXPECT_EQ(e.Fault().outcome, store::Outcome::NothingWritten) << key;
    }
    EXPECT_FALSE(ExistsW(user.root(), kList + L"\\first.exe")) << key;
  }
  // The App Paths key itself may be written, as regedit's own exports of it do.
  store::ImportTree(ParseText("[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths]\r\n"),
                    roots());
  EXPECT_TRUE(ExistsW(user.root(), kList));
}

// A read-only App Paths (a user's view of the machine's) takes a file that writes nothing
// to it, as regedit's exports of it begin, and refuses one that would add a command.
TEST_F(RegTreeTest, ReadOnlyAppPathsTakesKeysWithNothingToWrite) {
  SetRaw(machine.root(), kList + L"\\tool.exe", L"", REG_SZ, Le16(L"C:\\tool.exe"));
  ASSERT_EQ(machine.Lock(ListPath(), "D:(A;;KR;;;WD)"), ERROR_SUCCESS);
  ASSERT_EQ(machine.Lock(ItemPath("tool.exe"), "D:(D;;KA;;;WD)"), ERROR_SUCCESS);
  const std::string k = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
  EXPECT_NO_THROW(store::ImportTree(ParseText(k + "]\r\n\r\n" + k + "\\tool.exe]\r\n"), roots()));
  try {
    store::ImportTree(ParseText(k + "]\r\n\r\n" + k + "\\new.exe]\r\n"), roots());
    ADD_FAILURE() << "accepted";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Status(), ERROR_ACCESS_DENIED);
    EXPECT_NE(std::string(e.what()).find("line 5: Cannot create the key"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(ExistsW(machine.root(), kList + L"\\new.exe"));
}

TEST_F(RegTreeTest, DeniedKeyInTheMiddleRefusesTheWholeFileWithNothingWritten) {
  SetRaw(machine.root(), kList + L"\\locked.exe", L"", REG_SZ, Le16(L"C:\\locked.exe"));
  SetRaw(machine.root(), kList + L"\\tree.exe\\inner", L"", REG_SZ, Le16(L"x"));
  SetRaw(machine.root(), kList + L"\\closed.exe", L"", REG_SZ, Le16(L"x"));
  ASSERT_EQ(machine.Lock(ItemPath("locked.exe"), "D:(A;;KR;;;WD)"), ERROR_SUCCESS);
  ASSERT_EQ(machine.Lock(ItemPath("tree.exe\\inner"), "D:(D;;KA;;;WD)"), ERROR_SUCCESS);
  const std::string first = "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\first.exe]\r\n@=\"x\"\r\n"
                            "[-HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\closed.exe]\r\n";
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"value in a read-only key",
       first + "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\locked.exe]\r\n\"Path\"=\"C:\\\\\"\r\n"},
      {"deleting a value of a read-only key",
       first + "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\locked.exe]\r\n@=-\r\n"},
      {"new key below a read-only key",
       first + "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\locked.exe\\a\\b]\r\n"},
      {"deleting a tree with a read-only key in it",
       first + "[-HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tree.exe]\r\n"},
  };
  // closed.exe may be deleted; it must still be there after each refusal.
  for (const auto& c : cases) {
    try {
      store::ImportTree(ParseText(c.body + "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\last.exe]\r\n"),
                        roots());
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Status(), ERROR_ACCESS_DENIED) << c.name;
      EXPECT_NE(std::string(e.what()).find("line 6: "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("nothing was written"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(ExistsW(machine.root(), kList + L"\\first.exe")) << c.name;
    EXPECT_FALSE(ExistsW(machine.root(), kList + L"\\last.exe")) << c.name;
    EXPECT_TRUE(ExistsW(machine.root(), kList + L"\\closed.exe")) << c.name;
    EXPECT_TRUE(ExistsW(machine.root(), kList + L"\\tree.exe")) << c.name;
    EXPECT_EQ(RawValues(machine.root(), kList + L"\\locked.exe").size(), 1u) << c.name;
  }
}

// A command the plan read for deleting goes in one call through the handle it was read by.
// A subkey another program added since makes it a tree, deleted whole as by its name; one
// that program deleted meanwhile is simply gone, and one it made again under the name is its
// own (the undo file holds the key the plan read, not that one).
TEST_F(RegTreeTest, DeletionsThroughThePlansHandleMeetWhatChangedSince) {
  const std::string list = "[-HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
  const std::wstring a = kList + L"\\a.exe", b = kList + L"\\b.exe";
  const struct {
    const char* name;
    void (*meanwhile)(HKEY root, const std::wstring& key);
    bool counted;  // a deleted meanwhile: Wine reports its deletion through the handle as done
    bool left;     // a is there afterwards
  } cases[] = {
      {"untouched", [](HKEY, const std::wstring&) {}, true, false},
      {"a subkey added",
       [](HKEY root, const std::wstring& key) { SetRaw(root, key + L"\\sub\\deeper", L"v", REG_SZ, Le16(L"x")); },
       true, false},
      {"deleted", [](HKEY root, const std::wstring& key) { RegDeleteKeyW(root, key.c_str()); }, false, false},
      {"deleted and made again",
       [](HKEY root, const std::wstring& key) {
         RegDeleteKeyW(root, key.c_str());
         SetRaw(root, key, L"", REG_SZ, Le16(L"C:\\again.exe"));
       },
       false, true},
  };
  for (const auto& c : cases) {
    for (const std::wstring& k : {a, b}) SetRaw(machine.root(), k, L"", REG_SZ, Le16(L"C:\\x.exe"));
    store::Plan plan = store::PlanImport(ParseText(list + "a.exe]\r\n\r\n" + list + "b.exe]\r\n"), roots(), false);
    ASSERT_EQ(plan.deletionKeys.size(), 2u) << c.name;
    EXPECT_TRUE(plan.deletionKeys[0] && plan.deletionKeys[1]) << c.name;
    c.meanwhile(machine.root(), a);
    store::ImportCounts done;
    ASSERT_NO_THROW(done = store::Apply(plan)) << c.name;
    if (c.counted) {
      EXPECT_EQ(done.deletedKeys, 2u) << c.name;
    } else {
      EXPECT_GE(done.deletedKeys, 1u) << c.name;
    }
    EXPECT_EQ(ExistsW(machine.root(), a), c.left) << c.name;
    if (c.left) {
      EXPECT_EQ(RawValues(machine.root(), a).size(), 1u) << c.name;
    }
    EXPECT_FALSE(ExistsW(machine.root(), b)) << c.name;
    RegDeleteKeyW(machine.root(), a.c_str());
  }
}

// A roll-back that fails says why. The key the import made first is closed to everyone by
// another program while the import writes on; the import then meets a late refusal, puts
// back everything else, and cannot take that key away again.
TEST_F(RegTreeTest, ARollBackThatFailsSaysWhy) {
  HKEY vol;
  // App Paths itself as usual, not volatile: only vol.exe refuses a subkey.
  ASSERT_EQ(SetRaw(machine.root(), kList, L"kept", REG_SZ, Le16(L"x")), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyExW(machine.root(), (kList + L"\\vol.exe").c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &vol, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(vol);
  const std::string list = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
  std::string body = "[" + list + "\\first.exe]\r\n@=\"x\"\r\n\r\n";
  for (int i = 0; i < 20000; ++i) body += "[" + list + "\\n" + std::to_string(i) + ".exe]\r\n@=\"y\"\r\n\r\n";
  body += "[" + list + "\\vol.exe\\sub]\r\n\"v\"=\"x\"\r\n";
  const auto keys = ParseText(body);
  std::atomic<bool> ended{false}, locked{false};
  std::thread closer([&] {
    while (!ended && !ExistsW(machine.root(), kList + L"\\first.exe")) Sleep(1);
    if (!ended) locked = machine.Lock(ItemPath("first.exe"), "D:(D;;KA;;;WD)") == ERROR_SUCCESS;
  });
  std::string text;
  try {
    store::ImportTree(keys, roots());
    ADD_FAILURE() << "accepted";
  } catch (const ERegistryException& e) {
    text = e.what();
    EXPECT_EQ(e.Fault().status, ERROR_CHILD_MUST_BE_VOLATILE) << text;
    EXPECT_EQ(e.Fault().outcome, store::Outcome::PartlyApplied) << text;
    const std::wstring first = L"HKLM\\" + kList + L"\\first.exe";
    EXPECT_EQ(e.Fault().leftChanged, std::vector<std::wstring>{first}) << text;
    EXPECT_TRUE(e.Fault().putBackRefused) << text;
    if (e.Fault().putBackRefused) {
      EXPECT_EQ(e.Fault().putBackRefused->status, ERROR_ACCESS_DENIED) << text;
    }
    const std::string denied = "putting back failed too (Failed to open the key '" + Ascii(first) + "': " +
                               Ascii(win::SystemText(ERROR_ACCESS_DENIED)) + "), these keys are left changed: '" +
                               Ascii(first) + "'";
    EXPECT_NE(text.find(denied), std::string::npos) << text;
    EXPECT_EQ(win::SystemText(ERROR_ACCESS_DENIED).find(L"system error"), std::wstring::npos);
  }
  ended = true;
  closer.join();
  EXPECT_TRUE(locked) << "first.exe was never closed: " << text;
  for (const wchar_t* name : {L"n0.exe", L"n10000.exe", L"n19999.exe", L"vol.exe\\sub"})
    EXPECT_FALSE(ExistsW(machine.root(), kList + L"\\" + name)) << Ascii(name);
}

}  // namespace
