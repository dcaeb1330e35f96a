// The real telmora.exe, driven through its window with real mouse and keyboard input; what it
// wrote is checked in the registry directly.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver.h"
#include "tests/support/host.h"
#include "raw_registry.h"
#include "telmora_window.h"

#include "window_fixture.h"

namespace e2e {
namespace {

// Each case leaves at least one box empty and closes the message a different way; the boxes must
// keep what was typed and the App Paths tree must match the dump taken before the first case.
TEST_F(WindowE2E, OkWithAnEmptyBoxShowsInsufficientDataOnceAndWritesNothing) {
  struct Case {
    const char* command;
    const char* path;
    Dismiss how;
  } cases[] = {{"", "", Dismiss::Enter},
               {"e2e-nopath", "", Dismiss::Escape},
               {"", "C:\\e2e\\nocommand.exe", Dismiss::Click}};
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  const std::string before = DumpTree(HKEY_LOCAL_MACHINE, kAppPaths);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("command \"") + c.command + "\", path \"" + c.path + "\"");
    // SetBox with an empty string clears the box, so each case starts from exactly the texts it
    // names.
    ASSERT_TRUE(app.SetBox(app.CommandBox(), c.command));
    ASSERT_TRUE(app.SetBox(app.PathBox(), c.path));
    ExpectMessage(app, kInsufficient, c.how);
    EXPECT_EQ(app.Command(), c.command);
    EXPECT_EQ(app.Path(), c.path);
    EXPECT_EQ(DumpTree(HKEY_LOCAL_MACHINE, kAppPaths), before);
  }
  EXPECT_TRUE(app.Answers());
}

TEST_F(WindowE2E, DefiningNotepadWritesTheKeyConfirmsAndRefreshesTheList) {
  Own("notepad.EXE");
  Own("e2e-late.EXE");
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  // Absent before OK, so finding it afterwards shows the window added it.
  ASSERT_FALSE(Contains(app.Items(), "notepad.EXE"));
  // Added behind the window's back: only a refresh can show it.
  ASSERT_EQ(CreateCommand("e2e-late.EXE"), ERROR_SUCCESS);

  // Only the bare name is typed; the key checked below is notepad.EXE, with the extension the
  // window adds.
  ASSERT_TRUE(app.SetBox(app.CommandBox(), "notepad"));
  ASSERT_TRUE(app.SetBox(app.PathBox(), "C:\\Windows\\notepad.exe"));
  ExpectMessage(app, "ok");

  // Read through the raw helpers in this process's own view, apart from the window.
  Value v = DefaultValue("notepad.EXE");
  ASSERT_EQ(v.status, ERROR_SUCCESS);
  EXPECT_EQ(v.type, DWORD(REG_SZ));
  EXPECT_EQ(v.data, Sz("C:\\Windows\\notepad.exe"));
  EXPECT_FALSE(CommandExists("notepad")) << "the name must get its extension";

  const auto items = app.Items();
  EXPECT_TRUE(Contains(items, "notepad.EXE")) << Listing(items);
  EXPECT_TRUE(Contains(items, "e2e-late.EXE")) << "the list was not refreshed: " << Listing(items);
  // After the refresh nothing is picked and the list's own text is empty, yet both boxes keep what
  // was typed.
  EXPECT_EQ(app.Picked(), CB_ERR);
  EXPECT_EQ(app.ListText(), "");
  EXPECT_EQ(app.Command(), "notepad");
  EXPECT_EQ(app.Path(), "C:\\Windows\\notepad.exe");
}

TEST_F(WindowE2E, PickingACommandLoadsItAndOkRewritesTheSameKey) {
  Own("notepad.EXE");
  ASSERT_EQ(SetValue("notepad.EXE", "", REG_SZ, Sz("C:\\Windows\\notepad.exe")), ERROR_SUCCESS);
  // A second named value, so that rewriting the default can be seen to leave the others alone.
  ASSERT_EQ(SetValue("notepad.EXE", "Path", REG_SZ, Sz("C:\\Windows")), ERROR_SUCCESS);
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  const int index = IndexOf(app.Items(), "notepad.EXE");
  ASSERT_GE(index, 0) << Listing(app.Items());

  // Text in the Command box that the pick must replace.
  ASSERT_TRUE(app.SetBox(app.CommandBox(), "typed"));
  // A mouse pick loads the key's name into the Command box and its default value into the Path
  // box.
  ASSERT_TRUE(app.PickWithMouse(index));
  EXPECT_TRUE(WaitUntil([&] { return app.Path() == "C:\\Windows\\notepad.exe"; })) << app.Path();
  EXPECT_EQ(app.Command(), "notepad.EXE");
  EXPECT_EQ(app.ListText(), "notepad.EXE");

  // Unchanged texts: the same key gets the same value again, nothing else appears.
  const std::string before = DumpTree(HKEY_LOCAL_MACHINE, kAppPaths);
  ExpectMessage(app, "ok");
  EXPECT_EQ(DumpTree(HKEY_LOCAL_MACHINE, kAppPaths), before);

  // A new path replaces the default value of that key and leaves its other values.
  ASSERT_TRUE(app.SetBox(app.PathBox(), "C:\\Tools\\notepad.exe"));
  ExpectMessage(app, "ok");
  EXPECT_EQ(DefaultValue("notepad.EXE").data, Sz("C:\\Tools\\notepad.exe"));
  EXPECT_EQ(NamedValue("notepad.EXE", "Path").data, Sz("C:\\Windows"));
  // The loaded name already ends in .EXE, so no second extension is added.
  EXPECT_FALSE(CommandExists("notepad.EXE.EXE"));
}

