// Removing a command from the real window: the Delete key and the list's context menu ask,
// and only Yes removes. What is left is checked in the registry directly.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "window_fixture.h"

namespace e2e {
namespace {

class RemoveE2E : public WindowE2E {
protected:
  // A command with more than a default value: its "Path" value and subkeys of its own.
  void MakeCommand(const std::string& key) {
    Own(key);
    ASSERT_EQ(SetValue(key, "", REG_SZ, Sz("C:\\e2e\\" + key)), ERROR_SUCCESS);
    ASSERT_EQ(SetValue(key, "Path", REG_SZ, Sz("C:\\e2e")), ERROR_SUCCESS);
    ASSERT_EQ(SetValue(key + "\\sub", "x", REG_SZ, Sz("y")), ERROR_SUCCESS);
    ASSERT_EQ(SetValue(key + "\\sub\\deeper", "", REG_DWORD, std::string("\x07\0\0\0", 4)),
              ERROR_SUCCESS);
  }

  // Picks the command with the keys; the list has the focus afterwards.
  void Pick(Telmora& app, const std::string& key) {
    const int index = IndexOf(app.Items(), key);
    ASSERT_GE(index, 0) << Listing(app.Items());
    ASSERT_TRUE(app.PickWithKeys(index));
    ASSERT_TRUE(WaitUntil([&] { return app.Command() == key; })) << app.Command();
  }

  // Expects the question about the command: the system's Yes/No box over the window, with
  // the application's title, No the default and focused.
  void ExpectQuestion(Telmora& app, const std::string& key, Dialog* d) {
    ASSERT_TRUE(WaitDialog(app.Pid(), d)) << "no question";
    EXPECT_EQ(d->text, "Remove the command " + key + "?");
    EXPECT_EQ(d->caption, Title());
    EXPECT_EQ(GetWindow(d->window, GW_OWNER), app.Form()) << "the window owns the question";
    std::vector<std::string> buttons;
    for (HWND h : Descendants(d->window))
      if (ClassOf(h) == "Button" && IsWindowVisible(h)) buttons.push_back(TextOf(h));
    EXPECT_EQ(buttons, (std::vector<std::string>{"&Yes", "&No"}));
    const HWND no = GetDlgItem(d->window, IDNO);
    EXPECT_EQ(GetWindowLongA(no, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON) << "No is the default";
    EXPECT_EQ(FocusOf(d->window), no) << "No has the focus";
  }

  // Answers the question by clicking one of its buttons and waits until it is gone.
  static void Answer(const Dialog& d, int id) {
    Click(GetDlgItem(d.window, id));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(d.window); })) << "the question stays open";
  }

  // The list's popup menu, once it shows.
  static HWND WaitMenu(Telmora& app) {
    HWND menu = nullptr;
    WaitUntil([&] {
      const auto menus = MenusOf(app.Pid());
      menu = menus.size() == 1 ? menus[0] : nullptr;
      return menu != nullptr;
    });
    return menu;
  }
};

