#pragma once
// A picture control: no window of its own, painted by its parent.
#include <string>

#include "vcl/controls.h"
#include "vcl/jpeg.h"

namespace vcl {

class TImage : public TControl {
public:
  const char* ClassName() const override { return "TImage"; }
  const TJPEGImage& Picture() const { return picture_; }
  bool Stretch() const { return stretch_; }
  // The size the picture is drawn at when not stretched: its own, scaled with the layout.
  SIZE DrawnSize() const;
  bool SetProperty(std::string_view name, const TValue& value) override;
  void ScaleBy(int multiplier, int divider) override;
  void Loaded() override;
  void Paint(HDC dc) override;

private:
  TJPEGImage picture_;
  TJPEGImage drawn_;  // the picture resampled to DrawnSize(), where that is not its own
  int drawnWidth_ = 0, drawnHeight_ = 0;  // 0: the picture's own size
  bool stretch_ = false;
};

}  // namespace vcl