TEST_F(WindowE2E, AnUnreadableAppPathsKeyGivesAnEmptyListAndNoMessage) {
  // A command of its own to hide: a fresh prefix's App Paths may have none in this view.
  Own("e2e-hidden.EXE");
  ASSERT_EQ(CreateCommand("e2e-hidden.EXE"), ERROR_SUCCESS);
  // App Paths must list at least one subkey now, so an empty list later comes from the DACL and
  // not from an empty key.
  ASSERT_FALSE(SubkeyNames().empty());
  // The guard's destructor writes the old DACL back on any return, including one forced by a
  // failed ASSERT.
  AppPathsDaclGuard guard;
  ASSERT_TRUE(guard.Saved());
  // Everyone may read and change the rights, nothing else: the key cannot be read.
  ASSERT_EQ(guard.Set("D:(A;;RCWD;;;WD)"), ERROR_SUCCESS);
  // SubkeyNames reads as this process, so an empty result shows listing is refused before the
  // window starts.
  ASSERT_TRUE(SubkeyNames().empty()) << "the key is still readable";
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  // The unreadable key must be met silently, with no message box.
  EXPECT_TRUE(app.NoDialog());
  EXPECT_TRUE(app.Items().empty()) << Listing(app.Items());
  EXPECT_TRUE(app.Answers());
}

TEST_F(WindowE2E, PickingACommandWithoutPathEmptiesThePathBox) {
  struct Case {
    const char* key;
    bool hasValue;
  } cases[] = {{"e2e-nodefault.EXE", false}, {"e2e-emptydefault.EXE", true}};
  for (const auto& c : cases) {
    Own(c.key);
    // CreateCommand makes a key with no values; SetValue makes one whose default is an empty
    // REG_SZ.
    ASSERT_EQ(c.hasValue ? SetValue(c.key, "", REG_SZ, Sz("")) : CreateCommand(c.key),
              ERROR_SUCCESS);
  }
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // A non-empty path first, so that the pick emptying it can be seen.
    ASSERT_TRUE(app.SetBox(app.PathBox(), "C:\\previous.exe"));
    const int index = IndexOf(app.Items(), c.key);
    ASSERT_GE(index, 0) << Listing(app.Items());
    ASSERT_TRUE(app.PickWithKeys(index));
    EXPECT_TRUE(WaitUntil([&] { return app.Path().empty(); })) << app.Path();
    EXPECT_EQ(app.Command(), c.key);
  }
}

TEST_F(WindowE2E, BackspaceInTheListReloadsThePickedCommand) {
  Own("notepad.EXE");
  ASSERT_EQ(SetValue("notepad.EXE", "", REG_SZ, Sz("C:\\Windows\\notepad.exe")), ERROR_SUCCESS);
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  const std::string before = DumpTree(HKEY_LOCAL_MACHINE, kAppPaths);

  // Nothing picked yet: the list's text is empty, so both boxes empty.
  ASSERT_TRUE(app.SetBox(app.CommandBox(), "edited"));
  ASSERT_TRUE(app.SetBox(app.PathBox(), "C:\\edited.exe"));
  // FocusList clicks the list open and shut, so Backspace reaches the combo box and not an edit
  // box.
  ASSERT_TRUE(app.FocusList());
  Tap(VK_BACK);
  EXPECT_TRUE(WaitUntil([&] { return app.Command().empty() && app.Path().empty(); }))
      << "\"" << app.Command() << "\", \"" << app.Path() << "\"";
  EXPECT_EQ(DumpTree(HKEY_LOCAL_MACHINE, kAppPaths), before);

  const int index = IndexOf(app.Items(), "notepad.EXE");
  ASSERT_GE(index, 0);
  // With notepad.EXE picked, Backspace must restore its stored name and path over the edits typed
  // after the pick.
  ASSERT_TRUE(app.PickWithKeys(index));
  ASSERT_TRUE(WaitUntil([&] { return app.Path() == "C:\\Windows\\notepad.exe"; }));
  ASSERT_TRUE(app.SetBox(app.CommandBox(), "edited"));
  ASSERT_TRUE(app.SetBox(app.PathBox(), "C:\\edited.exe"));
  ASSERT_TRUE(app.FocusList());
  Tap(VK_BACK);
  EXPECT_TRUE(WaitUntil([&] {
    return app.Command() == "notepad.EXE" && app.Path() == "C:\\Windows\\notepad.exe";
  })) << "\"" << app.Command() << "\", \"" << app.Path() << "\"";
  // Backspace reloads without changing the pick.
  EXPECT_EQ(app.Picked(), index);
  EXPECT_TRUE(app.NoDialog());
}