TEST_F(RemoveE2E, DeleteAndYesRemovesTheCommandWithItsSubkeysAndKeepsTheBoxes) {
  MakeCommand("e2e-rm.EXE");
  MakeCommand("e2e-rm-other.EXE");
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  const std::string other = DumpTree(HKEY_LOCAL_MACHINE, CommandKey("e2e-rm-other.EXE"));
  Pick(app, "e2e-rm.EXE");
  const int picked = app.Picked();
  // Boxes edited after the pick keep what was typed.
  ASSERT_TRUE(app.SetBox(app.PathBox(), "C:\\e2e\\typed.exe"));
  ASSERT_TRUE(app.FocusList());
  ASSERT_EQ(app.Picked(), picked);

  Tap(VK_DELETE);
  Dialog d;
  ExpectQuestion(app, "e2e-rm.EXE", &d);
  EXPECT_TRUE(CommandExists("e2e-rm.EXE")) << "removed before the answer";
  Answer(d, IDYES);

  EXPECT_TRUE(WaitUntil([&] { return !CommandExists("e2e-rm.EXE"); })) << "the key is still there";
  EXPECT_FALSE(CommandExists("e2e-rm.EXE\\sub"));
  EXPECT_EQ(DumpTree(HKEY_LOCAL_MACHINE, CommandKey("e2e-rm-other.EXE")), other);
  EXPECT_TRUE(app.NoDialog()) << "a dialog followed the removal";
  const auto items = app.Items();
  EXPECT_FALSE(Contains(items, "e2e-rm.EXE")) << "the list was not refreshed: " << Listing(items);
  EXPECT_TRUE(Contains(items, "e2e-rm-other.EXE")) << Listing(items);
  EXPECT_EQ(app.Picked(), CB_ERR);
  EXPECT_EQ(app.ListText(), "");
  EXPECT_EQ(app.Command(), "e2e-rm.EXE");
  EXPECT_EQ(app.Path(), "C:\\e2e\\typed.exe");

  // The boxes as they stand define it again at once.
  ExpectMessage(app, "ok");
  EXPECT_EQ(DefaultValue("e2e-rm.EXE").data, Sz("C:\\e2e\\typed.exe"));
}

TEST_F(RemoveE2E, WithoutYesTheQuestionRemovesNothing) {
  enum class How { No, Enter, Escape, AltF4, WmClose };
  struct Case {
    const char* name;
    How how;
  } cases[] = {{"No clicked", How::No},
               {"Enter", How::Enter},
               {"Escape", How::Escape},
               {"Alt+F4", How::AltF4},
               {"WM_CLOSE (the close button's command)", How::WmClose}};
  MakeCommand("e2e-keep.EXE");
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  const std::string before = DumpTree(HKEY_LOCAL_MACHINE, kAppPaths);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pick(app, "e2e-keep.EXE");
    const int picked = app.Picked();
    Tap(VK_DELETE);
    Dialog d;
    ExpectQuestion(app, "e2e-keep.EXE", &d);
    switch (c.how) {
      case How::No:
        Answer(d, IDNO);
        break;
      case How::Enter:
        Tap(VK_RETURN);
        break;
      case How::Escape:
        Tap(VK_ESCAPE);
        break;
      case How::AltF4:
        Chord(VK_MENU, VK_F4);
        break;
      case How::WmClose:
        PostMessageA(d.window, WM_CLOSE, 0, 0);
        break;
    }
    // A Yes/No box may ignore Escape and closing, as the system's does; either way nothing
    // may be removed, and once it is answered with No nothing is.
    WaitUntil([&] { return !IsWindow(d.window); }, 1500);
    const bool stillOpen = IsWindow(d.window);
    std::printf("[ info ] %s %s the question\n", c.name, stillOpen ? "leaves open" : "closes");
    EXPECT_TRUE(CommandExists("e2e-keep.EXE"));
    if (stillOpen) Answer(d, IDNO);
    EXPECT_TRUE(app.NoDialog());
    EXPECT_EQ(DumpTree(HKEY_LOCAL_MACHINE, kAppPaths), before) << "something was removed";
    EXPECT_EQ(app.Picked(), picked) << "the list was refreshed";
    EXPECT_EQ(app.Command(), "e2e-keep.EXE");
    EXPECT_EQ(app.Path(), "C:\\e2e\\e2e-keep.EXE");
  }
  EXPECT_TRUE(app.Answers());
}

