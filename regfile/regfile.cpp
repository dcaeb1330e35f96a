#include "regfile/regfile.h"

#include <algorithm>

namespace regfile {

namespace {

using Text = std::u16string_view;

constexpr char16_t kHeader[] = u"Windows Registry Editor Version 5.00";

// Only space and tab count as blanks.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }
// The high and low surrogate ranges: a high unit directly followed by a low one is a pair, and any
// other surrogate is lone.
bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

Text TrimLeft(Text s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}
Text TrimRight(Text s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}
Text Trim(Text s) { return TrimRight(TrimLeft(s)); }

// The value of one hex digit in either case, or -1 for anything else; callers test the result with
// >= 0.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// ASCII-only lower-casing: adding 32 maps 'A'..'Z' onto 'a'..'z', so any prefix given to
// StartsWithNoCase must be lower case.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool StartsWithNoCase(Text s, Text prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[i]) != prefix[i]) return false;
  return true;
}

// A piece of the file for a message, whole (a key path cut short could name another key):
// one line, lone surrogates shown as U+FFFD. Callers cut what is not a name or a path.
std::string Quote(Text s) {
  // Surrogate pairs pass through whole, while lone surrogates and control units below 0x20 become
  // U+FFFD. This keeps the text on one line and means ToUtf8 never throws here: a, LF, b is shown
  // quoted with U+FFFD in place of the line feed.
  std::u16string shown;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (IsHigh(c) && i + 1 < s.size() && IsLow(s[i + 1])) {
      shown += c;
      shown += s[++i];
    } else if (IsHigh(c) || IsLow(c) || c < 0x20) {
      shown += u'\xFFFD';
    } else {
      shown += c;
    }
  }
  return "'" + ToUtf8(shown) + "'";
}

// Lower-case hex without leading zeros, built from the low digit up. The do-while makes 0 give
// "0", and 42 gives "2a".
std::string Hex32(std::uint32_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), digits[v & 15]);
    v >>= 4;
  } while (v);
  return s;
}

// The file as UTF-16 text, without its byte-order mark.
std::u16string Decode(std::span<const std::uint8_t> file) {
  if (file.size() > kMaxFileBytes)
    throw Error(1, "the file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MB");
  // A UTF-16LE mark: each following byte pair is one unit, low byte first. An odd byte count
  // leaves out the last byte and reports the fault on the last line, which is one more than the
  // number of line feeds.
  if (file.size() >= 2 && file[0] == 0xFF && file[1] == 0xFE) {
    const std::size_t n = (file.size() - 2) / 2;
    std::u16string text(n, u'\0');
    for (std::size_t i = 0; i < n; ++i)
      text[i] = char16_t(file[2 + 2 * i] | (file[3 + 2 * i] << 8));
    if (file.size() % 2) {
      const std::size_t line = 1 + std::size_t(std::count(text.begin(), text.end(), u'\n'));
      throw Error(line, "the file ends in half a character (an odd number of bytes in UTF-16)");
    }
    return text;
  }
  // A big-endian mark is refused instead of being read as UTF-8. So is a non-zero byte followed by
  // a zero one, which is how ASCII in UTF-16LE starts.
  if (file.size() >= 2 && file[0] == 0xFE && file[1] == 0xFF)
    throw Error(1, "UTF-16 big-endian files are not supported; save the file as UTF-16LE");
  if (file.size() >= 2 && file[0] != 0 && file[1] == 0)
    throw Error(1, "UTF-16 text without a byte-order mark; save the file with one");
  std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
  // A UTF-8 byte-order mark is skipped.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  try {
    return FromUtf8(bytes);
  } catch (const Error&) {
    // Find the line for the message: decode line by line up to the fault.
    std::size_t line = 1, start = 0;
    // Each piece between LFs is decoded alone, and the first one that fails names the line. When
    // none fails alone, the last line is reported.
    for (;;) {
      const std::size_t end = bytes.find('\n', start);
      try {
        FromUtf8(bytes.substr(start, end == std::string_view::npos ? end : end - start));
      } catch (const Error&) {
        throw Error(line, "invalid UTF-8");
      }
      if (end == std::string_view::npos) throw Error(line, "invalid UTF-8");
      start = end + 1;
      ++line;
    }
  }
}

