#include "vcl/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

namespace vcl {

namespace {

// libjpeg reports errors through a callback that must not return; it jumps back here
// (an exception must not cross the C library's frames).
struct ErrorManager {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  err->mgr.format_message(info, err->message);
  std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr, int) {}  // warnings are not worth a word here

// Plain C data only between setjmp and longjmp; returns false with err->message set.
bool Decode(jpeg_decompress_struct& info, ErrorManager& err, const unsigned char* data,
            std::size_t size, std::vector<unsigned char>& out, int& width, int& height,
            std::size_t& stride) {
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnError;
  err.mgr.emit_message = OnMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGR;  // the DIB's byte order
  jpeg_start_decompress(&info);
  width = int(info.output_width);
  height = int(info.output_height);
  stride = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
  out.resize(stride * std::size_t(height));
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

void TJPEGImage::LoadFromMemory(const unsigned char* data, std::size_t size) {
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) throw std::runtime_error("JPEG error: not a JPEG picture.");
  jpeg_decompress_struct info{};
  ErrorManager err{};
  std::vector<unsigned char> pixels;
  int w = 0, h = 0;
  std::size_t stride = 0;
  if (!Decode(info, err, data, size, pixels, w, h, stride))
    throw std::runtime_error(std::string("JPEG error: ") + err.message);
  bgr_ = std::move(pixels);
  width_ = w, height_ = h, stride_ = stride;
}

void TJPEGImage::Draw(HDC dc, const RECT& dest, bool stretch) const {
  if (Empty()) return;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width_;
  bi.bmiHeader.biHeight = -height_;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  if (stretch) {
    int oldMode = SetStretchBltMode(dc, HALFTONE);
    POINT oldOrg;
    SetBrushOrgEx(dc, 0, 0, &oldOrg);  // HALFTONE wants the brush origin reset
    StretchDIBits(dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, 0, 0,
                  width_, height_, bgr_.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
    SetBrushOrgEx(dc, oldOrg.x, oldOrg.y, nullptr);
    SetStretchBltMode(dc, oldMode);
  } else {
    SetDIBitsToDevice(dc, dest.left, dest.top, DWORD(width_), DWORD(height_), 0, 0, 0,
                      UINT(height_), bgr_.data(), &bi, DIB_RGB_COLORS);
  }
}

unsigned long TJPEGImage::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("Pixel outside the picture.");
  const unsigned char* p = bgr_.data() + stride_ * std::size_t(y) + std::size_t(x) * 3;
  return (unsigned long)(p[2]) << 16 | (unsigned long)(p[1]) << 8 | p[0];
}

}  // namespace vcl
