#pragma once
// Drives a real program from outside, as a user would: starts it, waits for its windows by
// polling, clicks and types with the platform's input injection, and reads what its windows
// show through cross-process window messages.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "../support/process.h"
#include "../support/wait.h"

namespace e2e {

// Paths handed in by the build are host paths (DosPath); waits poll (WaitUntil); programs
// start through the one runner (ChildProcess).
using testing_support::ChildProcess;
using testing_support::DosPath;
using testing_support::QuoteArg;
using testing_support::WaitUntil;
using testing_support::Widen;

std::string ClassOf(HWND window);
std::string TextOf(HWND window);  // WM_GETTEXT, with a timeout
std::wstring WideTextOf(HWND window);
DWORD ProcessOf(HWND window);
RECT ScreenRect(HWND window);
// Visible top-level windows of a process.
std::vector<HWND> TopWindows(DWORD pid);
// All descendants of a window.
std::vector<HWND> Descendants(HWND parent);

// Returns once the window's thread has come back to a message loop and handled a message of
// ours, so that whatever it did in answer to earlier input has happened.
bool Settle(HWND window, DWORD timeoutMs = 10000);

// Real input: a click in the middle of a window (or at a screen point), keys by virtual-key
// code, and text typed key by key with the keyboard layout's shift states ('\b' is
// Backspace), all of one call in one SendInput batch.
void ClickAt(POINT screen, bool right = false);
void Click(HWND window, bool right = false);
void Tap(WORD vk);
void Chord(WORD modifier, WORD vk);  // e.g. Alt+F4
void Type(const std::string& text);
// Text typed as the characters themselves (KEYEVENTF_UNICODE), whatever the code page.
void TypeUnicode(const std::wstring& text);

// The window with the keyboard focus in the given window's thread.
HWND FocusOf(HWND anyWindowOfThread);

// A dialog of the process (class #32770), its static text with id 0xFFFF, and whether it shows
// an icon.
struct Dialog {
  HWND window = nullptr;
  std::string caption;
  std::string text;
  bool hasIcon = false;
};
std::vector<HWND> DialogsOf(DWORD pid);
// The popup menus the process shows (class #32768).
std::vector<HWND> MenusOf(DWORD pid);
// Waits for exactly one dialog of the process and reads it.
bool WaitDialog(DWORD pid, Dialog* out, DWORD timeoutMs = 10000);
// Presses Enter in the dialog and waits until it is gone.
bool DismissWithEnter(const Dialog& dialog);

// A whole registry subtree as text: every key, value, type and data, in enumeration order.
std::string DumpTree(HKEY root, const std::string& path, REGSAM view = 0);

}  // namespace e2e