// The file's lines, numbered from 1, without their line ends (CRLF or LF).
class Lines {
public:
  // Keeps only a view, so the text must outlive this object.
  explicit Lines(Text text) : text_(text) {}

  // Returns false at the end of the text. The line number is raised first, so each Error names the
  // line being read. A file with no LF at all fails as truncated, or first as too long.
  bool Next(Text& out) {
    if (pos_ >= text_.size()) return false;
    ++line_;
    std::size_t end = text_.find(u'\n', pos_);
    const bool terminated = end != Text::npos;
    if (!terminated) end = text_.size();
    Text l = text_.substr(pos_, end - pos_);
    pos_ = terminated ? end + 1 : end;
    // Only a CR right before the LF belongs to the line end; any other CR is refused below.
    if (!l.empty() && l.back() == u'\r' && terminated) l.remove_suffix(1);
    if (l.size() > kMaxLineChars)
      throw Error(line_, "the line is longer than " + std::to_string(kMaxLineChars) + " characters");
    if (!terminated)
      throw Error(line_, "the file ends inside this line (truncated?): every line ends with a line break");
    if (l.find(u'\0') != Text::npos) throw Error(line_, "a NUL character in the text");
    if (l.find(u'\r') != Text::npos) throw Error(line_, "a carriage return inside the line");
    out = l;
    return true;
  }
  // The number of the line that Next returned last, or 0 before the first call.
  std::size_t Line() const { return line_; }

private:
  Text text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 0;
};

// Checks a key path as both the reader and the writer need it.
void CheckPath(Text path, std::size_t line) {
  // Splits the path at backslashes. Each name must be non-empty, must not be "." or "..", must fit
  // within kMaxKeyNameChars units, and the path may be at most kMaxKeyDepth names deep. A path
  // with two backslashes in a row, or one ending in a backslash, fails on an empty name.
  if (path.empty()) throw Error(line, "an empty key path");
  std::size_t depth = 0, start = 0;
  for (;;) {
    // find yields npos for the last name; min turns that into the end of the path, which also ends
    // the loop.
    const std::size_t end = std::min(path.find(u'\\', start), path.size());
    const Text name = path.substr(start, end - start);
    if (name.empty()) throw Error(line, "an empty key name in the path " + Quote(path));
    if (name == u"." || name == u"..")
      throw Error(line, "'" + ToUtf8(name) + "' in the key path " + Quote(path));
    if (name.size() > kMaxKeyNameChars)
      throw Error(line, "a key name longer than " + std::to_string(kMaxKeyNameChars) + " characters");
    if (++depth > kMaxKeyDepth)
      throw Error(line, "a key path deeper than " + std::to_string(kMaxKeyDepth) + " keys");
    if (end == path.size()) break;
    start = end + 1;
  }
}

// A quoted string starting at s[0] == '"'; pos ends after the closing quote.
std::u16string Unquote(Text s, std::size_t& pos, bool isName, std::size_t line) {
  // Returns the unescaped text and leaves pos one past the closing quote, so for "a\"b"= the
  // result is a"b and pos is 6. A backslash at the end of the line is reported as a missing
  // closing quote.
  std::u16string out;
  for (pos = 1; pos < s.size(); ++pos) {
    const char16_t c = s[pos];
    if (c == u'"') {
      ++pos;
      return out;
    }
    if (c != u'\\') {
      out += c;
      continue;
    }
    if (++pos == s.size()) break;
    switch (s[pos]) {
      case u'\\': out += u'\\'; break;
      case u'"': out += u'"'; break;
      case u'n': out += u'\n'; break;  // Wine's regedit writes line breaks so
      case u'r': out += u'\r'; break;
      // A \0 escape is accepted in string data, never in a value name.
      case u'0':
        if (isName) throw Error(line, "a NUL character in a value name");
        out += u'\0';
        break;
      default:
        throw Error(line, "an unknown escape '\\" + ToUtf8(s.substr(pos, 1)) + "' in a quoted string");
    }
  }
  throw Error(line, std::string(isName ? "a value name" : "a string") + " without its closing quote");
}

