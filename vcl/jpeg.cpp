#include "vcl/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include <jpeglib.h>

#include "vcl/resample.h"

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

BITMAPINFO Header(int width, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

// Bytes from one 24-bit row to the next: rows of a DIB are 4-byte aligned.
std::size_t Stride(int width) { return (std::size_t(width) * 3 + 3) & ~std::size_t(3); }

// What DecodeInto leaves: plain C data only, as setjmp and longjmp require.
struct RawPicture {
  HBITMAP bitmap;
  unsigned char* bits;
  int width, height;
  std::size_t stride;
};

// Returns false with err.message set. Decodes straight into a new DIB section (out.bitmap,
// which the caller owns whether or not this succeeds).
bool DecodeInto(jpeg_decompress_struct& info, ErrorManager& err, const unsigned char* data,
                std::size_t size, RawPicture& out) {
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
  out.width = int(info.output_width);
  out.height = int(info.output_height);
  out.stride = Stride(out.width);
  const BITMAPINFO bi = Header(out.width, out.height);
  void* section = nullptr;
  out.bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &section, nullptr, 0);
  if (!out.bitmap || !section) {
    jpeg_destroy_decompress(&info);
    std::strcpy(err.message, "not enough memory for the picture");
    return false;
  }
  out.bits = static_cast<unsigned char*>(section);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.bits + out.stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

TJPEGImage::Picture Decode(const unsigned char* data, std::size_t size) {
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) throw std::runtime_error("JPEG error: not a JPEG picture.");
  jpeg_decompress_struct info{};
  ErrorManager err{};
  RawPicture raw{};
  const bool ok = DecodeInto(info, err, data, size, raw);
  TJPEGImage::Picture picture;
  picture.bitmap.reset(raw.bitmap);
  if (!ok) throw std::runtime_error(std::string("JPEG error: ") + err.message);
  picture.bits = raw.bits;
  picture.width = raw.width, picture.height = raw.height;
  picture.stride = raw.stride;
  return picture;
}

}  // namespace

void TJPEGImage::LoadFromMemory(const unsigned char* data, std::size_t size) {
  picture_ = Decode(data, size);
}

void TJPEGImage::Draw(HDC dc, const RECT& dest, bool stretch) const {
  if (Empty()) return;
  const win::UniqueMemoryDC source(CreateCompatibleDC(dc));
  if (!source) return;
  const win::Selected picture(source.get(), picture_.bitmap.get());
  const int width = picture_.width, height = picture_.height;
  if (stretch) {
    int oldMode = SetStretchBltMode(dc, HALFTONE);
    POINT oldOrg;
    SetBrushOrgEx(dc, 0, 0, &oldOrg);  // HALFTONE wants the brush origin reset
    StretchBlt(dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, source.get(),
               0, 0, width, height, SRCCOPY);
    SetBrushOrgEx(dc, oldOrg.x, oldOrg.y, nullptr);
    SetStretchBltMode(dc, oldMode);
  } else {
    BitBlt(dc, dest.left, dest.top, width, height, source.get(), 0, 0, SRCCOPY);
  }
}

unsigned long TJPEGImage::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= picture_.width || y >= picture_.height)
    throw std::out_of_range("Pixel outside the picture.");
  GdiFlush();  // the section's bits are current once GDI has finished with them
  const unsigned char* p = picture_.bits + picture_.stride * std::size_t(y) + std::size_t(x) * 3;
  return (unsigned long)(p[2]) << 16 | (unsigned long)(p[1]) << 8 | p[0];
}

TPixels TJPEGImage::Pixels() const {
  GdiFlush();  // the section's bits are current once GDI has finished with them
  return {picture_.bits, picture_.width, picture_.height, picture_.stride};
}

namespace {

// A new top-down 24-bit DIB section, as the decoder makes them.
TJPEGImage::Picture NewPicture(int width, int height, unsigned char*& bits) {
  const BITMAPINFO bi = Header(width, height);
  void* section = nullptr;
  TJPEGImage::Picture picture;
  picture.bitmap.reset(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &section, nullptr, 0));
  if (!picture.bitmap || !section) throw std::runtime_error("JPEG error: not enough memory for the picture");
  bits = static_cast<unsigned char*>(section);
  picture.bits = bits;
  picture.width = width, picture.height = height;
  picture.stride = Stride(width);
  return picture;
}

}  // namespace

// A picture drawn at another size than its own: resampled once, then blitted like any other.
void TJPEGImage::AssignResampled(const TJPEGImage& source, int width, int height) {
  if (source.Empty() || width <= 0 || height <= 0) throw std::invalid_argument("nothing to resample");
  unsigned char* bits = nullptr;
  Picture picture = NewPicture(width, height, bits);
  Resample(source.Pixels(), bits, width, height, picture.stride);
  picture_ = std::move(picture);
}

void TJPEGImage::AssignStretched(const TJPEGImage& source, int width, int height) {
  if (source.Empty() || width <= 0 || height <= 0) throw std::invalid_argument("nothing to stretch");
  unsigned char* bits = nullptr;
  Picture picture = NewPicture(width, height, bits);
  {
    const win::UniqueMemoryDC dc(CreateCompatibleDC(nullptr));
    if (!dc) throw std::runtime_error("JPEG error: not enough memory for the picture");
    const win::Selected into(dc.get(), picture.bitmap.get());
    source.Draw(dc.get(), {0, 0, width, height}, true);
  }
  GdiFlush();  // the bits are whole before anything reads or blits them
  picture_ = std::move(picture);
}

}  // namespace vcl