TEST_F(WindowE2E, TypedLettersAddUpToAPrefixThatPicksAndLoadsTheCommand) {
  // Two keys share the prefix "jq" and one starts with "q", so a prefix split in two would land on
  // qj.EXE instead of jqb.EXE.
  const char* keys[] = {"jqa.EXE", "jqb.EXE", "qj.EXE"};
  for (const char* k : keys) {
    Own(k);
    ASSERT_EQ(SetValue(k, "", REG_SZ, Sz(std::string("C:\\e2e\\") + k)), ERROR_SUCCESS);
  }
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  for (const auto& item : app.Items()) {
    // The three keys themselves may start with j or q; any other item that did would make the
    // prefix ambiguous.
    if (Contains({keys, keys + 3}, item)) continue;
    ASSERT_TRUE(item.empty() || (std::tolower(item[0]) != 'j' && std::tolower(item[0]) != 'q'))
        << "another command starts with j or q: " << item;
  }
  ASSERT_TRUE(app.FocusList());

  // The wiring of type-ahead to the list and its change handler; the rules themselves (the
  // pause, Backspace, case) are covered with an injected clock in autocomplete_test. One
  // burst in one SendInput batch, so that no pause of this thread can split the prefix:
  // "jQb" picks jqb.EXE only if the three letters add up.
  Type("jQb");
  // All three must agree: the list shows the pick and its change handler loaded both boxes.
  EXPECT_TRUE(WaitUntil([&] {
    return app.ListText() == "jqb.EXE" && app.Command() == "jqb.EXE" &&
           app.Path() == "C:\\e2e\\jqb.EXE";
  })) << "list \"" << app.ListText() << "\", command \"" << app.Command() << "\", path \""
      << app.Path() << "\"";
  EXPECT_TRUE(app.NoDialog());
}

TEST_F(WindowE2E, BrowsingPutsTheChosenFileIntoThePathBoxAndCancelChangesNothing) {
  const std::string dir = "C:\\telmora-e2e", file = dir + "\\play.bat";
  OwnFile(dir);
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << "cannot make " << dir;
  OwnFile(file);
  // CREATE_NEW fails on an existing file, so a file left behind earlier stops the test here.
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);

  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  const std::string before = DumpTree(HKEY_LOCAL_MACHINE, kAppPaths);
  ASSERT_TRUE(app.SetBox(app.CommandBox(), "keepme"));
  ASSERT_TRUE(app.SetBox(app.PathBox(), "C:\\before.exe"));

  // Confirm a file typed into the file-name box.
  Click(app.BrowseButton());
  Dialog d;
  ASSERT_TRUE(WaitDialog(app.Pid(), &d)) << "no open-file dialog";
  HWND name = SelectFileName(d.window);
  ASSERT_NE(name, nullptr) << "no file-name box to type into";
  // The full path is typed, so the result does not hang on the folder the dialog opens in.
  Type(file);
  ASSERT_TRUE(WaitUntil([&] { return TextOf(name) == file; })) << TextOf(name);
  Tap(VK_RETURN);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(d.window); })) << "the dialog stays open";
  EXPECT_TRUE(WaitUntil([&] { return app.Path() == file; })) << app.Path();
  EXPECT_EQ(app.Command(), "keepme");
  EXPECT_TRUE(app.NoDialog());

  // Cancel after typing another name: nothing changes.
  Click(app.BrowseButton());
  ASSERT_TRUE(WaitDialog(app.Pid(), &d)) << "no open-file dialog the second time";
  name = SelectFileName(d.window);
  ASSERT_NE(name, nullptr);
  const std::string prefilled = TextOf(name);  // the name last chosen, with or without folder
  // Only the last eight characters are compared; the size check keeps the start index from
  // underflowing on a shorter text.
  EXPECT_TRUE(prefilled.size() >= 8 && prefilled.compare(prefilled.size() - 8, 8, "play.bat") == 0)
      << "the dialog opens again with \"" << prefilled << "\"";
  Type("C:\\telmora-e2e\\other.bat");
  ASSERT_TRUE(WaitUntil([&] { return TextOf(name) == "C:\\telmora-e2e\\other.bat"; }));
  // Escape cancels; the Path box must still hold the file chosen in the first half.
  Tap(VK_ESCAPE);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(d.window); })) << "Escape leaves the dialog open";
  EXPECT_TRUE(app.NoDialog());
  EXPECT_EQ(app.Path(), file);
  EXPECT_EQ(app.Command(), "keepme");
  EXPECT_EQ(DumpTree(HKEY_LOCAL_MACHINE, kAppPaths), before);
  EXPECT_TRUE(app.Answers());
}

