// The start-up floors: the least a Win32 program can do to show a window whose drop-down
// list holds the App Paths commands. It closes like any window (WM_CLOSE). Built three ways:
// - bare: one window and the list, no manifest;
// - FLOOR_SAME_WINDOWS (with resources/telmora.manifest linked in): Common Controls 6 as
//   telmora.exe loads it, the same child windows at the same places (the group box, the two
//   edits, the three buttons and the owner-drawn combo box) in one shared font;
// - and FLOOR_PICTURES: also the same two JPEG pictures decoded with the same libjpeg into
//   DIB sections and drawn, and the labels' texts drawn.
#include <windows.h>

#ifdef FLOOR_SAME_WINDOWS
#include <commctrl.h>
#endif
#ifdef FLOOR_PICTURES
#include <cstdio>  // jpeglib.h wants FILE

#include <jpeglib.h>
#endif

#include "vcl/startup_phases.h"

namespace {

constexpr char kListPath[] = "software\\microsoft\\windows\\currentversion\\App Paths";

void Fill(HWND combo) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kListPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD count = 0, longest = 0;
  if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
    SendMessageA(combo, WM_SETREDRAW, FALSE, 0);
    SendMessageA(combo, CB_INITSTORAGE, count, count * (longest + 1));
    char name[1024];
    for (DWORD i = 0; i < count; ++i) {
      DWORD len = sizeof name;
      if (RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) name[0] = 0;
      SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(name));
    }
    SendMessageA(combo, WM_SETREDRAW, TRUE, 0);
  }
  RegCloseKey(key);
}

#ifdef FLOOR_SAME_WINDOWS
HFONT font;

// As Unit1.dfm places them, at 96 dpi.
struct Child {
  const char* name;  // telmora.exe's, for the phase table
  const char* cls;
  const char* text;
  DWORD style;
  DWORD exStyle;
  int x, y, w, h;
  bool inGroup;
};
constexpr Child kChildren[] = {
    {"GroupBox2", "BUTTON", "New/Edit Command", WS_VISIBLE | BS_GROUPBOX, 0, 8, 80, 297, 129, false},
    {"Edit3", "EDIT", "", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 80, 24, 177, 21, true},
    {"Button3", "BUTTON", "OK", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 80, 88, 75, 25, true},
    {"Edit1", "EDIT", "", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 80, 56, 177, 21, true},
    {"Button2", "BUTTON", "...", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 264, 56, 25, 25, true},
    {"Button1", "BUTTON", "Button1", WS_TABSTOP | BS_PUSHBUTTON, 0, 568, 16, 75, 25, false},  // hidden, as there
};
#endif

#ifdef FLOOR_PICTURES
struct Picture {
  HBITMAP bitmap = nullptr;
  int width = 0, height = 0;
};
Picture logo, banner;

// No error handling beyond libjpeg's own: the pictures are the floor's own resources.
Picture Decode(const char* resource) {
  Picture p;
  HRSRC r = FindResourceA(nullptr, resource, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  if (!r) return p;
  const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, r)));
  jpeg_decompress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, SizeofResource(nullptr, r));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  p.width = int(info.output_width), p.height = int(info.output_height);
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof bi.bmiHeader, p.width, -p.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  p.bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  const std::size_t stride = (std::size_t(p.width) * 3 + 3) & ~std::size_t(3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = static_cast<unsigned char*>(bits) + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return p;
}

void DrawPicture(HDC dc, const Picture& p, int x, int y, int w, int h) {
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, p.bitmap);
  if (w == p.width && h == p.height) {
    BitBlt(dc, x, y, w, h, source, 0, 0, SRCCOPY);
  } else {
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchBlt(dc, x, y, w, h, source, 0, 0, p.width, p.height, SRCCOPY);
  }
  SelectObject(source, old);
  DeleteDC(source);
}

struct Label {
  const char* text;
  int x, y, w, h;
  bool white, wrap;
};
constexpr Label kLabels[] = {
    {"Copyright (c) 2026 Vornak Softwares", 416, 16, 165, 13, true, false},
    {"All rights reserved.", 416, 40, 86, 13, true, false},
    {"Current Commands", 320, 80, 89, 13, false, false},
    {"Telmora helps you to define commands which can be used in the \"Run\" dialog to start "
     "programs, batch files, DOS command files and Screen Saver files easily.",
     320, 104, 353, 39, false, true},
    {"You can choose a command from the above menu for editing or defining a new command by "
     "entering the name of the command and choose the path by the ... button.",
     320, 144, 352, 39, false, true},
    {"Permission of Registry I/O is required.", 320, 200, 353, 17, false, true},
    {"You are not needed to enter \".EXE\" for the command at the 'Run dialog\".", 320, 184, 353, 13, false, false},
    {"Command", 8 + 24, 80 + 24, 47, 13, false, false},
    {"Path", 8 + 48, 80 + 56, 22, 13, false, false},
};