// Delete while the list is open closes it first and asks about the command it leaves picked,
// the one the boxes show.
TEST_F(RemoveE2E, DeleteInTheOpenedListAsksAboutThePickedCommand) {
  MakeCommand("e2e-open-a.EXE");
  MakeCommand("e2e-open-b.EXE");
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  Pick(app, "e2e-open-a.EXE");
  Click(app.List());
  ASSERT_TRUE(WaitUntil([&] { return SendMessageA(app.List(), CB_GETDROPPEDSTATE, 0, 0) != 0; }));
  Tap(VK_DOWN);
  ASSERT_TRUE(WaitUntil([&] { return app.Command() == "e2e-open-b.EXE"; })) << app.Command();
  Tap(VK_DELETE);
  Dialog d;
  ExpectQuestion(app, "e2e-open-b.EXE", &d);
  EXPECT_EQ(SendMessageA(app.List(), CB_GETDROPPEDSTATE, 0, 0), 0) << "the list stays open";
  EXPECT_EQ(app.ListText(), "e2e-open-b.EXE");
  EXPECT_EQ(app.Command(), "e2e-open-b.EXE");
  Answer(d, IDYES);
  EXPECT_TRUE(WaitUntil([&] { return !CommandExists("e2e-open-b.EXE"); }));
  EXPECT_TRUE(CommandExists("e2e-open-a.EXE"));
}

TEST_F(RemoveE2E, TheListsContextMenuAsksByMouseAndByKeyboard) {
  enum class How { RightClick, ShiftF10, MenuKey };
  struct Case {
    const char* name;
    How how;
    const char* key;
  } cases[] = {{"right click", How::RightClick, "e2e-ctx-mouse.EXE"},
               {"Shift+F10", How::ShiftF10, "e2e-ctx-shift.EXE"},
               {"menu key", How::MenuKey, "e2e-ctx-apps.EXE"}};
  for (const auto& c : cases) MakeCommand(c.key);
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = DumpTree(HKEY_LOCAL_MACHINE, kAppPaths);
    Pick(app, c.key);
    const RECT list = ScreenRect(app.List());
    POINT clicked{(list.left + list.right) / 2, (list.top + list.bottom) / 2};
    switch (c.how) {
      case How::RightClick:
        ClickAt(clicked, true);
        break;
      case How::ShiftF10:
        Chord(VK_SHIFT, VK_F10);
        break;
      case How::MenuKey:
        Tap(VK_APPS);
        break;
    }
    HWND menu = WaitMenu(app);
    ASSERT_NE(menu, nullptr) << "no menu";
    const RECT at = ScreenRect(menu);
    if (c.how == How::RightClick) {  // where the pointer is
      EXPECT_EQ(at.left, clicked.x);
      EXPECT_EQ(at.top, clicked.y);
    } else {  // at the list, below its left edge
      EXPECT_EQ(at.left, list.left);
      EXPECT_EQ(at.top, list.bottom);
    }
    EXPECT_EQ(DumpTree(HKEY_LOCAL_MACHINE, kAppPaths), before) << "the menu alone removed it";
    // Its one item: clicked, or chosen with the arrow key and Enter, or by its access key.
    if (c.how == How::RightClick) Click(menu);
    else if (c.how == How::ShiftF10) Tap(VK_DOWN), Tap(VK_RETURN);
    else Tap('R');
    Dialog d;
    ExpectQuestion(app, c.key, &d);
    EXPECT_TRUE(MenusOf(app.Pid()).empty()) << "the menu stays up over the question";
    if (c.how == How::RightClick) {
      Answer(d, IDYES);
    } else {
      Tap('Y');
      ASSERT_TRUE(WaitUntil([&] { return !IsWindow(d.window); })) << "Y leaves the question open";
    }
    EXPECT_TRUE(WaitUntil([&] { return !CommandExists(c.key); })) << "not removed";
    EXPECT_TRUE(app.NoDialog());
    EXPECT_FALSE(Contains(app.Items(), c.key)) << Listing(app.Items());
    EXPECT_EQ(app.Picked(), CB_ERR);
  }
  for (const auto& c : cases) EXPECT_FALSE(CommandExists(c.key)) << c.key;
}