// The window is an ANSI program. A file whose path its code page cannot spell must not reach
// the Path box as some other path (a "?" or a look-alike letter in place of one); a path the
// code page can spell, accents included, arrives exactly.
TEST_F(WindowE2E, BrowsingAFileTheCodePageCannotSpellShowsAnErrorAndKeepsThePathBox) {
  struct Case {
    const wchar_t* folder;
  } cases[] = {{L"C:\\Za\u017C\u00F3\u0142\u0107"},  // Zażółć
               {L"C:\\Caf\u00E9"},                     // Café
               {L"C:\\telmora-plain"}};
  for (const auto& c : cases) {
    const std::wstring folder = c.folder, file = folder + L"\\x.exe";
    std::string exact;
    BOOL lossy = FALSE;
    exact.resize(file.size() * 2 + 1);
    // With -1 the count includes the terminator, hence the minus one. WC_NO_BEST_FIT_CHARS keeps a
    // letter from being swapped for a look-alike, so lossy is set whenever the code page cannot
    // spell the path, and exact is what the window should show otherwise.
    exact.resize(size_t(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, file.c_str(), -1,
                                            exact.data(), int(exact.size()), nullptr, &lossy) -
                        1));
    // Each case picks its branch from lossy, so which folder errors depends on the code page the
    // host runs with.
    SCOPED_TRACE(lossy ? "a path outside the code page" : "the path " + exact);
    OwnFile(folder);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    OwnFile(file);
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    Telmora& app = Start();
    ASSERT_TRUE(app.Ready());
    const std::string before = DumpTree(HKEY_LOCAL_MACHINE, kAppPaths);
    ASSERT_TRUE(app.SetBox(app.CommandBox(), "keepme"));
    ASSERT_TRUE(app.SetBox(app.PathBox(), "C:\\before.exe"));
    Click(app.BrowseButton());
    Dialog d;
    ASSERT_TRUE(WaitDialog(app.Pid(), &d)) << "no open-file dialog";
    HWND name = SelectFileName(d.window);
    ASSERT_NE(name, nullptr) << "no file-name box to type into";
    // The whole path, typed as its characters: the dialog opens in the folder last visited.
    TypeUnicode(file);
    // Read back as UTF-16, so characters outside the code page are compared as typed.
    ASSERT_TRUE(WaitUntil([&] { return WideTextOf(name) == file; }));
    Tap(VK_RETURN);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(d.window); })) << "the dialog stays open";
    // A path the code page cannot spell must bring the error box and leave the Path box as it was.
    if (lossy) {
      ExpectErrorBox(app, kPathOutsideCodePage);
      EXPECT_EQ(app.Path(), "C:\\before.exe");
    } else {
      EXPECT_TRUE(WaitUntil([&] { return app.Path() == exact; })) << app.Path();
      EXPECT_TRUE(app.NoDialog());
    }
    EXPECT_EQ(app.Command(), "keepme");
    EXPECT_EQ(DumpTree(HKEY_LOCAL_MACHINE, kAppPaths), before);
    EXPECT_TRUE(app.Answers());
    // Lets go of this case's window before the next case starts its own.
    app_.reset();
  }
}

