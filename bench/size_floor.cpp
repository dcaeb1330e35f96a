// The size floor: the C++ run time and libjpeg's decoder, linked as telmora.exe is, and
// nothing else. Decodes the JPEG file named on the command line, if any.
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// Reads the whole file in 4 KB pieces; a file that cannot be opened throws, and WinMain shows the
// message.
std::vector<unsigned char> ReadAll(const char* path) {
  std::vector<unsigned char> data;
  FILE* f = std::fopen(path, "rb");
  if (!f) throw std::runtime_error(std::string("cannot open ") + path);
  unsigned char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

// libjpeg's default error_exit ends the process; throwing instead lets WinMain report it.
void OnError(j_common_ptr) { throw std::runtime_error("bad JPEG"); }

std::size_t Decode(const std::vector<unsigned char>& data) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  err.error_exit = OnError;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  // One row buffer of width times components bytes, reused for every scanline: 640 pixels of RGB
  // need 1920 bytes.
  std::vector<unsigned char> row(std::size_t(info.output_width) * info.output_components);
  std::size_t rows = 0;
  while (info.output_scanline < info.output_height) {
    JSAMPROW p = row.data();
    rows += jpeg_read_scanlines(&info, &p, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return rows;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR cmd, int) {
  try {
    // The exit status is the row count masked to 7 bits, so the result is used: 300 rows gives 44.
    // An empty command line decodes nothing.
    if (cmd && *cmd) return int(Decode(ReadAll(cmd)) & 0x7f);
  } catch (const std::exception& e) {
    MessageBoxA(nullptr, e.what(), "floor", MB_OK);
  }
  return 0;
}
