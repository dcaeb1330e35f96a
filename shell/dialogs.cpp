/*
 * Shows the application's message and Yes/No boxes. AskYesNo uses the system box; ShowMessage runs
 * a dialog from a template built at compile time, passing the text and caption through
 * DialogBoxIndirectParamA's parameter to WM_INITDIALOG, where Layout sets both texts and sizes
 * every part in pixels. Each box is shown inside a ModalScope, so the thread's other windows stay
 * disabled until it closes. The caption is the application object's title, or the module's when
 * there is none.
 */
#include "shell/dialogs.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/application.h"
#include "shell/modal.h"
#include "shell/texts.h"
#include "vcl/errors.h"
#include "win/unique.h"

namespace {

// The predefined classes a dialog template names by atom, and the message font's size.
constexpr WORD kButtonAtom = 0x0080, kStaticAtom = 0x0082;
constexpr WORD kFontPoints = 8;

// The message box's DLGTEMPLATE, made when compiling: sizes are placeholders, WM_INITDIALOG
// lays the dialog out in pixels once it knows the font. Texts are set as ANSI there too, byte
// for byte.
class TemplateWriter {
public:
  // Low word first, as the template's DWORD fields are stored.
  constexpr void Dword(DWORD v) {
    Word(LOWORD(v));
    Word(HIWORD(v));
  }
  constexpr void Word(WORD v) { words_[size_++] = v; }
  // Writes every character and then the terminating zero.
  constexpr void Text(const wchar_t* s) {
    do Word(WORD(*s)); while (*s++);
  }
  // size_ counts words, and words_ is DWORD-aligned, so an even count is a DWORD boundary.
  constexpr void AlignDword() {
    if (size_ % 2) Word(0);
  }
  // A DLGITEMTEMPLATE; 0xFFFF followed by an atom names a predefined class by number instead of by
  // string.
  constexpr void Item(DWORD style, short id, WORD atom, const wchar_t* text) {
    AlignDword();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);                                   // extended style
    for (int i = 0; i < 4; ++i) Word(0);        // x, y, cx, cy
    Word(WORD(id));
    Word(0xFFFF);
    Word(atom);
    Text(text);
    Word(0);                                    // no creation data
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_); }

private:
  // MessageTemplate is evaluated as a constant, so a write past these 64 words would stop
  // compilation rather than run.
  alignas(DWORD) WORD words_[64]{};
  std::size_t size_ = 0;
};

constexpr TemplateWriter MessageTemplate() {
  TemplateWriter t;
  // The DLGTEMPLATE fields in order: style, extended style, control count, position and size,
  // menu, class, title; DS_SETFONT adds the point size and face name.
  t.Dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
  t.Dword(0);  // extended style
  t.Word(2);   // two controls
  for (int i = 0; i < 4; ++i) t.Word(0);
  t.Word(0);   // no menu
  t.Word(0);   // standard dialog class
  t.Text(L""); // caption set as ANSI later
  t.Word(kFontPoints);
  t.Text(L"MS Shell Dlg");
  t.Item(SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, short(shell::kMessageTextId), kStaticAtom, L"");
  t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, kButtonAtom, L"OK");
  return t;
}
constexpr TemplateWriter kMessageTemplate = MessageTemplate();

struct MessageData {
  std::string text;
  std::string caption;
};

void Layout(HWND dlg, const MessageData& data) {
  HWND textWnd = GetDlgItem(dlg, shell::kMessageTextId);
  HWND button = GetDlgItem(dlg, IDOK);
  SetWindowTextA(dlg, data.caption.c_str());
  SetWindowTextA(textWnd, data.text.c_str());

  // MapDialogRect turns these into pixels for the dialog's own font: margins of 8 units, a
  // 50×14-unit button.
  RECT du{8, 8, 50, 14};  // margins and the button, in dialog units
  MapDialogRect(dlg, &du);
  const int marginX = du.left, marginY = du.top, buttonW = du.right, buttonH = du.bottom;

  const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  // Width capped at half the screen less both margins (1920 pixels and 12-pixel margins give 936),
  // at least 1; height 0 is grown by DT_CALCRECT.
  RECT text{0, 0, std::max(1, screenW / 2 - 2 * marginX), 0};
  {
    const win::WindowDC dc(dlg);
    // Measures with the dialog's font, the one the static control draws with.
    const win::Selected font(dc.get(), reinterpret_cast<HGDIOBJ>(SendMessageA(dlg, WM_GETFONT, 0, 0)));
    // Empty text is measured as one space, so the text area keeps one line's height.
    const char* s = data.text.empty() ? " " : data.text.c_str();
    const int len = data.text.empty() ? 1 : int(data.text.size());
    DrawTextA(dc.get(), s, len, &text,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
  }
  // DT_CALCRECT can return a wider rectangle for a word too long to break, so the width is capped
  // again.
  const int textW = std::min<int>(text.right - text.left, screenW / 2 - 2 * marginX);
  const int textH = text.bottom - text.top;

  const int clientW = std::max(textW, buttonW) + 2 * marginX;
  // Text above the button, with a margin above, between and below.
  const int clientH = marginY + textH + marginY + buttonH + marginY;
  SetWindowPos(textWnd, nullptr, marginX, marginY, textW, textH, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(button, nullptr, (clientW - buttonW) / 2, 2 * marginY + textH, buttonW, buttonH,
               SWP_NOZORDER | SWP_NOACTIVATE);

  RECT frame{0, 0, clientW, clientH};
  // The frame from the client size using the dialog's actual styles, then centred on the screen.
  AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrA(dlg, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongPtrA(dlg, GWL_EXSTYLE)));
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  SetWindowPos(dlg, nullptr, (screenW - w) / 2, (screenH - h) / 2, w, h,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR DialogMessage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      // lp is ShowMessage's MessageData, which lives on its stack until the dialog returns.
      Layout(dlg, *reinterpret_cast<const MessageData*>(lp));
      return TRUE;  // focus goes to the OK button, the only tab stop
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {  // Enter, Escape, close button
        // Every way out ends with IDOK; ShowMessage does not read the result.
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK MessageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  return vcl::Barrier(INT_PTR(FALSE), [&] { return DialogMessage(dlg, msg, wp, lp); });
}

std::string Caption() { return Application ? Application->Title() : shell::ModuleTitle(); }

}  // namespace

bool AskYesNo(HWND owner, std::string_view question) {
  const std::string text(question), caption = Caption();
  shell::ModalScope modal(owner);
  return MessageBoxA(owner, text.c_str(), caption.c_str(),
                     MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void ShowMessage(std::string_view text) {
  MessageData data{std::string(text), Caption()};
  // With no application object the box has no owner.
  HWND owner = Application ? Application->Handle() : nullptr;

  // The dialog manager disables the owner itself; the scope disables the thread's other windows.
  shell::ModalScope modal(owner);
  DialogBoxIndirectParamA(GetModuleHandleA(nullptr), kMessageTemplate.Get(), owner, MessageProc,
                          reinterpret_cast<LPARAM>(&data));
}