TEST_F(WindowE2E, CommandNamesGetTheExtensionRuleAndKeepTheirSpaces) {
  struct Case {
    const char* command;
    const char* key;
  } cases[] = {{" ", " .EXE"}, {"e2e-run.bat", "e2e-run.bat"}, {"e2e-my.html", "e2e-my.html.EXE"}};
  for (const auto& c : cases) Own(c.key);
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("command \"") + c.command + "\"");
    const std::string path = std::string("C:\\e2e\\") + c.key + ".target";
    ASSERT_TRUE(app.SetBox(app.CommandBox(), c.command));
    ASSERT_TRUE(app.SetBox(app.PathBox(), path));
    ExpectMessage(app, "ok");
    Value v = DefaultValue(c.key);
    ASSERT_EQ(v.status, ERROR_SUCCESS) << "no key \"" << c.key << "\"";
    EXPECT_EQ(v.type, DWORD(REG_SZ));
    EXPECT_EQ(v.data, Sz(path));
    // The refreshed list must hold the key under its final name.
    EXPECT_TRUE(Contains(app.Items(), c.key)) << Listing(app.Items());
  }
}

TEST_F(WindowE2E, ADeniedWriteShowsTheErrorBoxAndKeepsEverything) {
  Own("e2e-locked.EXE");
  Own("e2e-late.EXE");
  ASSERT_EQ(SetValue("e2e-locked.EXE", "", REG_SZ, Sz("C:\\old.exe")), ERROR_SUCCESS);
  ASSERT_EQ(SetDacl("e2e-locked.EXE", "D:(A;;KR;;;WD)"), ERROR_SUCCESS);  // everyone: read only
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  ASSERT_EQ(CreateCommand("e2e-late.EXE"), ERROR_SUCCESS);  // a refresh would show it
  ASSERT_TRUE(app.SetBox(app.CommandBox(), "e2e-locked"));
  ASSERT_TRUE(app.SetBox(app.PathBox(), "C:\\new.exe"));

  // Clicked directly because an error box, not the ok message, is expected.
  Click(app.OkButton());
  ExpectErrorBox(app, kSetFailed);
  EXPECT_EQ(app.Command(), "e2e-locked");
  EXPECT_EQ(app.Path(), "C:\\new.exe");
  // An error must not refresh the list, so the late key stays unseen.
  EXPECT_FALSE(Contains(app.Items(), "e2e-late.EXE")) << "the list was refreshed after an error";
  // The read-only DACL kept the old default in place.
  EXPECT_EQ(DefaultValue("e2e-locked.EXE").data, Sz("C:\\old.exe"));
  EXPECT_TRUE(app.Answers());
}

TEST_F(WindowE2E, PickingANonStringDefaultShowsTheErrorBoxAndKeepsThePath) {
  struct Case {
    const char* key;
    DWORD type;
    std::string data;
    // REG_EXPAND_SZ is the one non-REG_SZ type expected to load; the others must bring kBadType.
    const char* error;  // nullptr: the text loads as stored
  } cases[] = {
      {"e2e-dword.EXE", REG_DWORD, std::string("\x01\0\0\0", 4), kBadType},
      {"e2e-binary.EXE", REG_BINARY, std::string("\x43\x3a", 2), kBadType},
      {"e2e-multi.EXE", REG_MULTI_SZ, std::string("C:\\a.exe\0\0", 10), kBadType},
      {"e2e-expand.EXE", REG_EXPAND_SZ, Sz("%SystemRoot%\\x.exe"), nullptr},
  };
  for (const auto& c : cases) {
    Own(c.key);
    ASSERT_EQ(SetValue(c.key, "", c.type, c.data), ERROR_SUCCESS);
  }
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(app.SetBox(app.CommandBox(), "before"));
    ASSERT_TRUE(app.SetBox(app.PathBox(), "C:\\keep.exe"));
    const int index = IndexOf(app.Items(), c.key);
    ASSERT_GE(index, 0) << Listing(app.Items());
    ASSERT_TRUE(app.PickWithMouse(index));
    if (c.error) {
      ExpectErrorBox(app, c.error);
      // A rejected value leaves the Path box as typed.
      EXPECT_EQ(app.Path(), "C:\\keep.exe");
    } else {
      // The text arrives unexpanded, with %SystemRoot% as stored.
      EXPECT_TRUE(WaitUntil([&] { return app.Path() == "%SystemRoot%\\x.exe"; })) << app.Path();
      EXPECT_TRUE(app.NoDialog());
    }
    // Even when the value is rejected the Command box takes the picked key's name.
    EXPECT_EQ(app.Command(), c.key);
    EXPECT_TRUE(app.Answers());
  }
}

