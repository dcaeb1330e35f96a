// Benchmark, not a test: how long the command list takes to fill, straight from a list of
// strings and through the store from a key with many commands. Prints figures.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/scratch_key.h"
#include "ui/Unit1.h"
#include "ui/ansi_commands.h"

namespace {

double Now() {
  static LARGE_INTEGER freq = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) / double(freq.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  testing_support::ScratchKey scratch;
  TForm1 form(nullptr, scratch.root());

  // The list alone: as many items as a big App Paths key holds.
  double t0 = Now();
  {
    vcl::TStringsUpdate update(form.ComboBox1->Items());
    form.ComboBox1->Items().Clear();
    form.ComboBox1->Items().Reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) form.ComboBox1->Items().Add("command" + std::to_string(i) + ".EXE");
  }
  double fill = Now() - t0;
  std::printf("fill %d items into the list: %.3f s\n", count, fill);

  // For comparison: the same messages to a bare combo box of the same styles.
  HWND bare = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL,
                              0, 0, 200, 200, form.Handle(), nullptr, nullptr, nullptr);
  t0 = Now();
  SendMessageA(bare, WM_SETREDRAW, FALSE, 0);
  SendMessageA(bare, CB_INITSTORAGE, WPARAM(count), LPARAM(count) * 24);
  for (int i = 0; i < count; ++i) {
    const std::string item = "command" + std::to_string(i) + ".EXE";
    SendMessageA(bare, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
  SendMessageA(bare, WM_SETREDRAW, TRUE, 0);
  std::printf("fill %d items into a bare combo box: %.3f s\n", count, Now() - t0);
  t0 = Now();
  SendMessageA(bare, CB_RESETCONTENT, 0, 0);
  std::printf("empty the bare combo box: %.3f s\n", Now() - t0);
  t0 = Now();
  form.ComboBox1->Items().Clear();
  std::printf("empty the list: %.3f s\n", Now() - t0);
  DestroyWindow(bare);

  // Through the store: the refresh handler on a key with that many commands.
  HKEY list;
  RegCreateKeyExA(scratch.root(), testing_support::ListPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &list, nullptr);
  t0 = Now();
  for (int i = 0; i < count; ++i) {
    HKEY k;
    const std::string name = "command" + std::to_string(i) + ".EXE";
    if (RegCreateKeyExA(list, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) == ERROR_SUCCESS)
      RegCloseKey(k);
  }
  RegCloseKey(list);
  std::printf("create %d subkeys (setup): %.3f s\n", count, Now() - t0);
  t0 = Now();
  form.Button1Click(form.Button1);
  double refresh = Now() - t0;
  std::printf("refresh (list %zu commands into the list): %.3f s\n", form.ComboBox1->Items().Count(),
              refresh);
  t0 = Now();
  vcl::TStringList plain;
  ansi::ListCommands(plain, scratch.root());
  std::printf("the same listing into a plain list (registry share): %.3f s\n", Now() - t0);
  return 0;
}
