// The main window, in this process, on a scratch command store: hostile values shown
// through it, hostile names typed into it, and 1,000 pick/define cycles without leaks.
// Keys are typed as WM_CHAR messages and OK is pressed with BM_CLICK.
#include <gtest/gtest.h>

#include <windows.h>

#include <winternl.h>

#include <set>

#include "hostile_values.h"
#include "robust_support.h"
#include "tests/scratch_key.h"
#include "tests/window/main_form_test.h"
#include "tests/window/window_support.h"
#include "ui/Unit1.h"

using namespace testing_support;

namespace {

struct WindowRobust : MainFormTest {
  window_test::ErrorCapture errors;

  void SetUp() override {
    MainFormTest::SetUp();
    ASSERT_EQ(CreateRaw(scratch.root(), ListPath()), ERROR_SUCCESS);
  }
  std::string ExportName() const { return "HKEY_CURRENT_USER\\" + scratch.path() + "\\" + ListPath(); }
  // Keys arrive through the queue, as typed ones do.
  static void Type(HWND h, const std::string& text) {
    for (char c : text) PostMessageA(h, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1);
    window_test::Pump();
  }
  // Replaces a box's text as a user would: select all, then type.
  static void Retype(HWND edit, const std::string& text) {
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SendMessageA(edit, WM_CLEAR, 0, 0);
    Type(edit, text);
  }
  int IndexOf(const std::string& item) {
    for (std::size_t i = 0; i < form->ComboBox1->Items().Count(); ++i)
      if (form->ComboBox1->Items().Get(i) == item) return int(i);
    return -1;
  }
  // One key pressed in the list (Home, End, Down...): one pick, as a user makes it.
  void Press(int vk) {
    const HWND combo = form->ComboBox1->Handle();
    SetFocus(combo);
    SendMessageA(combo, WM_KEYDOWN, WPARAM(vk), 1);
    SendMessageA(combo, WM_KEYUP, WPARAM(vk), 1);
    window_test::Pump();
  }
};

// Hostile default values picked in the list: the Path box shows the stated text, or
// the error box the stated error while the Path box keeps what it had.
TEST_F(WindowRobust, HostileValuesPickedInTheList) {
  const auto cases = robust::HostileValues();
  for (const auto& c : cases) ASSERT_EQ(robust::WriteHostileValue(scratch.root(), ItemPath(c.key), c), ERROR_SUCCESS);
  Open();
  // Wine's reg.exe cannot export the odd-sized value, so this table compares raw snapshots.
  const auto before = robust::RawSnapshot(scratch.root(), ListPath());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    form->Edit1->SetText("previous");
    errors.Messages().clear();
    Press(&c == &cases.front() ? VK_HOME : VK_DOWN);
    ASSERT_EQ(form->ComboBox1->ItemIndex(), IndexOf(c.key));
    EXPECT_EQ(form->Edit3->Text(), c.key);
    if (c.error.empty()) {
      EXPECT_TRUE(errors.Messages().empty());
      const std::string shown = form->Edit1->Text();
      EXPECT_EQ(shown.size(), c.path.size());
      EXPECT_TRUE(shown == c.path) << shown.substr(0, 60);
    } else {
      EXPECT_EQ(errors.Messages(), std::vector<std::string>{c.error});
      EXPECT_EQ(form->Edit1->Text(), "previous");
    }
  }
  const auto diff = robust::Compare(before, robust::RawSnapshot(scratch.root(), ListPath()));
  EXPECT_EQ(diff, robust::Diff{}) << robust::Describe(diff);
}