TEST_F(RemoveE2E, TheMenuWithNothingPickedAsksNothing) {
  MakeCommand("e2e-unpicked.EXE");
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  const std::string before = DumpTree(HKEY_LOCAL_MACHINE, kAppPaths);
  ASSERT_TRUE(app.FocusList());
  ASSERT_EQ(app.Picked(), CB_ERR);
  Tap(VK_DELETE);
  EXPECT_TRUE(app.NoDialog()) << "Delete asked with nothing picked";
  Chord(VK_SHIFT, VK_F10);
  HWND menu = WaitMenu(app);
  ASSERT_NE(menu, nullptr) << "no menu";
  Tap('R');  // the item is greyed: its access key does nothing
  Tap(VK_DOWN);
  Tap(VK_RETURN);
  WaitUntil([&] { return !IsWindow(menu) || !IsWindowVisible(menu); }, 1000);
  if (IsWindow(menu) && IsWindowVisible(menu)) Tap(VK_ESCAPE);
  ASSERT_TRUE(WaitUntil([&] { return MenusOf(app.Pid()).empty(); }));
  EXPECT_TRUE(app.NoDialog()) << "the greyed item asked";
  EXPECT_EQ(DumpTree(HKEY_LOCAL_MACHINE, kAppPaths), before);
  EXPECT_TRUE(app.Answers());
}

// Wine checks no DELETE right, so the locked keys here deny everyone everything; that also
// keeps their own subkeys from being listed.
TEST_F(RemoveE2E, ARefusedRemovalShowsTheStoresErrorAndRemovesNothing) {
  struct Case {
    const char* key;
    const char* locked;  // below App Paths
  } cases[] = {{"e2e-locked.EXE", "e2e-locked.EXE"},                  // the command's own key
               {"e2e-lockedsub.EXE", "e2e-lockedsub.EXE\\sub\\deeper"},  // a key deep below
               // beyond ASCII in the ANSI code page (1252): the box spells it as the list does
               {"e2e-locked\xE9.EXE", "e2e-locked\xE9.EXE\\sub"}};
  for (const auto& c : cases) {
    MakeCommand(c.key);
    // Enumerated after "sub": a removal that deleted as it went would take this one first.
    ASSERT_EQ(CreateCommand(std::string(c.key) + "\\0"), ERROR_SUCCESS);
    ASSERT_EQ(SetDacl(c.locked, "D:(D;;KA;;;WD)"), ERROR_SUCCESS);
  }
  Own("e2e-late.EXE");
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  ASSERT_EQ(CreateCommand("e2e-late.EXE"), ERROR_SUCCESS);  // a refresh would show it
  const std::string before = DumpTree(HKEY_LOCAL_MACHINE, kAppPaths);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locked);
    const int index = IndexOf(app.Items(), c.key);
    ASSERT_GE(index, 0) << Listing(app.Items());
    ASSERT_TRUE(app.PickWithKeys(index));
    ASSERT_TRUE(WaitUntil([&] { return app.Command() == c.key; })) << app.Command();
    ASSERT_TRUE(app.SetBox(app.PathBox(), "C:\\e2e\\kept.exe"));
    ASSERT_TRUE(app.FocusList());
    Tap(VK_DELETE);
    Dialog d;
    ExpectQuestion(app, c.key, &d);
    Answer(d, IDYES);
    ExpectErrorBox(app, ("Failed to remove the command '" + std::string(c.key) + "'").c_str());
    EXPECT_EQ(DumpTree(HKEY_LOCAL_MACHINE, kAppPaths), before) << "something was removed";
    EXPECT_EQ(app.Picked(), index) << "the list was refreshed";
    EXPECT_FALSE(Contains(app.Items(), "e2e-late.EXE")) << "the list was refreshed";
    EXPECT_EQ(app.Command(), c.key);
    EXPECT_EQ(app.Path(), "C:\\e2e\\kept.exe");
  }
  EXPECT_TRUE(app.Answers());
}

}  // namespace
}  // namespace e2e
