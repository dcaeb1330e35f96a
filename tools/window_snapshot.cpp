// Development aid: builds the main window, shows it and writes what it shows to a BMP
// file (argument 1), to look at the layout at the screen's resolution. Not a test.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "tests/scratch_key.h"
#include "ui/Unit1.h"
#include "vcl/graphics.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: snapshot OUT.bmp [command...]\n");
    return 2;
  }
  testing_support::ScratchKey scratch;
  for (int i = 2; i < argc; ++i) testing_support::CreateRaw(scratch.root(), testing_support::ItemPath(argv[i]));
  TForm1 form(nullptr, scratch.root());
  // At the screen's origin: at a high DPI the window at its stored place runs off the screen,
  // and what is off the screen cannot be copied.
  SetWindowPos(form.Handle(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  form.Show();
  if (argc > 2) SendMessageA(form.ComboBox1->Handle(), WM_CHAR, WPARAM(argv[2][0]), 1);
  form.Edit1->SetText("C:\\Windows\\notepad.exe");
  for (int i = 0; i < 20; ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(20);
  }
  RECT r;
  GetWindowRect(form.Handle(), &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetWindowDC(form.Handle());
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
  GdiFlush();
  const DWORD stride = DWORD((w * 3 + 3) & ~3), size = stride * DWORD(h);
  BITMAPFILEHEADER fh{0x4D42, DWORD(sizeof fh + sizeof bi.bmiHeader + size), 0, 0,
                      DWORD(sizeof fh + sizeof bi.bmiHeader)};
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  std::fwrite(&fh, sizeof fh, 1, f);
  std::fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f);
  std::fwrite(bits, size, 1, f);
  std::fclose(f);
  std::printf("dpi %d window %dx%d client %dx%d screen %dx%d\n", vcl::ScreenPixelsPerInch(), w, h,
              form.ClientWidth(), form.ClientHeight(), GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  for (vcl::TComponent* c : form.Components())
    if (auto* ctl = dynamic_cast<vcl::TControl*>(c))
      std::printf("%-10s %4d %4d %4d %4d\n", c->Name().c_str(), ctl->Left(), ctl->Top(), ctl->Width(),
                  ctl->Height());
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(form.Handle(), screen);
  return 0;
}