// Subkey names at the length limit and outside ASCII, listed and picked in the window.
TEST_F(WindowRobust, HostileSubkeyNamesListedAndPicked) {
  const std::string longest(255, 'L');
  HKEY list;
  ASSERT_EQ(RegOpenKeyExA(scratch.root(), ListPath().c_str(), 0, KEY_ALL_ACCESS, &list), ERROR_SUCCESS);
  // Relative to the App Paths key: Wine's ANSI calls take no path over 260 characters.
  EXPECT_EQ(SetRaw(list, longest, "", REG_SZ, "C:\\l.exe", 9), ERROR_SUCCESS);
  HKEY k;
  EXPECT_EQ(RegCreateKeyExW(list, L"caf\u00e9.exe", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegSetValueExW(k, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"C:\\c.exe"), 18);
  RegCloseKey(k);
  RegCloseKey(list);
  Open();
  std::vector<std::string> items;
  for (std::size_t i = 0; i < form->ComboBox1->Items().Count(); ++i) items.push_back(form->ComboBox1->Items().Get(i));
  EXPECT_EQ(items, SubkeysRaw(scratch.root(), ListPath()));
  ASSERT_EQ(items.size(), 2u);
  const auto before = robust::Export(ExportName());
  ASSERT_TRUE(before.ok);
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].substr(0, 20));
    Press(i == 0 ? VK_HOME : VK_DOWN);
    EXPECT_EQ(form->Edit3->Text(), items[i]);
    EXPECT_EQ(form->Edit1->Text(), items[i] == longest ? "C:\\l.exe" : "C:\\c.exe");
  }
  EXPECT_TRUE(errors.Messages().empty());
  const auto diff = robust::Compare(before, robust::Export(ExportName()));
  EXPECT_EQ(diff, robust::Diff{}) << robust::Describe(diff);
}

// Names typed into the Command box and defined with OK: "ok" and exactly the keys the
// registry makes of the name, or the reason the name is refused, nothing written and no
// refresh.
TEST_F(WindowRobust, HostileNamesTypedIntoTheCommandBox) {
  const std::string p = "C:\\p.exe";
  const auto def = [&](const std::string& sub) { return robust::DefaultLine(sub, p); };
  const std::string at(251, 'k'), over(300, 'o');
  const std::string backslash = "The command cannot be defined: the name holds a backslash, which would make a key inside another";
  const std::string tooLong = "The command cannot be defined: registry key names hold at most 255 characters (with .EXE appended)";
  struct Case {
    const char* label;
    std::string name, error;
    std::vector<std::string> added;
  };
  std::vector<Case> cases = {
      {"at the key-name limit", at, "", {robust::Section(at + ".EXE"), def(at + ".EXE")}},
      {"over the key-name limit", over, tooLong, {}},
      {"only spaces", "   ", "", {robust::Section("   .EXE"), def("   .EXE")}},
      // A backslash would make a key inside another, which nothing lists again.
      {"leading backslash", "\\lead", backslash, {}},
      {"trailing backslash", "trail\\", backslash, {}},
      {"doubled backslash", "a\\\\b", backslash, {}},
  };
  CPINFO cp{};
  GetCPInfo(CP_ACP, &cp);
  if (cp.MaxCharSize > 1) {
    // Two double-byte characters; in code page 950 the second one's trail byte is '\'.
    const std::string name = GetACP() == 950 ? "\xa4\xa4\xa5\x5c" : "\xd6\xd0\xce\xc4";
    cases.push_back({"double-byte", name, "", {robust::Section(name + ".EXE"), def(name + ".EXE")}});
    cases.push_back({"double-byte, dot fourth character from the end", "." + name.substr(0, 2) + "ab", "",
                     {robust::Section("." + name.substr(0, 2) + "ab"), def("." + name.substr(0, 2) + "ab")}});
  } else {
    cases.push_back({"outside ASCII", "caf\xe9", "", {robust::Section("caf\xe9.EXE"), def("caf\xe9.EXE")}});
  }
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Double-byte characters are set as text: Wine's ANSI edit control turns the lead and
    // trail bytes of WM_CHAR into two '?' (a plain EDIT does the same).
    if (cp.MaxCharSize > 1) SetWindowTextA(form->Edit3->Handle(), c.name.c_str());
    else Retype(form->Edit3->Handle(), c.name);
    ASSERT_EQ(form->Edit3->Text(), c.name) << "the Command box did not take the text";
    Retype(form->Edit1->Handle(), p);
    errors.Messages().clear();
    DialogWatcher confirm(&DialogWatcher::ReadAndConfirm);
    const auto before = robust::Export(ExportName());
    ASSERT_TRUE(before.ok);
    SendMessageA(form->Button3->Handle(), BM_CLICK, 0, 0);
    window_test::Pump();
    const auto after = robust::Export(ExportName());
    ASSERT_TRUE(after.ok);
    std::vector<std::string> added = c.added;
    std::sort(added.begin(), added.end());
    const auto diff = robust::Compare(before, after);
    EXPECT_EQ(diff, (robust::Diff{added, {}})) << robust::Describe(diff);
    if (c.error.empty()) {
      EXPECT_EQ(confirm.Seen(), std::vector<std::string>{"ok"});
      EXPECT_TRUE(errors.Messages().empty());
      EXPECT_EQ(form->ComboBox1->Items().Count(), SubkeysRaw(scratch.root(), ListPath()).size());
    } else {
      EXPECT_TRUE(confirm.Seen().empty());
      EXPECT_EQ(errors.Messages(), std::vector<std::string>{c.error});
    }
    EXPECT_EQ(form->Edit3->Text(), c.name);
    EXPECT_EQ(form->Edit1->Text(), p);
    RegDeleteTreeA(scratch.root(), ListPath().c_str());
    ASSERT_EQ(CreateRaw(scratch.root(), ListPath()), ERROR_SUCCESS);
  }
}

