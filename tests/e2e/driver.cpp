/*
 * Helpers for driving another process's windows from outside. TopWindows feeds DialogsOf and
 * MenusOf, which WaitDialog polls through WaitUntil. Text is read with timed cross-process
 * messages, so a hung window yields "<no answer>" instead of blocking the test. Each input helper
 * builds an INPUT vector and hands it to Send as one SendInput batch. ClickAt and WaitDialog call
 * Settle before acting or reading, so the target thread has handled earlier input first.
 */
#include "driver.h"

#include "../support/raw_registry.h"

#include <algorithm>
#include <cstdio>

namespace e2e {

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
    return "<no answer>";
  // One extra slot for the terminator that WM_GETTEXT always writes.
  std::string text(length + 1, '\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, 5000, &got))
    return "<no answer>";
  // The text can change between the two messages, so the result is clipped to the smaller of the
  // two counts.
  text.resize(std::min<size_t>(got, length));
  return text;
}

std::wstring WideTextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
    return L"<no answer>";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, 5000, &got))
    return L"<no answer>";
  text.resize(std::min<size_t>(got, length));
  return text;
}

DWORD ProcessOf(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

RECT ScreenRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

namespace {

struct TopCtx {
  DWORD pid;
  std::vector<HWND> found;
};

// Returning TRUE keeps EnumWindows going over every top-level window; only visible ones of the pid
// are kept.
BOOL CALLBACK CollectTop(HWND h, LPARAM p) {
  auto* c = reinterpret_cast<TopCtx*>(p);
  if (IsWindowVisible(h) && ProcessOf(h) == c->pid) c->found.push_back(h);
  return TRUE;
}

BOOL CALLBACK CollectChild(HWND h, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
  return TRUE;
}

}  // namespace

std::vector<HWND> TopWindows(DWORD pid) {
  TopCtx ctx{pid, {}};
  EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&ctx));
  return ctx.found;
}

std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&found));
  return found;
}

// WM_NULL does nothing, but a timed send returns only after the window's thread has taken it from
// its queue. Returns false on a timeout or a hung thread.
bool Settle(HWND window, DWORD timeoutMs) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &ignored) != 0;
}

namespace {

// A short count is only reported on stderr; the caller goes on as if all input was sent.
void Send(std::vector<INPUT> inputs) {
  UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  if (sent != inputs.size())
    std::fprintf(stderr, "SendInput sent %u of %u (error %lu)\n", sent,
                 static_cast<unsigned>(inputs.size()), GetLastError());
}

INPUT KeyInput(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  // Both the virtual key and its scan code are filled, for receivers that read either one.
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return in;
}

}  // namespace

void ClickAt(POINT p, bool right) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  INPUT move{};
  move.type = INPUT_MOUSE;
  // Absolute mouse coordinates run from 0 to 65535 across the screen; adding half the width
  // rounds. Example: w=1920, x=960 gives (62913600+960)/1919 = 32785.
  move.mi.dx = (p.x * 65535 + w / 2) / (w - 1);
  move.mi.dy = (p.y * 65535 + h / 2) / (h - 1);
  move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  // The press must not come before the pointer is there: under X the move is also a pointer
  // warp whose echo comes back a moment later and could carry the press elsewhere. Wait until
  // the position holds.
  auto at = [&] {
    POINT now{};
    return GetCursorPos(&now) && now.x == p.x && now.y == p.y;
  };
  // Up to five moves, each waiting up to 2 s and checked again after 30 ms. If none holds, the
  // click is still sent wherever the pointer is.
  for (int attempt = 0; attempt < 5; ++attempt) {
    Send({move});
    if (WaitUntil(at, 2000)) {
      Sleep(30);
      if (at()) break;
    }
  }
  // The window under the point is settled so it has handled the move before the press arrives.
  HWND target = WindowFromPoint(p);
  if (target) Settle(target);
  INPUT press[2]{};
  press[0].type = INPUT_MOUSE;
  press[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
  press[1].type = INPUT_MOUSE;
  press[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
  Send({press[0], press[1]});
}

void Click(HWND window, bool right) {
  RECT r = ScreenRect(window);
  ClickAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, right);
}

void Tap(WORD vk) { Send({KeyInput(vk, false), KeyInput(vk, true)}); }

void Chord(WORD modifier, WORD vk) {
  Send({KeyInput(modifier, false), KeyInput(vk, false), KeyInput(vk, true),
        KeyInput(modifier, true)});
}

