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
  bool SetProperty(std::string_view name, const TValue& value) override;
  void Paint(HDC dc) override;

private:
  TJPEGImage picture_;
  bool stretch_ = false;
};

}  // namespace vcl
