// Placeholder entry point until the window exists: proves the static link with libjpeg.
#include <windows.h>

#include <cstdio>

#include <jpeglib.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_destroy_decompress(&info);
  MessageBoxA(nullptr, "Telmora is being built.", "Telmora", MB_OK);
  return 0;
}
