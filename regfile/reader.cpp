/*
 * Turns the bytes of a .reg file into a list of keys with their values, and throws Error with a
 * line number at the first fault it meets. Decode chooses the encoding from the first bytes and
 * yields UTF-16 text: UTF-16LE with its mark, or UTF-8 with or without one. Lines hands out that
 * text one line at a time and keeps the current line number. ParseText checks the header and
 * passes each line to ParseKey or ParseValue, and ParseValue may pull further lines through
 * ParseHex for continued hex data. Each value attaches to the last key read, so the file's order
 * decides which key owns it.
 */
#include <algorithm>

#include "regfile/format.h"

namespace regfile {

using namespace format;

namespace {

// Only space and tab count as blanks; trimming leaves every other kind of whitespace in place.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

Text TrimLeft(Text s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}
Text TrimRight(Text s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}
Text Trim(Text s) { return TrimRight(TrimLeft(s)); }

// ASCII-only lower-casing: adding 32 maps 'A'..'Z' onto 'a'..'z' and leaves every other unit
// alone, so any prefix given to StartsWithNoCase must already be lower case.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Compares case-blind against a lower-case prefix; a string shorter than the prefix never matches,
// so "dwor" fails before any unit is read.
bool StartsWithNoCase(Text s, Text prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[i]) != prefix[i]) return false;
  return true;
}

}  // namespace

// Returns an empty string when the size is within kMaxFileBytes and a message otherwise; it sits
// outside the anonymous namespace, so code elsewhere can call it with a size alone. The limit is
// shown in whole MB by a shift of 20 bits, so a limit of 33 << 20 bytes reads as 33.
std::string SizeFault(std::uint64_t bytes) {
  if (bytes <= kMaxFileBytes) return {};
  return "the file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MB";
}