// Another process adds and deletes subkeys while the window's list is filled with 10,000
// commands: one item per index, each a name that existed, and afterwards a whole list.
TEST_F(WindowRobust, RefillWhileAnotherProcessChangesTheKey) {
  constexpr int kCommands = 10000;
  HKEY list;
  ASSERT_EQ(RegOpenKeyExA(scratch.root(), ListPath().c_str(), 0, KEY_ALL_ACCESS, &list), ERROR_SUCCESS);
  std::set<std::string> allowed;
  for (int i = 0; i < kCommands; ++i) {
    const std::string name = "cmd" + std::to_string(100000 + i) + ".exe";
    ASSERT_EQ(CreateRaw(list, name), ERROR_SUCCESS);
    allowed.insert(name);
  }
  RegCloseKey(list);
  for (int i = 0; i < 50; ++i) allowed.insert((i < 10 ? "!churn-0" : "!churn-") + std::to_string(i));
  Open();
  const auto fixed = SubkeysRaw(scratch.root(), ListPath());

  robust::Churn churn;
  ASSERT_TRUE(churn.Start(scratch.path() + "\\" + ListPath()));
  std::vector<std::vector<std::string>> seen;
  for (int round = 0; round < 3; ++round) {
    form->Button1Click(form->Button1);
    window_test::Pump();
    std::vector<std::string> items;
    for (std::size_t i = 0; i < form->ComboBox1->Items().Count(); ++i) items.push_back(form->ComboBox1->Items().Get(i));
    seen.push_back(std::move(items));
  }
  const DWORD cycles = churn.Stop();
  ASSERT_GT(cycles, 0u) << "the helper failed";
  for (const auto& items : seen) {
    EXPECT_GE(items.size(), std::size_t(kCommands));
    EXPECT_LE(items.size(), std::size_t(kCommands + 50));
    for (const auto& name : items) EXPECT_TRUE(name.empty() || allowed.count(name)) << "unexpected item '" << name << "'";
  }
  form->Button1Click(form->Button1);
  EXPECT_EQ(form->ComboBox1->Items().Count(), fixed.size());
  EXPECT_EQ(form->ComboBox1->ItemIndex(), -1);
  EXPECT_TRUE(errors.Messages().empty());
}

