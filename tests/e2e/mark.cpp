// A stand-in program for a defined command: leaves a mark so that a test can tell it ran.
// Writes its own command line into the file named by its first argument, or, without one,
// into "<its own path>.mark".
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  std::string target;
  if (argc > 1) {
    target = argv[1];
  } else {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 2;
    target = std::string(self, n) + ".mark";
  }
  FILE* f = std::fopen(target.c_str(), "wb");
  if (!f) return 3;
  std::fprintf(f, "mark\n%s\n", GetCommandLineA());
  return std::fclose(f) == 0 ? 0 : 4;
}
