#pragma once
// A picture control: no window of its own, painted by its parent.
#include <string>
#include <vector>

#include "vcl/controls.h"
#include "vcl/jpeg.h"

namespace vcl {

class TImage : public TControl {
public:
  const char* ClassName() const override { return "TImage"; }
  // The picture at its own size (decoded again if a stretched one let it go).
  const TJPEGImage& Picture() const;
  bool Stretch() const { return stretch_; }
  // The size the picture is drawn at when not stretched: its own, scaled with the layout.
  SIZE DrawnSize() const;
  bool SetProperty(std::string_view name, const TValue& value) override;
  void ScaleBy(int multiplier, int divider) override;
  void Loaded() override;
  void Paint(HDC dc) override;

private:
  mutable TJPEGImage picture_;
  std::vector<unsigned char> data_;  // the JPEG file, to decode it again
  // The picture resampled to DrawnSize() where that is not its own, or stretched to the
  // control's size (then picture_ is let go until someone asks for it).
  TJPEGImage drawn_;
  int drawnWidth_ = 0, drawnHeight_ = 0;  // 0: the picture's own size
  bool stretch_ = false;
};

}  // namespace vcl