// A command deleted by another program after the list was filled and before it is
// picked: the Command box shows it, the Path box empties, and the key stays gone.
TEST_F(WindowRobust, PickingACommandDeletedSinceTheListWasFilled) {
  ASSERT_EQ(SetRaw(scratch.root(), ItemPath("gone.EXE"), "", REG_SZ, "C:\\g.exe", 9), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(scratch.root(), ItemPath("stays.EXE"), "", REG_SZ, "C:\\s.exe", 9), ERROR_SUCCESS);
  Open();
  ASSERT_EQ(IndexOf("gone.EXE"), 0);
  const auto before = robust::Export(ExportName());
  ASSERT_TRUE(before.ok);
  ASSERT_EQ(RegDeleteKeyA(scratch.root(), ItemPath("gone.EXE").c_str()), ERROR_SUCCESS);
  form->Edit1->SetText("previous");
  Press(VK_HOME);
  EXPECT_EQ(form->Edit3->Text(), "gone.EXE");
  EXPECT_EQ(form->Edit1->Text(), "");
  EXPECT_TRUE(errors.Messages().empty());
  const auto after = robust::Export(ExportName());
  ASSERT_TRUE(after.ok);
  const auto diff = robust::Compare(before, after);
  EXPECT_EQ(diff, (robust::Diff{{}, {robust::Section("gone.EXE"), robust::DefaultLine("gone.EXE", "C:\\g.exe")}}))
      << robust::Describe(diff);
}

// GDI objects of this process. Wine answers 0 to GetGuiResources; its 64-bit GDI keeps
// the handle table the PEB points to, one 24-byte entry per handle, type at byte 14.
int CountGdiObjects() {
  if (DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)) return int(n);
#ifdef _WIN64
  PROCESS_BASIC_INFORMATION info{};
  if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &info, sizeof info,
                                nullptr) != 0)
    return -1;
  const auto* peb = reinterpret_cast<const unsigned char*>(info.PebBaseAddress);
  const auto* table = *reinterpret_cast<const unsigned char* const*>(peb + 0xF8);
  if (!table) return -1;
  int n = 0;
  for (int i = 0; i < 0x10000; ++i) n += table[i * 24 + 14] != 0;
  return n;
#else
  return -1;
#endif
}

TEST_F(WindowRobust, ThousandPickDefineCyclesLeakNothing) {
  for (const char* k : {"alpha.EXE", "beta.EXE", "gamma.EXE"})
    ASSERT_EQ(SetRaw(scratch.root(), ItemPath(k), "", REG_SZ, "C:\\x.exe", 9), ERROR_SUCCESS);
  Open();
  DialogWatcher confirm(&DialogWatcher::ReadAndConfirm);
  const char* const keys[] = {"alpha.EXE", "beta.EXE", "gamma.EXE"};
  const auto cycle = [&](int i) {
    Press(VK_HOME);
    if (i % 2) Press(VK_DOWN);
    ASSERT_EQ(form->Edit3->Text(), keys[i % 2]);
    Retype(form->Edit1->Handle(), "C:\\cycle\\" + std::to_string(i % 7) + ".exe");
    SendMessageA(form->Button3->Handle(), BM_CLICK, 0, 0);
    window_test::Pump();
  };
  cycle(0);
  const int handles = robust::CountOwnHandles(), windows = robust::CountThreadWindows();
  const int gdi = CountGdiObjects();
  for (int i = 1; i < 1000; ++i) cycle(i);
  EXPECT_TRUE(errors.Messages().empty());
  EXPECT_EQ(robust::CountOwnHandles(), handles);
  EXPECT_EQ(robust::CountThreadWindows(), windows);
  if (gdi >= 0) EXPECT_EQ(CountGdiObjects(), gdi);
  else std::printf("GDI objects: no count available in this process\n");
  EXPECT_EQ(confirm.Seen().size(), 1000u);  // ends the watch: counted above with its thread alive
  EXPECT_EQ(SubkeysRaw(scratch.root(), ListPath()), (std::vector<std::string>{"alpha.EXE", "beta.EXE", "gamma.EXE"}));
}

}  // namespace
