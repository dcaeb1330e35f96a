#pragma once
// Colours, fonts and the screen's resolution.
#include <windows.h>

#include <utility>
#include <vector>
#include <string>
#include <string_view>
#include <tuple>

#include "vcl/classes.h"
#include "win/unique.h"

namespace vcl {

// A colour: an RGB value, or a system colour index with the top byte set.
using TColor = unsigned long;
inline constexpr TColor kSystemColor = 0xFF000000;
inline constexpr TColor clBtnFace = kSystemColor | COLOR_BTNFACE;
inline constexpr TColor clWindowText = kSystemColor | COLOR_WINDOWTEXT;
inline constexpr TColor clWindow = kSystemColor | COLOR_WINDOW;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBlack = 0x000000;

COLORREF ColorToRGB(TColor color);
// Reads a colour value of the description (clBtnFace, clWhite, ..., or a number).
TColor ColorFromValue(std::string_view property, const TValue& value);

// The screen's dots per inch, which the description's 96 are scaled to.
int ScreenPixelsPerInch();

struct TFont {
  std::string name = "MS Sans Serif";
  int height = -11;  // negative: character height in pixels, as CreateFont takes it
  int charset = DEFAULT_CHARSET;
  TColor color = clWindowText;
  bool bold = false, italic = false, underline = false, strikeOut = false;

  // Font.Name, Font.Height, ...; false when name is not a font property.
  bool SetProperty(std::string_view name, const TValue& value);
  auto Key() const {
    return std::tie(name, height, charset, bold, italic, underline, strikeOut);
  }
};

// One GDI font per distinct description, alive as long as the cache (the form).
class TFontCache {
public:
  TFontCache() = default;
  TFontCache(const TFontCache&) = delete;
  TFontCache& operator=(const TFontCache&) = delete;
  HFONT Get(const TFont& font);

private:
  std::vector<std::pair<TFont, win::UniqueFont>> fonts_;  // a handful: a linear search will do
};

}  // namespace vcl