// s starts with '[', and a '-' after it marks a deleted key. The last ']' ends the path, so [A]B]
// names A]B, and only blanks may follow it.
Key ParseKey(Text s, std::size_t line) {
  Key key;
  key.line = line;
  s.remove_prefix(1);
  if (!s.empty() && s.front() == u'-') {
    key.deleted = true;
    s.remove_prefix(1);
  }
  const std::size_t close = s.rfind(u']');
  if (close == Text::npos) throw Error(line, "a key without its closing ']'");
  if (!Trim(s.substr(close + 1)).empty()) throw Error(line, "text after the key's closing ']'");
  key.path = s.substr(0, close);
  CheckPath(key.path, line);
  return key;
}

// hex: and hex(N): data, over as many lines as its "\" continuations take.
std::vector<std::uint8_t> ParseHex(Text first, Lines& lines) {
  // Bytes are one or two hex digits separated by commas, and a trailing backslash continues the
  // data on the next line. afterComma carries over between lines, so "0a,\" and then "ff" gives 0a
  // ff. "hex:" alone gives no bytes.
  std::vector<std::uint8_t> bytes;
  Text seg = first;
  bool afterComma = false;  // a comma seen, its byte not yet
  for (;;) {
    // Faults name the line of the current segment.
    const std::size_t line = lines.Line();
    seg = Trim(seg);
    const bool more = !seg.empty() && seg.back() == u'\\';
    if (more) seg = TrimRight(seg.substr(0, seg.size() - 1));
    std::size_t i = 0;
    while (i < seg.size()) {
      if (seg[i] == u',') {
        if (!afterComma && bytes.empty()) throw Error(line, "bad hex: ',' before the first byte");
        if (afterComma) throw Error(line, "bad hex: two commas without a byte between them");
        afterComma = true;
        ++i;
        continue;
      }
      if (IsSpace(seg[i])) {
        ++i;
        continue;
      }
      // Two bytes separated only by blanks, as in "0a ff", are refused.
      if (!afterComma && !bytes.empty()) throw Error(line, "bad hex: bytes are separated by commas");
      std::size_t j = i;
      while (j < seg.size() && j - i < 3 && HexDigit(seg[j]) >= 0) ++j;
      // Scanning up to three digits lets a run of three, as in "abc", fail here. A digit run that
      // ends in another character, such as "0g", fails too.
      if (j == i || j - i > 2 || (j < seg.size() && seg[j] != u',' && !IsSpace(seg[j])))
        throw Error(line, "bad hex " + Quote(seg.substr(i, std::min<std::size_t>(seg.size() - i, 8))) +
                              ": expected bytes like 0a,ff");
      // Checked before each push, so the data stops at kMaxValueBytes bytes.
      if (bytes.size() == kMaxValueBytes)
        throw Error(line, "a value larger than " + std::to_string(kMaxValueBytes >> 20) + " MB");
      int b = 0;
      for (std::size_t k = i; k < j; ++k) b = b * 16 + HexDigit(seg[k]);
      bytes.push_back(std::uint8_t(b));
      afterComma = false;
      i = j;
    }
    if (!more) break;
    Text next;
    if (!lines.Next(next)) throw Error(line, "the file ends after a '\\' continuation (truncated?)");
    seg = next;
  }
  // A comma left pending after the last segment is reported on the last line read.
  if (afterComma) throw Error(lines.Line(), "bad hex: a comma after the last byte");
  return bytes;
}

