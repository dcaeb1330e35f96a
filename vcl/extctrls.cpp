#include "vcl/extctrls.h"

#include <cstring>

#include "vcl/startup_phases.h"

namespace vcl {

namespace {

// Picture data as stored: the picture class's name (a length byte, then the name),
// then the class's own data; a JPEG picture's is a 32-bit little-endian size and the file,
// which is kept in file.
void ReadPicture(const std::vector<unsigned char>& data, TJPEGImage& picture, std::vector<unsigned char>& file) {
  if (data.empty() || data.size() < 1u + data[0])
    InvalidValue("Picture.Data", "too short");
  std::string cls(reinterpret_cast<const char*>(data.data() + 1), data[0]);
  if (cls != "TJPEGImage") throw EReadError("Picture class " + cls + " not found");
  std::size_t at = 1u + data[0];
  if (data.size() - at < 4) InvalidValue("Picture.Data", "no size");
  std::size_t size = std::size_t(data[at]) | std::size_t(data[at + 1]) << 8 |
                     std::size_t(data[at + 2]) << 16 | std::size_t(data[at + 3]) << 24;
  at += 4;
  if (size != data.size() - at)
    InvalidValue("Picture.Data", "size does not match the data");
  try {
    [[maybe_unused]] const long long start = TELMORA_PHASE_NOW();
    picture.LoadFromMemory(data.data() + at, size);
    TELMORA_PHASE_ADD("pictures decoded", start);
    file.assign(data.begin() + std::ptrdiff_t(at), data.end());
  } catch (const std::runtime_error& e) {
    InvalidValue("Picture.Data", e.what());
  }
}

}  // namespace

bool TImage::SetProperty(std::string_view name, const TValue& v) {
  if (name == "Stretch") stretch_ = v.AsBool(name);
  else if (name == "Picture.Data") ReadPicture(v.AsBinary(name), picture_, data_);
  else return TControl::SetProperty(name, v);
  return true;
}

const TJPEGImage& TImage::Picture() const {
  if (picture_.Empty() && !data_.empty()) picture_.LoadFromMemory(data_.data(), data_.size());
  return picture_;
}

SIZE TImage::DrawnSize() const {
  return {drawnWidth_ ? drawnWidth_ : picture_.Width(), drawnHeight_ ? drawnHeight_ : picture_.Height()};
}

void TImage::ScaleBy(int m, int d) {
  TControl::ScaleBy(m, d);
  const SIZE own = DrawnSize();  // before Loaded, so the picture is still there
  drawnWidth_ = MulDiv(own.cx, m, d);
  drawnHeight_ = MulDiv(own.cy, m, d);
}

// Resampled or stretched once here, so that painting stays a blit. A stretched picture is
// drawn from its stretched copy only: the one at its own size goes (the banner's is four
// times as big) and is decoded again if it is asked for.
void TImage::Loaded() {
  if (picture_.Empty()) return;
  if (stretch_) {
    if (width_ <= 0 || height_ <= 0) return;
    [[maybe_unused]] const long long start = TELMORA_PHASE_NOW();
    drawn_.AssignStretched(picture_, width_, height_);
    picture_.Clear();
    TELMORA_PHASE_ADD("pictures resampled", start);
    return;
  }
  std::vector<unsigned char>().swap(data_);  // the file's bytes are not needed again
  const SIZE size = DrawnSize();
  if (size.cx <= 0 || size.cy <= 0) return;
  if (size.cx != picture_.Width() || size.cy != picture_.Height()) {
    [[maybe_unused]] const long long start = TELMORA_PHASE_NOW();
    drawn_.AssignResampled(picture_, size.cx, size.cy);
    TELMORA_PHASE_ADD("pictures resampled", start);
  }
}

void TImage::Paint(HDC dc) {
  const RECT r = BoundsRect();
  if (stretch_) {
    // Resized since: stretched again from the picture itself.
    if (!drawn_.Empty() && drawn_.Width() == width_ && drawn_.Height() == height_) drawn_.Draw(dc, r, false);
    else Picture().Draw(dc, r, true);
  } else if (!drawn_.Empty()) {
    drawn_.Draw(dc, r, false);
  } else {
    picture_.Draw(dc, r, false);
  }
}

}  // namespace vcl
