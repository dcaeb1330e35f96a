#pragma once
// The fixture and helpers the end-to-end tests of the window share.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver.h"
#include "raw_registry.h"
#include "telmora_window.h"

namespace e2e {

// The application title: the executable's name up to its first dot, all but the first letter
// in lower case.
inline std::string Title() {
  std::string name = Paths().telmora.substr(Paths().telmora.find_last_of('\\') + 1);
  name = name.substr(0, name.find('.'));
  for (size_t i = 1; i < name.size(); ++i) name[i] = char(std::tolower((unsigned char)name[i]));
  return name;
}
inline constexpr const char* kInsufficient = "Insufficient data!";
inline constexpr const char* kSetFailed = "Failed to set data for ''";
inline constexpr const char* kBadType = "Invalid data type for ''";
inline constexpr const char* kPathOutsideCodePage =
    "The chosen file's path has characters outside this window's code page, so the Path box "
    "would not hold the file that was picked. telmora-cli keeps such paths exactly.";

inline bool Contains(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

inline int IndexOf(const std::vector<std::string>& items, const std::string& item) {
  auto it = std::find(items.begin(), items.end(), item);
  return it == items.end() ? -1 : int(it - items.begin());
}

inline std::string Listing(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += "[" + i + "] ";
  return out;
}

class WindowE2E : public ::testing::Test {
protected:
  void TearDown() override {
    app_.reset();  // first: the program may still use the files (its open dialog's folder)
    for (const auto& key : owned_) DeleteCommand(key);
    for (auto it = files_.rbegin(); it != files_.rend(); ++it)
      if (!DeleteFileW(it->c_str())) RemoveDirectoryW(it->c_str());
  }

  // A file or folder (created by the caller after this call) that goes at the end.
  void OwnFile(const std::wstring& path) { files_.push_back(path); }
  void OwnFile(const std::string& path) {
    std::wstring wide(path.size() + 1, L'\0');
    wide.resize(size_t(MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(),
                                           int(wide.size())) - 1));
    OwnFile(wide);
  }

  // The test removes this command at the end; it must not exist before.
  void Own(const std::string& keyName) {
    owned_.push_back(keyName);
    ASSERT_FALSE(CommandExists(keyName)) << keyName << " exists before the test";
  }

  Telmora& Start() {
    app_ = std::make_unique<Telmora>();
    EXPECT_TRUE(app_->Ready()) << app_->Problem();
    return *app_;
  }

  // Presses OK and expects the message dialog with the text, then dismisses it with Enter,
  // with Escape or by clicking its button.
  enum class Dismiss { Enter, Escape, Click };
  void ExpectMessage(Telmora& app, const char* text, Dismiss how = Dismiss::Enter) {
    Dialog d;
    ASSERT_TRUE(app.PressOk(&d)) << "no single dialog after OK";
    EXPECT_EQ(d.text, text);
    EXPECT_EQ(d.caption, Title());
    EXPECT_FALSE(d.hasIcon) << "the message dialog shows no icon";
    std::vector<HWND> buttons;
    for (HWND h : Descendants(d.window))
      if (ClassOf(h) == "Button" && IsWindowVisible(h)) buttons.push_back(h);
    ASSERT_EQ(buttons.size(), 1u) << "the message dialog has one button";
    EXPECT_EQ(TextOf(buttons[0]), "OK");
    const std::string command = app.Command();
    ProbeModal(app);
    switch (how) {
      case Dismiss::Enter:
        ASSERT_TRUE(DismissWithEnter(d));
        break;
      case Dismiss::Escape:
        SetForegroundWindow(d.window);
        Tap(VK_ESCAPE);
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(d.window); })) << "Escape leaves it open";
        break;
      case Dismiss::Click:
        Click(buttons[0]);
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(d.window); })) << "its OK leaves it open";
        break;
    }
    EXPECT_TRUE(app.NoDialog()) << "another dialog followed \"" << text << "\"";
    EXPECT_EQ(app.Command(), command) << "the window took input while the dialog was open";
  }

  // While a dialog is open the window takes no input: a click into the Command box and a key
  // must not reach it (the caller checks the box once the dialog is gone).
  static void ProbeModal(Telmora& app) {
    Click(app.CommandBox());
    Type("q");
  }

  // Expects the error box with the text and dismisses it.
  void ExpectErrorBox(Telmora& app, const char* text) {
    Dialog d;
    ASSERT_TRUE(WaitDialog(app.Pid(), &d)) << "no error box";
    EXPECT_EQ(d.text, text);
    EXPECT_EQ(d.caption, Title());
    EXPECT_TRUE(d.hasIcon) << "the error box shows the stop icon";
    const std::string command = app.Command();
    ProbeModal(app);
    ASSERT_TRUE(DismissWithEnter(d));
    EXPECT_TRUE(app.NoDialog()) << "another dialog followed the error box";
    EXPECT_EQ(app.Command(), command) << "the window took input while the error box was open";
  }

  std::unique_ptr<Telmora> app_;
  std::vector<std::string> owned_;
  std::vector<std::wstring> files_;  // removed last to first
};

// The file-name box of the open-file dialog (an edit inside the control with id 0x47c).
inline HWND FileNameEdit(HWND dialog) {
  HWND box = nullptr;
  for (HWND h : Descendants(dialog))
    if (GetDlgCtrlID(h) == 0x47c) box = h;
  if (!box) return nullptr;
  if (ClassOf(box) == "Edit") return box;
  for (HWND h : Descendants(box))
    if (ClassOf(h) == "Edit") return h;
  return nullptr;
}

// The file-name box, focused and with its text selected, so that typing replaces it;
// nullptr when the dialog has none or it takes no focus.
inline HWND SelectFileName(HWND dialog) {
  HWND name = FileNameEdit(dialog);
  if (!name) return nullptr;
  if (FocusOf(dialog) != name) Click(name);
  if (!WaitUntil([&] { return FocusOf(dialog) == name; })) return nullptr;
  Tap(VK_END);
  Chord(VK_SHIFT, VK_HOME);
  return name;
}

}  // namespace e2e
