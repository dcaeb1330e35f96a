// Removing a command from the main window, in-process on a scratch command store: the
// Delete key and the list's menu ask, only Yes removes. Also run where the ANSI code page is
// double-byte (950, 936).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "main_form_test.h"
#include "window_support.h"

using namespace window_test;
using namespace testing_support;

namespace {

// The text in the ANSI code page, converted here without the code under test.
std::string InCodePage(const std::wstring& text) {
  std::string out(text.size() * 2 + 1, '\0');
  out.resize(std::size_t(WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(),
                                             int(out.size()), nullptr, nullptr) - 1));
  return out;
}

// A letter beyond ASCII that this code page spells exactly, and one that it lacks.
std::wstring LetterInCodePage() {
  for (const wchar_t* w : {L"\u00E9", L"\u4E2D"}) {  // é, 中
    std::wstring back(4, L'\0');
    back.resize(std::size_t(MultiByteToWideChar(CP_ACP, 0, InCodePage(w).c_str(), -1,
                                                back.data(), int(back.size())) - 1));
    if (back == w) return w;
  }
  return L"";
}
const std::wstring kOutside = L"\u0142\u05D0\u0E01";  // ł, א, ก: no code page has all three

LONG CreateRawW(HKEY root, const std::wstring& path) {
  HKEY key;
  LONG s = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (s == ERROR_SUCCESS) RegCloseKey(key);
  return s;
}