void Paint(HWND w) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  DrawPicture(dc, logo, 0, 0, 265, 65);
  DrawPicture(dc, banner, 264, 0, 417, 63);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  for (const Label& l : kLabels) {
    RECT r{l.x, l.y, l.x + l.w, l.y + l.h};
    SetTextColor(dc, l.white ? RGB(255, 255, 255) : GetSysColor(COLOR_WINDOWTEXT));
    DrawTextA(dc, l.text, -1, &r, DT_LEFT | DT_EXPANDTABS | (l.wrap ? DT_WORDBREAK : 0));
  }
  SelectObject(dc, old);
  EndPaint(w, &ps);
}
#endif

LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
#ifdef FLOOR_SAME_WINDOWS
    case WM_MEASUREITEM:
      reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight =
          reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemID == UINT(-1) ? 14 : 16;
      return TRUE;
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      const bool selected = (d->itemState & ODS_SELECTED) != 0;
      FillRect(d->hDC, &d->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
      if (d->itemID != UINT(-1)) {
        char text[1024];
        const LRESULT n = SendMessageA(d->hwndItem, CB_GETLBTEXT, d->itemID, LPARAM(text));
        HGDIOBJ old = SelectObject(d->hDC, font);
        SetBkMode(d->hDC, TRANSPARENT);
        SetTextColor(d->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        ExtTextOutA(d->hDC, d->rcItem.left + 2, d->rcItem.top, ETO_CLIPPED, &d->rcItem, text,
                    n > 0 ? UINT(n) : 0, nullptr);
        SelectObject(d->hDC, old);
      }
      return TRUE;
    }
#endif
#ifdef FLOOR_PICTURES
    case WM_PAINT:
      Paint(w);
      return 0;
#endif
    default:
      return DefWindowProcA(w, msg, wp, lp);
  }
}

}  // namespace

TELMORA_PHASE_STATIC_INIT()

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int) {
  TELMORA_PHASE("C++ initialisers to WinMain");
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = "FloorWindow";
  RegisterClassA(&wc);
#ifdef FLOOR_SAME_WINDOWS
  // The form's place and client size, in a dialog frame.
  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, exStyle = WS_EX_DLGMODALFRAME;
  RECT frame{0, 0, 681, 223};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  HWND w = CreateWindowExA(exStyle, wc.lpszClassName, "Floor", style, 150, 235, frame.right - frame.left,
                           frame.bottom - frame.top, nullptr, nullptr, inst, nullptr);
  TELMORA_PHASE("application window");
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  TELMORA_PHASE("common controls");
  font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH, "MS Sans Serif");
  TELMORA_PHASE("fonts");
#ifdef FLOOR_PICTURES
  logo = Decode("LOGO");
  banner = Decode("BANNER");
  TELMORA_PHASE("pictures");
#endif
  HWND group = nullptr;
  UINT id = 0x100;
  for (const Child& c : kChildren) {
    HWND h = CreateWindowExA(c.exStyle, c.cls, c.text, WS_CHILD | c.style, c.x, c.y, c.w, c.h,
                             c.inGroup ? group : w, HMENU(UINT_PTR(id++)), inst, nullptr);
    if (!group) group = h;
    SendMessageA(h, WM_SETFONT, WPARAM(font), FALSE);
    TELMORA_PHASE(c.name);
  }
  HWND combo = CreateWindowExA(0, "COMBOBOX", "",
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST |
                                   CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
                               416, 80, 241, 22 + 8 * 16 + 2, w, HMENU(UINT_PTR(id)), inst, nullptr);
  SendMessageA(combo, WM_SETFONT, WPARAM(font), FALSE);
  TELMORA_PHASE("ComboBox1");
#else
  HWND w = CreateWindowExA(0, wc.lpszClassName, "Floor", WS_OVERLAPPEDWINDOW, 100, 100, 480, 300,
                           nullptr, nullptr, inst, nullptr);
  HWND combo = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL,
                               10, 10, 200, 200, w, nullptr, inst, nullptr);
#endif
  Fill(combo);
  TELMORA_PHASE("filling the list");
  ShowWindow(w, SW_SHOW);
  TELMORA_PHASE("show window");
  MSG m;
  for (;;) {
    TELMORA_PHASE_IDLE();
    if (GetMessageA(&m, nullptr, 0, 0) <= 0) break;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  return 0;
}
