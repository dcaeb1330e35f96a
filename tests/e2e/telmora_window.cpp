/*
 * Starts the program under test and drives it through its window. The constructor launches the
 * path in Paths(), waits up to 20 s for a top-level window captioned kCaption, sorts its visible
 * children into the two edit boxes, the combo list and the OK and ... buttons, and brings the
 * window to the foreground. On any failure it records problem_ and leaves ready_ false, so the
 * other methods assume Ready() held. The list methods read the combo by messages and move its pick
 * with real clicks and keys; NoDialog and Answers check that no modal dialog took over and typing
 * still arrives.
 */
#include "telmora_window.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace e2e {

Programs& Paths() {
  static Programs programs;
  return programs;
}

namespace {

bool ClassIs(HWND h, const char* kind) {
  std::string name = ClassOf(h);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  // Compared lowercased, either plain or with a "t" in front, so both "Edit" and "TEdit" match
  // "edit".
  return name == kind || name == std::string("t") + kind;
}

}  // namespace

Telmora::Telmora() {
  if (!process_.Start(QuoteArg(Widen(Paths().telmora)))) {
    problem_ = "cannot start " + Paths().telmora + " (error " + std::to_string(process_.error()) + ")";
    return;
  }
  WaitUntil(
      [&] {
        for (HWND h : TopWindows(Pid()))
          if (TextOf(h) == kCaption) form_ = h;
        // Also stops as soon as the process ends, so a program that dies at once does not cost the
        // full 20 s.
        return form_ != nullptr || !process_.Running();
      },
      20000);
  if (!form_) {
    problem_ = "no visible window captioned \"" + std::string(kCaption) + "\"";
    return;
  }
  Settle(form_);
  std::vector<HWND> edits;
  for (HWND h : Descendants(form_)) {
    if (!IsWindowVisible(h)) continue;
    // Hidden children are skipped, so a hidden button or box does not count toward the controls
    // found.
    if (ClassIs(h, "edit")) edits.push_back(h);
    else if (ClassIs(h, "combobox")) list_ = h;
    else if (ClassIs(h, "button") && TextOf(h) == "OK") ok_ = h;
    else if (ClassIs(h, "button") && TextOf(h) == "...") browse_ = h;
  }
  // The Command box stands above the Path box.
  std::sort(edits.begin(), edits.end(),
            [](HWND a, HWND b) { return ScreenRect(a).top < ScreenRect(b).top; });
  // Exactly two edit boxes are needed; more or fewer would leave command_ and path_ unassignable
  // by position.
  if (edits.size() != 2 || !list_ || !ok_ || !browse_) {
    problem_ = "controls not found: " + std::to_string(edits.size()) + " edit boxes, list " +
               (list_ ? "found" : "missing") + ", OK " + (ok_ ? "found" : "missing") +
               ", browse " + (browse_ ? "found" : "missing");
    return;
  }
  command_ = edits[0];
  path_ = edits[1];
  SetForegroundWindow(form_);
  ready_ = WaitUntil([&] { return GetForegroundWindow() == form_; });
  if (!ready_) problem_ = "the window does not come to the foreground";
}

bool Telmora::SetBox(HWND box, const std::string& text) {
  // On a loaded host X can lose a click, or the window its place in front: try again a
  // few times before calling it a fault of the window.
  bool focused = false;
  // Up to three click attempts; before the second and third the window is brought to the front
  // again.
  for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
    if (attempt) SetForegroundWindow(form_);
    Click(box);
    focused = WaitUntil([&] { return FocusOf(form_) == box; }, 4000);
  }
  if (!focused) {
    std::fprintf(stderr, "SetBox: the box does not take the focus (focus %p, box %p)\n",
                 static_cast<void*>(FocusOf(form_)), static_cast<void*>(box));
    return false;
  }
  // End then Shift+Home selects the whole one-line text, so the typed text or Delete replaces all
  // of it.
  Tap(VK_END);
  Chord(VK_SHIFT, VK_HOME);
  if (text.empty()) Tap(VK_DELETE);
  else Type(text);
  if (WaitUntil([&] { return TextOf(box) == text; })) return true;
  std::fprintf(stderr, "SetBox: the box holds \"%s\" instead of \"%s\"\n", TextOf(box).c_str(),
               text.c_str());
  return false;
}