class RemoveCommand : public MainFormTest {
protected:
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < form->ComboBox1->Items().Count(); ++i)
      items.push_back(form->ComboBox1->Items().Get(i));
    return items;
  }
  void Pick(const std::string& item) {
    const auto items = Items();
    const auto at = std::find(items.begin(), items.end(), item);
    ASSERT_NE(at, items.end()) << item;
    form->ComboBox1->SetItemIndex(int(at - items.begin()));
  }
  void PressDelete() {
    SetFocus(form->ComboBox1->Handle());
    SendMessageA(form->ComboBox1->Handle(), WM_KEYDOWN, VK_DELETE, 0x01530001);
  }
  // A command with a value and a subkey below it.
  void MakeCommand(const std::string& key) {
    ASSERT_EQ(SetRaw(scratch.root(), ItemPath(key), "", REG_SZ, "C:\\x.exe", 9), ERROR_SUCCESS);
    ASSERT_EQ(SetRaw(scratch.root(), ItemPath(key + "\\sub"), "v", REG_SZ, "y", 2), ERROR_SUCCESS);
  }

  // Answers the question with the command id; reports "caption|text|default button id".
  static DialogWatcher::Action Answer(int id) {
    return [id](HWND box) {
      std::string def = "none";
      for (int button : {IDYES, IDNO})
        if (HWND b = GetDlgItem(box, button);
            b && (GetWindowLongA(b, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
          def = button == IDYES ? "Yes" : "No";
      std::string seen = TextOf(box) + "|" + TextOf(GetDlgItem(box, 0xFFFF)) + "|" + def;
      PostMessageA(box, WM_COMMAND, id, 0);
      return seen;
    };
  }
  static std::string Title() {
    char name[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, name, MAX_PATH);
    std::string t = name;
    t = t.substr(t.find_last_of('\\') + 1);
    t = t.substr(0, t.find('.'));
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = char(tolower((unsigned char)t[i]));
    return t;
  }

  ErrorCapture errors;
};

}  // namespace

TEST_F(RemoveCommand, OnlyYesRemovesAndTheBoxesKeepTheirTexts) {
  struct Case {
    const char* answer;
    int id;
    bool removed;
  } cases[] = {{"Yes", IDYES, true}, {"No", IDNO, false}, {"Escape or closing", IDCANCEL, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    MakeCommand("tool.EXE");
    MakeCommand("other.EXE");
    Open();
    Pick("tool.EXE");
    form->Edit3->SetText("typed name");
    form->Edit1->SetText("typed path");
    {
      DialogWatcher watcher(Answer(c.id));
      PressDelete();
      EXPECT_EQ(watcher.Seen(),
                std::vector<std::string>{Title() + "|Remove the command tool.EXE?|No"});
    }
    EXPECT_EQ(KeyExists(scratch.root(), ItemPath("tool.EXE")), !c.removed);
    EXPECT_TRUE(KeyExists(scratch.root(), ItemPath("other.EXE\\sub")));
    if (c.removed) {
      EXPECT_EQ(Items(), std::vector<std::string>{"other.EXE"});
      EXPECT_EQ(form->ComboBox1->ItemIndex(), -1);
    } else {
      EXPECT_EQ(form->ComboBox1->Text(), "tool.EXE");
    }
    EXPECT_EQ(form->Edit3->Text(), "typed name");
    EXPECT_EQ(form->Edit1->Text(), "typed path");
    EXPECT_TRUE(errors.Messages().empty());
    form.reset();
    RegDeleteTreeA(scratch.root(), ListPath().c_str());
  }
}

TEST_F(RemoveCommand, DeleteAsksOnlyWithACommandPickedAndNoModifier) {
  MakeCommand("tool.EXE");
  Open();
  DialogWatcher watcher(Answer(IDYES));
  PressDelete();  // nothing picked
  Pick("tool.EXE");
  for (WORD modifier : {VK_SHIFT, VK_CONTROL}) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[modifier] = 0x80;
    SetKeyboardState(keys);
    PressDelete();
    keys[modifier] = 0;
    SetKeyboardState(keys);
  }
  Pump();
  EXPECT_TRUE(watcher.Seen().empty());
  EXPECT_TRUE(KeyExists(scratch.root(), ItemPath("tool.EXE")));
}

TEST_F(RemoveCommand, ARefusalShowsTheStoresErrorAndChangesNothing) {
  const std::wstring letter = LetterInCodePage();
  for (const std::string& key : {std::string("ro.EXE"), InCodePage(L"r" + letter + L".EXE")}) {
    SCOPED_TRACE(key);
    MakeCommand(key);
    ASSERT_EQ(scratch.Lock(ItemPath(key + "\\sub"), "D:(D;;KA;;;WD)"), ERROR_SUCCESS);
    Open();
    CreateRaw(scratch.root(), ItemPath("later.EXE"));  // a refresh would show it
    Pick(key);
    errors.Messages().clear();
    {
      DialogWatcher watcher(Answer(IDYES));
      PressDelete();
      EXPECT_EQ(watcher.Seen().size(), 1u);
    }
    // The name as the window shows it, not as the store's UTF-8 spells it.
    EXPECT_EQ(errors.Messages(), std::vector<std::string>{"Failed to remove the command '" + key + "'"});
    EXPECT_TRUE(KeyExists(scratch.root(), ItemPath(key)));
    EXPECT_EQ(QueryRaw(scratch.root(), ItemPath(key)).data, std::string("C:\\x.exe", 9));
    EXPECT_EQ(form->ComboBox1->Text(), key) << "the list was refreshed";
    form.reset();
    scratch.Lock(ItemPath(key + "\\sub"), "D:(A;;KA;;;WD)");
    RegDeleteTreeA(scratch.root(), ListPath().c_str());
  }
}

// A name the code page cannot spell is listed in another spelling, which names no key.
TEST_F(RemoveCommand, ANameOutsideTheCodePageIsNotRemovedAndSaysWhy) {
  const std::wstring real = L"t" + kOutside + L".EXE";
  ASSERT_EQ(CreateRawW(scratch.root(), ItemPathW(real)), ERROR_SUCCESS);
  Open();
  ASSERT_EQ(Items().size(), 1u);
  const std::string listed = Items()[0];
  form->ComboBox1->SetItemIndex(0);
  {
    DialogWatcher watcher(Answer(IDYES));
    PressDelete();
    EXPECT_EQ(watcher.Seen().size(), 1u);
  }
  EXPECT_EQ(errors.Messages(),
            std::vector<std::string>{
                "The command's name has characters outside this window's code page, so this "
                "window cannot remove it. telmora-cli keeps such names exactly."});
  EXPECT_TRUE(KeyExists(scratch.root(), ItemPathW(real)));
  EXPECT_EQ(Items(), std::vector<std::string>{listed});
}

TEST_F(RemoveCommand, ACommandRemovedMeanwhileJustLeavesTheList) {
  MakeCommand("gone.EXE");
  Open();
  Pick("gone.EXE");
  RegDeleteTreeA(scratch.root(), ItemPath("gone.EXE").c_str());
  {
    DialogWatcher watcher(Answer(IDYES));
    PressDelete();
    EXPECT_EQ(watcher.Seen().size(), 1u);
  }
  EXPECT_TRUE(Items().empty());
  EXPECT_TRUE(errors.Messages().empty());
}

namespace {

// What the popup menu shows, then Down and Enter to choose its first item, or Escape.
DialogWatcher::Action ReadMenuAndChoose(RECT* where, bool choose) {
  return [where, choose](HWND menuWindow) {
    HMENU menu = reinterpret_cast<HMENU>(SendMessageA(menuWindow, MN_GETHMENU, 0, 0));
    std::string seen = std::to_string(GetMenuItemCount(menu)) + " item(s)";
    wchar_t text[64] = {};
    GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
    seen += std::wstring(text) == L"&Remove command\u2026" ? " Remove-command-ellipsis" : " other text";
    seen += (GetMenuState(menu, 0, MF_BYPOSITION) & MF_GRAYED) ? " greyed" : " enabled";
    GetWindowRect(menuWindow, where);
    if (choose) {
      PostMessageA(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
      PostMessageA(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
    } else {
      PostMessageA(menuWindow, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    return seen;
  };
}

}  // namespace

TEST_F(RemoveCommand, TheListsMenuHasOneItemThatAsksForThePickedCommand) {
  MakeCommand("tool.EXE");
  Open();
  RECT list;
  GetWindowRect(form->ComboBox1->Handle(), &list);
  struct Case {
    const char* name;
    bool picked;
    LPARAM at;
    POINT expected;
  } cases[] = {{"keyboard, nothing picked", false, LPARAM(-1), {list.left, list.bottom}},
               {"keyboard", true, LPARAM(-1), {list.left, list.bottom}},
               {"mouse", true, MAKELPARAM(list.left + 30, list.top + 5), {list.left + 30, list.top + 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->ComboBox1->SetItemIndex(-1);
    if (c.picked) Pick("tool.EXE");
    RECT where{};
    DialogWatcher menuWatcher(ReadMenuAndChoose(&where, c.picked), "#32768");
    DialogWatcher question(Answer(IDNO));
    SendMessageA(form->ComboBox1->Handle(), WM_CONTEXTMENU,
                 reinterpret_cast<WPARAM>(form->ComboBox1->Handle()), c.at);
    Pump();
    EXPECT_EQ(menuWatcher.Seen(),
              std::vector<std::string>{std::string("1 item(s) Remove-command-ellipsis") +
                                       (c.picked ? " enabled" : " greyed")});
    EXPECT_EQ(where.left, c.expected.x);
    EXPECT_EQ(where.top, c.expected.y);
    EXPECT_EQ(question.Seen().size(), c.picked ? 1u : 0u) << "the item asks only with a pick";
  }
  EXPECT_TRUE(KeyExists(scratch.root(), ItemPath("tool.EXE")));
  EXPECT_TRUE(errors.Messages().empty());
}
