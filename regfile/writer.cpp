#include <algorithm>

#include "regfile/format.h"

namespace regfile {

using namespace format;

namespace {

// regedit's quoted string: only backslash and quote are escaped; a line break (only in a
// name, where nothing else can hold it) as Wine's regedit writes it.
void AppendQuoted(std::u16string& out, Text s) {
  out += u'"';
  for (const char16_t c : s) {
    if (c == u'\\' || c == u'"') out += u'\\';
    // A backslash or quote gets its escape above and then falls through to the last branch; CR and
    // LF are replaced by their two-character escapes.
    if (c == u'\n') out += u"\\n";
    else if (c == u'\r') out += u"\\r";
    else out += c;
  }
  out += u'"';
}

// A REG_SZ that a quoted string holds exactly: whole units, one NUL at the end, no line
// break, no lone surrogate (a UTF-8 file could not hold it).
bool FitsQuoted(const std::vector<std::uint8_t>& data, std::u16string& text) {
  // Only an even size of at least one unit can be whole UTF-16 units ending in NUL: 4 bytes 41 00
  // 00 00 give the text "A".
  if (data.size() < 2 || data.size() % 2) return false;
  text.resize(data.size() / 2 - 1);
  // Units are little-endian byte pairs, and the final NUL unit is left out of text.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
  if (data[data.size() - 2] || data[data.size() - 1]) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Any NUL before the last unit, or a CR or LF, would not read back as the same bytes.
    if (c == 0 || c == u'\r' || c == u'\n') return false;
    // A valid pair is stepped over as one; a surrogate outside a pair refuses the quoted form.
    if (text::PairAt(Text(text), i)) ++i;
    else if (text::IsSurrogate(c)) return false;
  }
  return true;
}

void WriteValue(std::u16string& out, const Value& v, Text keyPath) {
  // Where this value's line begins, for the line-length limit and the first wrap.
  const std::size_t start = out.size();
  auto fail = [&](const std::string& why) {
    throw Error(0, "the value " + Quote(v.name) + " of " + Quote(keyPath) + " cannot be written: " + why);
  };
  if (v.name.find(u'\0') != Text::npos) fail("its name holds a NUL character");
  if (v.name.size() > kMaxValueNameChars) fail("its name is too long");
  if (v.data.size() > kMaxValueBytes) fail("its data is larger than the reader accepts");
  if (v.name.empty()) out += u'@';
  else AppendQuoted(out, v.name);
  out += u'=';
  std::u16string text;
  if (v.deleted) {
    out += u'-';
  } else if (v.type == kSz && FitsQuoted(v.data, text) && out.size() - start + 2 * text.size() + 2 <= kMaxLineChars) {
    AppendQuoted(out, text);
  } else if (v.type == kDword && v.data.size() == 4) {
    // Little-endian; the top byte is widened first, so shifting it by 24 stays unsigned.
    const std::uint32_t n = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (std::uint32_t(v.data[3]) << 24);
    const std::string digits = text::Hex(n, 8);
    out += u"dword:";
    out.append(digits.begin(), digits.end());
  } else {
    // Every type but REG_BINARY names its number, including a REG_SZ or REG_DWORD that did not fit
    // its short form.
    const std::string type = v.type == kBinary ? "hex:" : "hex(" + text::Hex(v.type) + "):";
    out.append(type.begin(), type.end());
    // The first line counts the name and the type prefix too.
    std::size_t lineStart = start;
    for (std::size_t i = 0; i < v.data.size(); ++i) {
      out += char16_t(text::kHexDigits[v.data[i] >> 4]);
      out += char16_t(text::kHexDigits[v.data[i] & 15]);
      // No comma after the last byte, so a value never ends in a continuation.
      if (i + 1 == v.data.size()) break;
      out += u',';
      // regedit wraps once a line holds 77 characters, continuing two spaces in.
      if (out.size() - lineStart >= 77) {
        // A continuation: backslash, CRLF, then two spaces; lineStart then counts those spaces.
        out += u"\\\r\n  ";
        lineStart = out.size() - 2;
      }
    }
  }
  out += u"\r\n";
}

}  // namespace

std::u16string NameText(std::u16string_view name) {
  if (name.empty()) return u"@";
  std::u16string out;
  AppendQuoted(out, name);
  return out;
}

std::u16string ValueText(const Value& v) {
  // With no name WriteValue writes "@=" first, which the cut below removes together with the CRLF;
  // no name fault can arise.
  Value unnamed = v;
  unnamed.name.clear();
  std::u16string out;
  WriteValue(out, unnamed, u"");
  out = out.substr(2, out.size() - 4);  // after "@=", before the line end
  // Each continuation is 5 units, removed so the hex data stays on one line.
  for (std::size_t at; (at = out.find(u"\\\r\n  ")) != std::u16string::npos;) out.erase(at, 5);
  return out;
}

std::string KeyPathFault(std::u16string_view path) {
  try {
    // CheckPath reports by throwing Error, whose message becomes the fault.
    CheckPath(path, 0);
  } catch (const Error& e) {
    return e.what();
  }
  if (path.find_first_of(u"\r\n") != Text::npos) return "its name holds a line break";
  if (path.find(u'\0') != Text::npos) return "its name holds a NUL character";
  return {};
}

void AppendKey(std::u16string& out, const Key& key) {
  if (const std::string why = KeyPathFault(key.path); !why.empty())
    throw Error(0, "the key " + Quote(key.path) + " cannot be written: " + why);
  out += key.deleted ? u"[-" : u"[";
  out += key.path;
  out += u"]\r\n";
  // A deleted key line stands alone; values under it are refused.
  if (key.deleted && !key.values.empty())
    throw Error(0, "the key " + Quote(key.path) + " is deleted and has values");
  for (const Value& v : key.values) WriteValue(out, v, key.path);
  out += u"\r\n";
}

std::u16string Write(const std::vector<Key>& keys) {
  std::u16string out(kHeader);
  out += u"\r\n\r\n";
  for (const Key& key : keys) AppendKey(out, key);
  return out;
}

// The byte-order mark FF FE, then each unit low byte first; no unit is checked, so a lone
// surrogate is written as it is.
std::vector<std::uint8_t> EncodeUtf16(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(2 + 2 * text.size());
  out.push_back(0xFF);
  out.push_back(0xFE);
  for (const char16_t c : text) {
    out.push_back(std::uint8_t(c));
    out.push_back(std::uint8_t(c >> 8));
  }
  return out;
}

}  // namespace regfile
