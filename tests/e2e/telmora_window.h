#pragma once
// The real telmora.exe, started for one test and driven through its window.
#include <windows.h>

#include <string>
#include <vector>

#include "driver.h"

namespace e2e {

// Where the build put the programs (set from the command line by main).
struct Programs {
  std::string telmora;  // DOS path of telmora.exe
  std::string mark;     // DOS path of mark.exe
};
Programs& Paths();

constexpr const char* kCaption = "Vornak Telmora Beta";
constexpr const char* kAppPaths = "software\\microsoft\\windows\\currentversion\\App Paths";

class Telmora {
public:
  // Starts the program and waits for its window and controls; check Ready() afterwards.
  Telmora();
  bool Ready() const { return ready_; }
  const std::string& Problem() const { return problem_; }

  ChildProcess& Proc() { return process_; }
  DWORD Pid() const { return process_.id(); }
  HWND Form() const { return form_; }
  HWND CommandBox() const { return command_; }
  HWND PathBox() const { return path_; }
  HWND OkButton() const { return ok_; }
  HWND BrowseButton() const { return browse_; }
  HWND List() const { return list_; }

  std::string Command() const { return TextOf(command_); }
  std::string Path() const { return TextOf(path_); }

  // Replaces a box's text by clicking into it, selecting everything and typing; true when the
  // box then holds exactly the text.
  bool SetBox(HWND box, const std::string& text);

  // The command list as the control holds it.
  std::vector<std::string> Items() const;
  int Picked() const;  // CB_GETCURSEL
  std::string ListText() const { return TextOf(list_); }
  // Gives the closed list the keyboard focus by clicking it open and closed again.
  bool FocusList();
  // Picks an item with the arrow keys (the list has the focus afterwards).
  bool PickWithKeys(int index);
  // Opens the list with a click and clicks the item.
  bool PickWithMouse(int index);

  // Presses OK with the mouse and reads the one dialog that follows.
  bool PressOk(Dialog* dialog);
  // True when no dialog is open once the window's thread is back in its message loop.
  bool NoDialog();
  // The window still takes input: a dialog-free window whose Command box takes typed text.
  bool Answers();

private:
  ChildProcess process_;
  HWND form_ = nullptr, command_ = nullptr, path_ = nullptr, ok_ = nullptr, browse_ = nullptr,
       list_ = nullptr;
  bool ready_ = false;
  std::string problem_;
};

}  // namespace e2e