// s is never empty, because the caller passes only lines that start with '"' or '@'. The line
// number is taken before ParseHex can advance Lines.
void ParseValue(Text s, Lines& lines, Key& key) {
  const std::size_t line = lines.Line();
  Value v;
  v.line = line;
  std::size_t pos = 0;
  if (s.front() == u'@') {
    pos = 1;
  } else {
    v.name = Unquote(s, pos, true, line);
    if (v.name.empty()) throw Error(line, "an empty value name: the default value is written @");
    if (v.name.size() > kMaxValueNameChars)
      throw Error(line, "a value name longer than " + std::to_string(kMaxValueNameChars) + " characters");
  }
  Text r = TrimLeft(s.substr(pos));
  if (r.empty() || r.front() != u'=') throw Error(line, "expected '=' after the value name");
  r = TrimLeft(r.substr(1));
  if (!r.empty() && r.front() == u'-') {
    if (!Trim(r.substr(1)).empty()) throw Error(line, "text after '-' (the deletion of a value)");
    v.deleted = true;
  } else if (!r.empty() && r.front() == u'"') {
    // Unquote resets pos, which from here on indexes r.
    const std::u16string text = Unquote(r, pos, false, line);
    if (!Trim(r.substr(pos)).empty()) throw Error(line, "text after the string's closing quote");
    // Stored as UTF-16LE plus a two-byte terminator, so "ab" becomes 61 00 62 00 00 00.
    v.type = kSz;
    v.data.reserve(2 * text.size() + 2);
    for (const char16_t c : text) {
      v.data.push_back(std::uint8_t(c));
      v.data.push_back(std::uint8_t(c >> 8));
    }
    v.data.insert(v.data.end(), {0, 0});
  } else if (StartsWithNoCase(r, u"dword:")) {
    // At most eight hex digits, so the number fits in 32 bits; dword:0000002a stores 2a 00 00 00.
    const Text digits = TrimRight(r.substr(6));
    if (digits.empty() || digits.size() > 8 ||
        !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return HexDigit(c) >= 0; }))
      throw Error(line, "bad dword " + Quote(digits) + ": expected 1 to 8 hex digits");
    std::uint32_t n = 0;
    for (const char16_t c : digits) n = n * 16 + std::uint32_t(HexDigit(c));
    v.type = kDword;
    v.data = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
  } else if (StartsWithNoCase(r, u"hex:")) {
    v.type = kBinary;
    v.data = ParseHex(r.substr(4), lines);
  } else if (StartsWithNoCase(r, u"hex(")) {
    // The type is the hex between "hex(" and ')', with ':' right after it, so hex(7):01,02 gives
    // type 7 and the bytes 01 02.
    const std::size_t close = r.find(u')');
    const Text digits = r.substr(4, close == Text::npos ? 0 : close - 4);
    if (close == Text::npos || close + 1 >= r.size() || r[close + 1] != u':' || digits.empty() ||
        digits.size() > 8 ||
        !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return HexDigit(c) >= 0; }))
      throw Error(line, "bad value type " + Quote(r.substr(0, std::min<std::size_t>(r.size(), 14))) +
                            ": expected hex(N): with N in hex");
    for (const char16_t c : digits) v.type = v.type * 16 + std::uint32_t(HexDigit(c));
    v.data = ParseHex(r.substr(close + 2), lines);
  } else {
    const std::size_t colon = r.find(u':');
    throw Error(line, "unknown value type " +
                          Quote(r.substr(0, colon == Text::npos ? std::min<std::size_t>(r.size(), 12) : colon)) +
                          "; expected a quoted string, dword:, hex: or hex(N):");
  }
  key.values.push_back(std::move(v));
}