void Type(const std::string& text) {
  std::vector<INPUT> inputs;
  for (char c : text) {
    if (c == '\b') {  // Backspace as its key, within the same batch
      inputs.push_back(KeyInput(VK_BACK, false));
      inputs.push_back(KeyInput(VK_BACK, true));
      continue;
    }
    // The low byte is the virtual key, the high byte the shift state. Only bit 0 (Shift) is used,
    // so Ctrl or Alt states are dropped.
    SHORT scan = VkKeyScanA(c);
    if (scan == -1) {  // no key for it on this layout: send the character itself
      INPUT in{};
      in.type = INPUT_KEYBOARD;
      // The byte is zero-extended into a UTF-16 unit, not converted from the code page.
      in.ki.wScan = static_cast<unsigned char>(c);
      in.ki.dwFlags = KEYEVENTF_UNICODE;
      inputs.push_back(in);
      in.ki.dwFlags |= KEYEVENTF_KEYUP;
      inputs.push_back(in);
      continue;
    }
    const WORD vk = LOBYTE(scan);
    const bool shift = HIBYTE(scan) & 1;
    if (shift) inputs.push_back(KeyInput(VK_SHIFT, false));
    inputs.push_back(KeyInput(vk, false));
    inputs.push_back(KeyInput(vk, true));
    if (shift) inputs.push_back(KeyInput(VK_SHIFT, true));
  }
  if (!inputs.empty()) Send(inputs);
}

void TypeUnicode(const std::wstring& text) {
  std::vector<INPUT> inputs;
  // Each UTF-16 unit becomes its own down/up pair, so a surrogate pair is sent as two events.
  for (wchar_t c : text) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wScan = WORD(c);
    in.ki.dwFlags = KEYEVENTF_UNICODE;
    inputs.push_back(in);
    in.ki.dwFlags |= KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  if (!inputs.empty()) Send(inputs);
}

HWND FocusOf(HWND anyWindowOfThread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // Fails, giving nullptr, if the window is gone or its thread has no GUI state.
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(anyWindowOfThread, nullptr), &info))
    return nullptr;
  return info.hwndFocus;
}

std::vector<HWND> DialogsOf(DWORD pid) {
  std::vector<HWND> dialogs;
  for (HWND h : TopWindows(pid))
    if (ClassOf(h) == "#32770") dialogs.push_back(h);
  return dialogs;
}

std::vector<HWND> MenusOf(DWORD pid) {
  std::vector<HWND> menus;
  for (HWND h : TopWindows(pid))
    if (ClassOf(h) == "#32768") menus.push_back(h);
  return menus;
}

bool WaitDialog(DWORD pid, Dialog* out, DWORD timeoutMs) {
  std::vector<HWND> dialogs;
  if (!WaitUntil([&] { return !(dialogs = DialogsOf(pid)).empty(); }, timeoutMs)) return false;
  // More than one dialog when the wait ends is a failure, so a test never reads the wrong one.
  if (dialogs.size() != 1) return false;
  out->window = dialogs[0];
  Settle(out->window);
  out->caption = TextOf(out->window);
  HWND text = GetDlgItem(out->window, 0xFFFF);
  out->text = text ? TextOf(text) : "<no static 0xFFFF>";
  out->hasIcon = false;
  // Only a visible static of icon style that actually holds an icon counts.
  for (HWND child : Descendants(out->window))
    if (ClassOf(child) == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        IsWindowVisible(child) && SendMessageA(child, STM_GETICON, 0, 0) != 0)
      out->hasIcon = true;
  return true;
}

bool DismissWithEnter(const Dialog& dialog) {
  // Enter goes to the foreground window, so the dialog is brought forward first. Success means
  // destroyed or hidden.
  SetForegroundWindow(dialog.window);
  Tap(VK_RETURN);
  return WaitUntil([&] { return !IsWindow(dialog.window) || !IsWindowVisible(dialog.window); });
}


std::string DumpTree(HKEY root, const std::string& path, REGSAM view) {
  HKEY key;
  LONG s = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | view, &key);
  // An open failure is returned as text with its error code, so a dump can always be printed.
  if (s != ERROR_SUCCESS) return "<cannot open: " + std::to_string(s) + ">";
  std::string out;
  testing_support::WalkRaw(
      key, path,
      [&](const std::string& at, HKEY k) {
        out += "[" + at + "]\n";
        for (const auto& v : testing_support::ValuesRaw<char>(k)) {
          char head[64];
          // Each value prints as '  "name" type=T size=N: hex', e.g. bytes 41 00 as "4100".
          std::snprintf(head, sizeof head, "\" type=%lu size=%lu: ", v.type, DWORD(v.data.size()));
          out += "  \"" + v.name + head;
          for (const char b : v.data) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(b));
            out += hex;
          }
          out += "\n";
        }
      },
      [&](const std::string& at) { out += "[" + at + "] <unreadable>\n"; });
  RegCloseKey(key);
  return out;
}

}  // namespace e2e