TEST_F(WindowE2E, TabAndShiftTabWalkTheControlsAndSkipTheHiddenButton) {
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  // SetBox leaves the focus in the Command box, where the walk starts.
  ASSERT_TRUE(app.SetBox(app.CommandBox(), "tab"));
  // The order Tab must follow from the Command box, wrapping back to it; the hidden button never
  // appears.
  const HWND forward[] = {app.OkButton(), app.PathBox(), app.BrowseButton(), app.List(),
                          app.CommandBox()};
  for (HWND expected : forward) {
    const HWND from = FocusOf(app.Form());
    Tap(VK_TAB);
    // Waiting for the focus to move first, so a lost Tab fails naming the control it stayed on.
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(app.Form()) != from; }))
        << "Tab leaves the focus on \"" << TextOf(from) << "\"";
    EXPECT_EQ(FocusOf(app.Form()), expected) << "Tab reached \"" << TextOf(FocusOf(app.Form()))
                                             << "\" (" << ClassOf(FocusOf(app.Form())) << ")";
  }
  // The same cycle in reverse, starting again from the Command box.
  const HWND backward[] = {app.List(), app.BrowseButton(), app.PathBox(), app.OkButton(),
                           app.CommandBox()};
  for (HWND expected : backward) {
    const HWND from = FocusOf(app.Form());
    Chord(VK_SHIFT, VK_TAB);
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(app.Form()) != from; }));
    EXPECT_EQ(FocusOf(app.Form()), expected) << "Shift+Tab reached \""
                                             << TextOf(FocusOf(app.Form())) << "\"";
  }
  // Tab on a button must not press it.
  EXPECT_TRUE(app.NoDialog()) << "Tab pressed a button";
}

// Enter and Space press the focused button, as on Windows; Escape presses none.
TEST_F(WindowE2E, ACommandCanBeDefinedWithTheKeyboardAlone) {
  Own("e2e-keys.EXE");
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  // SetBox with an empty text clicks into the Command box and clears it.
  ASSERT_TRUE(app.SetBox(app.CommandBox(), ""));  // the one click: the Command box has the focus
  Type("e2e-keys");
  Tap(VK_TAB);  // OK
  Tap(VK_TAB);  // Path box
  Type("C:\\e2e\\keys.exe");
  ASSERT_TRUE(WaitUntil([&] { return app.Path() == "C:\\e2e\\keys.exe"; }))
      << "\"" << app.Command() << "\", \"" << app.Path() << "\"";
  EXPECT_EQ(app.Command(), "e2e-keys");
  Chord(VK_SHIFT, VK_TAB);  // back to OK
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(app.Form()) == app.OkButton(); }));
  Tap(VK_RETURN);
  Dialog d;
  ASSERT_TRUE(WaitDialog(app.Pid(), &d)) << "Enter on the focused OK button pressed nothing";
  EXPECT_EQ(d.text, "ok");
  // Closing the ok message with Enter, the same key that opened it.
  ASSERT_TRUE(DismissWithEnter(d));
  // One Enter, one dialog: a second would show that Enter pressed more than the button.
  EXPECT_TRUE(app.NoDialog()) << "Enter pressed more than OK";
  EXPECT_EQ(DefaultValue("e2e-keys.EXE").data, Sz("C:\\e2e\\keys.exe"));

  // Escape on the focused button presses nothing.
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(app.Form()) == app.OkButton(); }));
  Tap(VK_ESCAPE);
  Tap(VK_TAB);  // Path box: handled after Escape, so Escape has been handled once it is there
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(app.Form()) == app.PathBox(); }));
  EXPECT_TRUE(app.NoDialog()) << "Escape pressed the focused button";

  Tap(VK_END);  // the box took the focus from Tab, so its text is selected
  Type("2");
  ASSERT_TRUE(WaitUntil([&] { return app.Path() == "C:\\e2e\\keys.exe2"; })) << app.Path();
  Chord(VK_SHIFT, VK_TAB);  // OK
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(app.Form()) == app.OkButton(); }));
  // Space on the focused button must press it like Enter.
  Tap(VK_SPACE);
  ASSERT_TRUE(WaitDialog(app.Pid(), &d)) << "Space on the focused OK button pressed nothing";
  EXPECT_EQ(d.text, "ok");
  ASSERT_TRUE(DismissWithEnter(d));
  EXPECT_EQ(DefaultValue("e2e-keys.EXE").data, Sz("C:\\e2e\\keys.exe2"));

  // Enter on the browse button opens the open-file dialog, and only that.
  Tap(VK_TAB);  // Path box
  Tap(VK_TAB);  // ...
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(app.Form()) == app.BrowseButton(); }));
  Tap(VK_RETURN);
  ASSERT_TRUE(WaitDialog(app.Pid(), &d)) << "Enter on the focused ... button pressed nothing";
  // The dialog must have a file-name box, which tells it apart from a message.
  EXPECT_NE(FileNameEdit(d.window), nullptr) << "not the open-file dialog: " << d.caption;
  // Brought to the front so that Escape goes to the dialog.
  SetForegroundWindow(d.window);
  Tap(VK_ESCAPE);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(d.window); })) << "Escape leaves the dialog open";
  EXPECT_TRUE(app.NoDialog());
  EXPECT_EQ(app.Path(), "C:\\e2e\\keys.exe2");
  EXPECT_EQ(app.Command(), "e2e-keys");
}