// regedit's quoted string: only backslash and quote are escaped; a line break (only in a
// name, where nothing else can hold it) as Wine's regedit writes it.
void AppendQuoted(std::u16string& out, Text s) {
  // Backslash and quote get a backslash in front, and LF and CR become \n and \r, so a"b is
  // written "a\"b".
  out += u'"';
  for (const char16_t c : s) {
    if (c == u'\\' || c == u'"') out += u'\\';
    if (c == u'\n') out += u"\\n";
    else if (c == u'\r') out += u"\\r";
    else out += c;
  }
  out += u'"';
}

// A REG_SZ that a quoted string holds exactly: whole units, one NUL at the end, no line
// break, no lone surrogate (a UTF-8 file could not hold it).
bool FitsQuoted(const std::vector<std::uint8_t>& data, std::u16string& text) {
  // The data needs an even size of at least 2, so that it holds whole units plus the terminator;
  // 61 00 00 00 gives the text "a".
  if (data.size() < 2 || data.size() % 2) return false;
  text.resize(data.size() / 2 - 1);
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
  // The last unit must be the NUL terminator; an earlier NUL fails in the loop below.
  if (data[data.size() - 2] || data[data.size() - 1]) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == 0 || c == u'\r' || c == u'\n') return false;
    if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) ++i;
    else if (IsHigh(c) || IsLow(c)) return false;
  }
  return true;
}

void WriteValue(std::u16string& out, const Value& v, Text keyPath) {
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
    const std::uint32_t n = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (std::uint32_t(v.data[3]) << 24);
    std::string digits = Hex32(n);
    // Padded to eight digits, so 42 is written dword:0000002a.
    digits.insert(0, 8 - digits.size(), '0');
    out += u"dword:";
    out.append(digits.begin(), digits.end());
  } else {
    // Every type other than kBinary, including strings that cannot be quoted, is written as
    // hex(N): with N in lower-case hex.
    const std::string type = v.type == kBinary ? "hex:" : "hex(" + Hex32(v.type) + "):";
    out.append(type.begin(), type.end());
    static const char16_t digits[] = u"0123456789abcdef";
    std::size_t lineStart = start;
    for (std::size_t i = 0; i < v.data.size(); ++i) {
      out += digits[v.data[i] >> 4];
      out += digits[v.data[i] & 15];
      // No comma follows the last byte, and the wrap check runs only after a comma, so a
      // continuation always follows a comma.
      if (i + 1 == v.data.size()) break;
      out += u',';
      // regedit wraps once a line holds 77 characters, continuing two spaces in.
      if (out.size() - lineStart >= 77) {
        out += u"\\\r\n  ";
        // The new line's start is placed before its two spaces of indent, so they count toward the
        // next 77.
        lineStart = out.size() - 2;
      }
    }
  }
  out += u"\r\n";
}

}  // namespace

Error::Error(std::size_t line, const std::string& message)
    : std::runtime_error(line ? "line " + std::to_string(line) + ": " + message : message), line_(line) {}

// Decodes strictly. Lead bytes C0, C1 and anything above F4 are refused, as are overlong three-
// and four-byte forms, code points past U+10FFFF, encoded surrogates and sequences cut short. C3
// A9 gives 0xE9.
std::u16string FromUtf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = s[i];
    std::uint32_t cp;
    std::size_t n;
    if (b < 0x80) { cp = b; n = 1; }
    else if (b >= 0xC2 && b <= 0xDF) { cp = b & 0x1F; n = 2; }
    else if (b >= 0xE0 && b <= 0xEF) { cp = b & 0x0F; n = 3; }
    else if (b >= 0xF0 && b <= 0xF4) { cp = b & 0x07; n = 4; }
    else throw Error(0, "invalid UTF-8");
    if (i + n > s.size()) throw Error(0, "invalid UTF-8");
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned char c = s[i + k];
      if ((c & 0xC0) != 0x80) throw Error(0, "invalid UTF-8");
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      throw Error(0, "invalid UTF-8");
    // Code points past U+FFFF become a surrogate pair: U+1F600 leaves 0xF600 after the
    // subtraction, which gives 0xD83D and then 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i += n;
  }
  return out;
}

