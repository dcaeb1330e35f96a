/*
 * Turns description values into Windows colours and fonts, and reads the screen's resolution once.
 * A TColor with its top byte set is a system colour index, which is looked up with GetSysColor
 * when converted; any other value is an RGB value. Font properties fill a TFont, and TFontCache
 * makes one GDI font per distinct Key and keeps each alive as long as the cache.
 */
#include "vcl/graphics.h"

#include "vcl/startup_phases.h"

namespace vcl {

COLORREF ColorToRGB(TColor color) {
  // All of the top byte must be set: clWindow gives GetSysColor(COLOR_WINDOW) from its low byte.
  // Any other value keeps its low 24 bits as RGB.
  if ((color & kSystemColor) == kSystemColor) return GetSysColor(int(color & 0xFF));
  return COLORREF(color & 0xFFFFFF);
}

TColor ColorFromValue(std::string_view property, const TValue& value) {
  // A number is taken as it stands; it counts as a system colour only if its top byte is set.
  if (value.kind == TValue::Kind::Integer) return TColor(value.integer);
  const std::string& id = value.AsIdent(property);
  static const std::pair<const char*, TColor> kNames[] = {
      {"clBtnFace", clBtnFace}, {"clWindowText", clWindowText}, {"clWindow", clWindow},
      {"clWhite", clWhite},     {"clBlack", clBlack},
  };
  // Only these five names are known; any other identifier is an invalid colour.
  for (const auto& [n, c] : kNames)
    if (id == n) return c;
  InvalidValue(property, "unknown colour ", id);
}

int ScreenPixelsPerInch() {
  // Read once; 0 until then. Windows belong to the thread that made them, and so does this.
  static int dpi = 0;
  if (!dpi) {
    HDC dc = GetDC(nullptr);
    const int v = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    // A missing screen DC or an answer that is not positive falls back to 96, so a description
    // stored at 96 dpi is not scaled.
    dpi = v > 0 ? v : 96;
  }
  return dpi;
}

bool TFont::SetProperty(std::string_view prop, const TValue& v) {
  if (prop == "Name") name = v.AsString("Font.Name");
  else if (prop == "Height") height = v.AsInt("Font.Height");
  else if (prop == "Color") color = ColorFromValue("Font.Color", v);
  else if (prop == "Charset") {
    // Charset takes a number, DEFAULT_CHARSET or ANSI_CHARSET; anything else is an invalid value.
    if (v.kind == TValue::Kind::Integer) charset = v.AsInt("Font.Charset");
    else if (v.AsIdent("Font.Charset") == "DEFAULT_CHARSET") charset = DEFAULT_CHARSET;
    else if (v.text == "ANSI_CHARSET") charset = ANSI_CHARSET;
    else InvalidValue("Font.Charset", v.text);
  } else if (prop == "Style") {
    // Style replaces all four flags, so an empty set gives a plain font.
    bold = italic = underline = strikeOut = false;
    for (const std::string& s : v.AsSet("Font.Style")) {
      if (s == "fsBold") bold = true;
      else if (s == "fsItalic") italic = true;
      else if (s == "fsUnderline") underline = true;
      else if (s == "fsStrikeOut") strikeOut = true;
      else InvalidValue("Font.Style", s);
    }
  } else {
    return false;
  }
  return true;
}

HFONT TFontCache::Get(const TFont& f) {
  // Fonts are compared by Key, which leaves out colour, since an HFONT has none: fonts that differ
  // only in colour share one handle.
  for (const auto& [font, handle] : fonts_)
    if (font.Key() == f.Key()) return handle.get();
  [[maybe_unused]] const long long start = TELMORA_PHASE_NOW();
  HFONT font = CreateFontA(f.height, 0, 0, 0, f.bold ? FW_BOLD : FW_NORMAL, f.italic, f.underline,
                           f.strikeOut, BYTE(f.charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH, f.name.c_str());
  // The stock font is returned without being cached, so the next request for the same font tries
  // CreateFontA again.
  if (!font) return HFONT(GetStockObject(DEFAULT_GUI_FONT));  // still readable text
  fonts_.emplace_back(f, win::UniqueFont(font));
  TELMORA_PHASE_ADD("fonts", start);
  return font;
}

}  // namespace vcl