namespace {

// The file as UTF-16 text, without its byte-order mark.
std::u16string Decode(std::span<const std::uint8_t> file) {
  if (std::string fault = SizeFault(file.size()); !fault.empty()) throw Error(1, fault);
  // A UTF-16LE mark: each following pair of bytes forms one unit, low byte first, so FF FE 41 00
  // gives the single unit 0x0041.
  if (file.size() >= 2 && file[0] == 0xFF && file[1] == 0xFE) {
    const std::size_t n = (file.size() - 2) / 2;
    std::u16string text(n, u'\0');
    for (std::size_t i = 0; i < n; ++i)
      text[i] = char16_t(file[2 + 2 * i] | (file[3 + 2 * i] << 8));
    // With an odd byte count the last byte is left out of the text, and the fault is reported on
    // the last line, which is one more than the number of line feeds decoded.
    if (file.size() % 2) {
      const std::size_t line = 1 + std::size_t(std::count(text.begin(), text.end(), u'\n'));
      throw Error(line, "the file ends in half a character (an odd number of bytes in UTF-16)");
    }
    return text;
  }
  // A big-endian mark is refused outright rather than read as UTF-8. So is a non-zero first byte
  // followed by a zero one, which is how ASCII text in UTF-16LE begins.
  if (file.size() >= 2 && file[0] == 0xFE && file[1] == 0xFF)
    throw Error(1, "UTF-16 big-endian files are not supported; save the file as UTF-16LE");
  if (file.size() >= 2 && file[0] != 0 && file[1] == 0)
    throw Error(1, "UTF-16 text without a byte-order mark; save the file with one");
  std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
  // The UTF-8 byte-order mark is skipped when present; the rest must be valid UTF-8.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  try {
    return FromUtf8(bytes);
  } catch (const Error&) {
    // Find the line for the message: decode line by line up to the fault.
    std::size_t line = 1, start = 0;
    // Each piece between LFs is decoded on its own, and the first one that fails names the line.
    // When no piece fails alone, the fault is reported on the last line.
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
  // Holds only a view, so the text must outlive the Lines object.
  explicit Lines(Text text) : text_(text) {}

  bool Next(Text& out) {
    if (pos_ >= text_.size()) return false;
    ++line_;
    std::size_t end = text_.find(u'\n', pos_);
    const bool terminated = end != Text::npos;
    if (!terminated) end = text_.size();
    Text l = text_.substr(pos_, end - pos_);
    pos_ = terminated ? end + 1 : end;
    // Only a CR directly before the LF belongs to the line end; any other CR stays in the line and
    // is refused below.
    if (!l.empty() && l.back() == u'\r' && terminated) l.remove_suffix(1);
    // The old Mac form: no line feed anywhere, so the whole file would read as one line.
    if (!terminated && l.find(u'\r') != Text::npos)
      throw Error(line_, "the line ends are CR alone: every line must end with CRLF (or LF)");
    // The length check comes before the truncation check, so an overlong final line with no break
    // reports its length.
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

// A quoted string starting at s[0] == '"'; pos ends after the closing quote.
std::u16string Unquote(Text s, std::size_t& pos, bool isName, std::size_t line) {
  // Returns the unescaped text and sets pos one past the closing quote, which the caller uses to
  // look at what follows. For "a\"b" x the result is a"b and pos is 6.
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
    // A backslash as the last unit of the line leaves the loop and is reported as a missing
    // closing quote.
    if (++pos == s.size()) break;
    switch (s[pos]) {
      case u'\\': out += u'\\'; break;
      case u'"': out += u'"'; break;
      case u'n': out += u'\n'; break;  // Wine's regedit writes line breaks so
      case u'r': out += u'\r'; break;
      // A \0 escape is accepted in string data but never in a value name.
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

// Takes a line that starts with '['; a '-' right after it marks a key the file deletes. The last
// ']' closes the path, so [A]B] names the key A]B, and only blanks may follow it.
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
  // Reads bytes of one or two hex digits separated by commas, and a trailing backslash continues
  // the data on the next line from Lines. afterComma carries across lines, so "0a,\" followed by
  // "ff" yields 0a ff. Empty data, as in "hex:", gives no bytes.
  std::vector<std::uint8_t> bytes;
  Text seg = first;
  bool afterComma = false;  // a comma seen, its byte not yet
  for (;;) {
    // Taken before Next moves on, so each fault names the line its segment came from.
    const std::size_t line = lines.Line();
    seg = Trim(seg);
    const bool more = !seg.empty() && seg.back() == u'\\';
    if (more) seg = TrimRight(seg.substr(0, seg.size() - 1));
    std::size_t i = 0;
    while (i < seg.size()) {
      // A comma is accepted only between two bytes: none before the first byte, none doubled, and
      // none left pending at the end.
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
      // Two bytes with only blanks between them, as in "0a ff", are refused.
      if (!afterComma && !bytes.empty()) throw Error(line, "bad hex: bytes are separated by commas");
      std::size_t j = i;
      while (j < seg.size() && j - i < 3 && text::HexValue(seg[j]) >= 0) ++j;
      // Up to three digits are scanned, so a run of three or more is caught here, as is a digit
      // run that ends in another character such as "0g". "abc" fails, while "a" yields 0x0a.
      if (j == i || j - i > 2 || (j < seg.size() && seg[j] != u',' && !IsSpace(seg[j])))
        throw Error(line, "bad hex " + Quote(seg.substr(i, std::min<std::size_t>(seg.size() - i, 8))) +
                              ": expected bytes like 0a,ff");
      // Checked before each push, so the data never grows past kMaxValueBytes bytes.
      if (bytes.size() == kMaxValueBytes)
        throw Error(line, "a value larger than " + std::to_string(kMaxValueBytes >> 20) + " MB");
      int b = 0;
      for (std::size_t k = i; k < j; ++k) b = b * 16 + text::HexValue(seg[k]);
      bytes.push_back(std::uint8_t(b));
      afterComma = false;
      i = j;
    }
    if (!more) break;
    Text next;
    if (!lines.Next(next)) throw Error(line, "the file ends after a '\\' continuation (truncated?)");
    seg = next;
  }
  // Reported on the last line read, since a dangling comma may end any continued line.
  if (afterComma) throw Error(lines.Line(), "bad hex: a comma after the last byte");
  return bytes;
}

// Called only with a line that starts with '"' or '@', so s is never empty here.
void ParseValue(Text s, Lines& lines, Key& key) {
  // Taken before ParseHex can advance Lines, so the value keeps the line it starts on.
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
    // pos is reused: Unquote restarts it at 1 within r, so afterwards it indexes r, not s.
    const std::u16string text = Unquote(r, pos, false, line);
    if (!Trim(r.substr(pos)).empty()) throw Error(line, "text after the string's closing quote");
    // The string becomes UTF-16LE bytes plus a two-byte terminator, so "ab" gives 61 00 62 00 00
    // 00.
    v.type = kSz;
    v.data.reserve(2 * text.size() + 2);
    for (const char16_t c : text) {
      v.data.push_back(std::uint8_t(c));
      v.data.push_back(std::uint8_t(c >> 8));
    }
    v.data.insert(v.data.end(), {0, 0});
  } else if (StartsWithNoCase(r, u"dword:")) {
    // One to eight hex digits, so the number fits in 32 bits. dword:0000002a gives 42, stored low
    // byte first as 2a 00 00 00.
    const Text digits = TrimRight(r.substr(6));
    if (digits.empty() || digits.size() > 8 ||
        !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return text::HexValue(c) >= 0; }))
      throw Error(line, "bad dword " + Quote(digits) + ": expected 1 to 8 hex digits");
    std::uint32_t n = 0;
    for (const char16_t c : digits) n = n * 16 + std::uint32_t(text::HexValue(c));
    v.type = kDword;
    v.data = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
  } else if (StartsWithNoCase(r, u"hex:")) {
    v.type = kBinary;
    v.data = ParseHex(r.substr(4), lines);
  } else if (StartsWithNoCase(r, u"hex(")) {
    // The digits between "hex(" and ')' give the type, and ':' must follow at once, so
    // hex(7):01,02 gives type 7 and the bytes 01 02. At most eight digits keep the type within 32
    // bits.
    const std::size_t close = r.find(u')');
    const Text digits = r.substr(4, close == Text::npos ? 0 : close - 4);
    if (close == Text::npos || close + 1 >= r.size() || r[close + 1] != u':' || digits.empty() ||
        digits.size() > 8 ||
        !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return text::HexValue(c) >= 0; }))
      throw Error(line, "bad value type " + Quote(r.substr(0, std::min<std::size_t>(r.size(), 14))) +
                            ": expected hex(N): with N in hex");
    for (const char16_t c : digits) v.type = v.type * 16 + std::uint32_t(text::HexValue(c));
    v.data = ParseHex(r.substr(close + 2), lines);
  } else {
    // The quoted part of the message stops at the first ':' when there is one, and otherwise at 12
    // units.
    const std::size_t colon = r.find(u':');
    throw Error(line, "unknown value type " +
                          Quote(r.substr(0, colon == Text::npos ? std::min<std::size_t>(r.size(), 12) : colon)) +
                          "; expected a quoted string, dword:, hex: or hex(N):");
  }
  key.values.push_back(std::move(v));
}

}  // namespace

namespace {

// The first line must be the header, with trailing blanks allowed, and REGEDIT4 gets its own
// message. After the header, blank lines and ';' comments are skipped. Each value goes to the last
// key, which must exist and must not be a deletion.
std::vector<Key> ParseText(const std::u16string& text) {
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

}  // namespace

std::vector<Key> Parse(std::span<const std::uint8_t> file) { return ParseText(Decode(file)); }

// Decodes first and then frees the byte buffer, since parsing reads only the decoded text; the
// caller's vector is left empty.
std::vector<Key> Parse(std::vector<std::uint8_t>&& file) {
  const std::u16string text = Decode(file);
  std::vector<std::uint8_t>().swap(file);  // the text holds it all now
  return ParseText(text);
}

}  // namespace regfile