// Each surrogate pair is joined back into one code point, and a lone surrogate throws with its
// value in hex. 0xE9 gives C3 A9.
std::string ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t cp = s[i];
    if (IsHigh(s[i]) && i + 1 < s.size() && IsLow(s[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (IsHigh(s[i]) || IsLow(s[i])) {
      throw Error(0, "a lone surrogate (U+" + Hex32(cp) + ") cannot be written as UTF-8");
    }
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Checks the header, allowing trailing blanks, and skips blank lines and ';' comments. Each value
// attaches to the last key read, which must exist and must not be a deletion.
std::vector<Key> Parse(std::span<const std::uint8_t> file) {
  const std::u16string text = Decode(file);
  Lines lines(text);
  Text l;
  if (!lines.Next(l)) throw Error(1, "the file is empty");
  const Text header = TrimRight(l);
  if (header == u"REGEDIT4")
    throw Error(1, "REGEDIT4 files (ANSI) are not supported; export as \"Windows Registry Editor Version 5.00\"");
  if (header != kHeader)
    throw Error(1, "not a registry file: the first line is not \"Windows Registry Editor Version 5.00\"");
  std::vector<Key> keys;
  while (lines.Next(l)) {
    const Text s = TrimLeft(l);
    if (s.empty() || s.front() == u';') continue;
    if (s.front() == u'[') {
      keys.push_back(ParseKey(s, lines.Line()));
    } else if (s.front() == u'"' || s.front() == u'@') {
      if (keys.empty()) throw Error(lines.Line(), "a value before the first key");
      if (keys.back().deleted) throw Error(lines.Line(), "a value under a key that the file deletes");
      ParseValue(s, lines, keys.back());
    } else {
      throw Error(lines.Line(), "expected a [key], a \"value\"= or a ; comment");
    }
  }
  return keys;
}

// Renders the value without its name, so the line starts with "@=". It then cuts those two units
// and the CRLF, and removes each five-unit wrap of a backslash, CR, LF and two spaces, which
// leaves hex data on one line. A dword of 42 comes back as dword:0000002a.
std::u16string ValueText(const Value& v) {
  Value unnamed = v;
  unnamed.name.clear();
  std::u16string out;
  WriteValue(out, unnamed, u"");
  out = out.substr(2, out.size() - 4);  // after "@=", before the line end
  for (std::size_t at; (at = out.find(u"\\\r\n  ")) != std::u16string::npos;) out.erase(at, 5);
  return out;
}

std::string KeyPathFault(std::u16string_view path) {
  try {
    CheckPath(path, 0);
  } catch (const Error& e) {
    return e.what();
  }
  if (path.find_first_of(u"\r\n") != Text::npos) return "its name holds a line break";
  if (path.find(u'\0') != Text::npos) return "its name holds a NUL character";
  return {};
}

// Starts with the header and a blank line. Each key is written as [path] or [-path], then its
// values, then a blank line, all with CRLF line ends. A deleted key that has values throws.
std::u16string Write(const std::vector<Key>& keys) {
  std::u16string out(kHeader);
  out += u"\r\n\r\n";
  for (const Key& key : keys) {
    if (const std::string why = KeyPathFault(key.path); !why.empty())
      throw Error(0, "the key " + Quote(key.path) + " cannot be written: " + why);
    out += key.deleted ? u"[-" : u"[";
    out += key.path;
    out += u"]\r\n";
    if (key.deleted && !key.values.empty())
      throw Error(0, "the key " + Quote(key.path) + " is deleted and has values");
    for (const Value& v : key.values) WriteValue(out, v, key.path);
    out += u"\r\n";
  }
  return out;
}

// Writes an FF FE mark, then each unit low byte first, so "A" gives FF FE 41 00.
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

// No byte-order mark is written, and a lone surrogate anywhere in the text makes ToUtf8 throw.
std::string EncodeUtf8(std::u16string_view text) { return ToUtf8(text); }

}  // namespace regfile