std::vector<std::string> Telmora::Items() const {
  // Read as UTF-16: Wine 8 mishandles the ANSI form of CB_GETLBTEXT across processes.
  std::vector<std::string> items;
  const LRESULT count = SendMessageW(list_, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT len = SendMessageW(list_, CB_GETLBTEXTLEN, i, 0);
    if (len == CB_ERR) {
      items.push_back("<no text>");
      continue;
    }
    // One extra character leaves room for the terminator CB_GETLBTEXT writes.
    std::wstring wide(size_t(len) + 1, L'\0');
    const LRESULT got = SendMessageW(list_, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(wide.data()));
    wide.resize(got == CB_ERR ? 0 : size_t(got));
    // Twice the UTF-16 length plus one is enough even for a double-byte code page.
    std::string text(wide.size() * 2 + 1, '\0');
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), text.data(),
                                      int(text.size()), nullptr, nullptr);
    // A failed conversion yields an empty item rather than a negative size.
    text.resize(n > 0 ? size_t(n) : 0);
    items.push_back(text);
  }
  return items;
}

int Telmora::Picked() const { return int(SendMessageA(list_, CB_GETCURSEL, 0, 0)); }

bool Telmora::FocusList() {
  Click(list_);
  // The first click opens the drop-down and the second shuts it; each is awaited so the clicks do
  // not merge, and only then is the focus checked.
  if (!WaitUntil([&] { return SendMessageA(list_, CB_GETDROPPEDSTATE, 0, 0) != 0; })) return false;
  Click(list_);
  if (!WaitUntil([&] { return SendMessageA(list_, CB_GETDROPPEDSTATE, 0, 0) == 0; })) return false;
  return WaitUntil([&] { return FocusOf(form_) == list_; });
}

bool Telmora::PickWithKeys(int index) {
  if (FocusOf(form_) != list_ && !FocusList()) return false;
  // One key per step, each awaited until the pick moves; a key that changes nothing returns false
  // instead of looping. From 2 to 5 this taps Down three times; the 1000 steps cap a pick that
  // never converges.
  for (int guard = 0; guard < 1000; ++guard) {
    const int now = Picked();
    if (now == index) return Settle(form_);
    Tap(now < index ? VK_DOWN : VK_UP);
    if (!WaitUntil([&] { return Picked() != now; })) return false;
  }
  return false;
}

bool Telmora::PickWithMouse(int index) {
  Click(list_);
  HWND drop = nullptr;
  WaitUntil([&] {
    for (HWND h : TopWindows(Pid()))
      if (ClassOf(h) == "ComboLBox") drop = h;
    return drop != nullptr;
  });
  if (!drop) return false;
  const int height = int(SendMessageA(drop, LB_GETITEMHEIGHT, 0, 0));
  RECT client{};
  GetClientRect(drop, &client);
  // Rows that fit: a 160-pixel client with 16-pixel items gives 10.
  const int visible = height > 0 ? client.bottom / height : 0;
  int top = int(SendMessageA(drop, LB_GETTOPINDEX, 0, 0));
  if (height <= 0 || visible <= 0) return false;
  if (index < top || index >= top + visible) {  // scroll it into view, as the wheel would
    SendMessageA(drop, LB_SETTOPINDEX, index, 0);
    top = int(SendMessageA(drop, LB_GETTOPINDEX, 0, 0));
  }
  // The middle of the item's row: index 7 with top 5 and height 16 gives y = 2*16 + 8 = 40.
  POINT p{client.right / 2, (index - top) * height + height / 2};
  ClientToScreen(drop, &p);
  ClickAt(p);
  // Done only when the pick is the index and the drop-down has closed.
  return WaitUntil([&] { return Picked() == index && !IsWindowVisible(drop); }) && Settle(form_);
}

bool Telmora::PressOk(Dialog* dialog) {
  Click(ok_);
  return WaitDialog(Pid(), dialog);
}

bool Telmora::NoDialog() { return Settle(form_) && DialogsOf(Pid()).empty(); }

bool Telmora::Answers() {
  // A dead process or an open dialog fails at once; otherwise typing must still reach the Command
  // box.
  if (!NoDialog() || !process_.Running()) return false;
  // Typed input reaches the box only when no modal dialog has taken over the window.
  return SetBox(command_, "still here");
}

}  // namespace e2e