// A point of the window's caption bar where the close button is, found by hit-testing.
bool CloseButtonPoint(HWND form, POINT* out) {
  RECT r = ScreenRect(form);
  // Scans the top 48 pixels from the right edge leftward over 120 pixels in 2-pixel steps, asking
  // the window itself what each screen point is.
  for (int y = r.top; y < r.top + 48 && y < r.bottom; y += 2)
    for (int x = r.right - 1; x > r.right - 120 && x > r.left; x -= 2) {
      DWORD_PTR hit = 0;
      // A failed or timed-out send returns zero, so that point is just skipped.
      if (SendMessageTimeoutA(form, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 5000,
                              &hit) &&
          hit == HTCLOSE) {
        *out = {x - 3, y + 3};  // a little inside the button
        // Tries a point 3 pixels in; if it is not also the close button, the first hit is used.
        DWORD_PTR again = 0;
        SendMessageTimeoutA(form, WM_NCHITTEST, 0, MAKELPARAM(out->x, out->y), SMTO_ABORTIFHUNG,
                            5000, &again);
        if (again == HTCLOSE) return true;
        *out = {x, y};
        return true;
      }
    }
  return false;
}

TEST_F(WindowE2E, ClosingTheWindowEndsTheProgramWithExitCodeZero) {
  enum class How { CloseButton, WmClose, AltF4 };
  struct Case {
    const char* name;
    How how;
  } cases[] = {
      {"close button", How::CloseButton}, {"WM_CLOSE", How::WmClose}, {"Alt+F4", How::AltF4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Telmora& app = Start();
    ASSERT_TRUE(app.Ready());
    switch (c.how) {
      case How::CloseButton: {
        POINT p;
        ASSERT_TRUE(CloseButtonPoint(app.Form(), &p)) << "no close button in the caption bar";
        ClickAt(p);
        break;
      }
      case How::WmClose:
        PostMessageA(app.Form(), WM_CLOSE, 0, 0);
        break;
      case How::AltF4:
        ASSERT_TRUE(app.SetBox(app.CommandBox(), ""));  // the window has the keyboard
        Chord(VK_MENU, VK_F4);
        break;
    }
    // -1 means the program did not end within 15 s.
    const long code = app.Proc().WaitForExit(15000);
    ASSERT_NE(code, -1) << "the program did not end";
    EXPECT_EQ(code, 0);
  }
}

TEST_F(WindowE2E, EnterAndEscapePressNoButtonAndKeepTheWindowOpen) {
  Own("e2e-enter.EXE");
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  const std::string before = DumpTree(HKEY_LOCAL_MACHINE, kAppPaths);
  ASSERT_TRUE(app.SetBox(app.PathBox(), "C:\\e2e\\enter.exe"));
  // The key goes to each of three controls in turn: the Command box, the Path box and the list.
  const char* places[] = {"Command box", "Path box", "command list"};
  const WORD keys[] = {VK_RETURN, VK_ESCAPE};
  for (const char* place : places)
    for (WORD key : keys) {
      SCOPED_TRACE(std::string(place) + (key == VK_RETURN ? ", Enter" : ", Escape"));
      ASSERT_TRUE(app.SetBox(app.CommandBox(), "e2e-enter"));
      // Compared by pointer, which is enough since place comes from the same array; the Command
      // box case needs no extra step, since SetBox just focused it.
      if (place == places[1]) {
        ASSERT_TRUE(app.SetBox(app.PathBox(), "C:\\e2e\\enter.exe"));
      } else if (place == places[2]) {
        ASSERT_TRUE(app.FocusList());
      }
      Tap(key);
      // Input is handled in order: once this later click and typing arrive, the key has been
      // handled, and a dialog it opened would have taken them instead.
      ASSERT_TRUE(app.SetBox(app.CommandBox(), "e2e-enter")) << "the window stopped taking input";
      EXPECT_TRUE(app.NoDialog());
      EXPECT_TRUE(app.Proc().Running()) << "the window closed";
      EXPECT_TRUE(IsWindowVisible(app.Form()));
      // The Path box set once before the loop must survive every key.
      EXPECT_EQ(app.Path(), "C:\\e2e\\enter.exe");
      EXPECT_EQ(DumpTree(HKEY_LOCAL_MACHINE, kAppPaths), before) << "something was written";
    }
}

// Which start.exe runs the command: the one of the program's own bitness must; the other one
// is only reported, as Windows may keep the two registry views apart.
struct Consumer {
  const char* name;
  const char* exe;
};

Consumer SameBitnessStart() {
  // Both use system32: a 32-bit process is redirected from there to syswow64 by WOW64.
  return sizeof(void*) == 4 ? Consumer{"32-bit start.exe (syswow64)", "C:\\windows\\system32\\start.exe"}
                            : Consumer{"64-bit start.exe (system32)", "C:\\windows\\system32\\start.exe"};
}

Consumer OtherBitnessStart() {
  // A 32-bit process reaches the real system32 only through sysnative; a 64-bit one names syswow64
  // directly.
  return sizeof(void*) == 4
             ? Consumer{"64-bit start.exe (system32, reached through sysnative)", "C:\\windows\\sysnative\\start.exe"}
             : Consumer{"32-bit start.exe (syswow64)", "C:\\windows\\syswow64\\start.exe"};
}

class StartE2E : public WindowE2E {
protected:
  // Defines e2emark through the window, as a user would.
  void DefineMark() {
    Own("e2emark.EXE");
    // Set from --mark= on the command line; without it there is nothing to define.
    ASSERT_FALSE(Paths().mark.empty());
    Telmora& app = Start();
    ASSERT_TRUE(app.Ready());
    ASSERT_TRUE(app.SetBox(app.CommandBox(), "e2emark"));
    ASSERT_TRUE(app.SetBox(app.PathBox(), Paths().mark));
    ExpectMessage(app, "ok");
    // Dropped once the key is written; StartMark needs only the registry.
    app_.reset();
    // Wine 8 keeps one App Paths key for both views; Windows may keep two.
    std::printf("[ info ] the other registry view %s e2emark.EXE\n",
                CommandExists("e2emark.EXE", OtherView()) ? "also holds" : "does not hold");
  }

  // Runs `start /wait e2emark MARKFILE` with that start.exe; true when mark.exe wrote its mark.
  bool StartMark(const Consumer& c, bool* ended) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string markFile = std::string(temp) + "telmora-e2e-mark.txt";
    // A mark left from an earlier run would count as a success.
    DeleteFileA(markFile.c_str());
    ChildProcess start(QuoteArg(Widen(c.exe)) + L" /wait e2emark " + QuoteArg(Widen(markFile)));
    // EXPECT, not ASSERT, since this function returns a value.
    EXPECT_TRUE(start.started()) << "cannot start " << c.exe << " (error " << start.error() << ")";
    *ended = start.Ended(30000);
    // Zero wait: reads the exit code as it stands after Ended.
    const long code = start.WaitForExit(0);
    // Any dialog the start process shows is printed for the record.
    for (HWND d : DialogsOf(start.id()))
      std::printf("[ info ] %s shows \"%s\"\n", c.name, TextOf(GetDlgItem(d, 0xFFFF)).c_str());
    // A start.exe still running after 30 s is ended here.
    start.Kill();
    std::string mark;
    if (FILE* f = std::fopen(markFile.c_str(), "rb")) {
      char buf[8] = {};
      // At most five bytes, enough for the "mark\n" line mark.exe writes first.
      mark.assign(buf, std::fread(buf, 1, 5, f));
      std::fclose(f);
    }
    const bool marked = mark == "mark\n";
    DeleteFileA(markFile.c_str());
    std::printf("[ info ] %s: %s (ended %s, exit code %ld)\n", c.name,
                marked ? "ran mark.exe" : "did not run mark.exe", *ended ? "yes" : "no", code);
    return marked;
  }
};

TEST_F(StartE2E, StartOfTheProgramsOwnBitnessRunsTheDefinedCommand) {
  // DefineMark's ASSERTs only return from it; this also stops the test.
  ASSERT_NO_FATAL_FAILURE(DefineMark());
  bool ended = false;
  const bool marked = StartMark(SameBitnessStart(), &ended);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(marked) << "start /wait e2emark did not run the defined program";
}

TEST_F(StartE2E, StartOfTheOtherBitnessIsReported) {
  // Skipped only for a 64-bit build on a host that cannot run 32-bit programs.
  if (sizeof(void*) == 8 && !testing_support::HostRuns32BitPrograms())
    GTEST_SKIP() << "needs a 32-bit process (syswow64 start.exe): " << testing_support::kNo32BitReason;
  ASSERT_NO_FATAL_FAILURE(DefineMark());
  bool ended = false;
  // The result is not checked: the printed lines report it.
  StartMark(OtherBitnessStart(), &ended);
}

}  // namespace
}  // namespace e2e
