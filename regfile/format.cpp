#include "regfile/format.h"

#include <algorithm>

#include "text/utf8.h"

namespace regfile {

Error::Error(std::size_t line, const std::string& message)
    : std::runtime_error(line ? "line " + std::to_string(line) + ": " + message : message), line_(line) {}

namespace format {

std::string Quote(Text s) {
  std::u16string shown;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    // A valid pair is copied whole and i skips its low half; lone halves and control characters
    // become U+FFFD, so the ToUtf8 call below cannot throw.
    if (text::PairAt(s, i)) {
      shown += c;
      shown += s[++i];
    } else if (text::IsSurrogate(c) || c < 0x20) {
      shown += u'\xFFFD';
    } else {
      shown += c;
    }
  }
  return "'" + ToUtf8(shown) + "'";
}

void CheckPath(Text path, std::size_t line) {
  if (path.empty()) throw Error(line, "an empty key path");
  std::size_t depth = 0, start = 0;
  for (;;) {
    // Past the last backslash, find gives npos, which min turns into the size. So "a\b" yields "a"
    // then "b", while a doubled or trailing backslash yields an empty name.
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

}  // namespace format

std::u16string FromUtf8(std::string_view s) {
  std::optional<std::u16string> text = text::Utf16FromUtf8(s);
  if (!text) throw Error(0, "invalid UTF-8");
  return std::move(*text);
}

std::string ToUtf8(std::u16string_view s) {
  if (const std::size_t at = text::FindUnpaired(s); at != s.npos)
    throw Error(0, "a lone surrogate (U+" + text::Hex(s[at]) + ") cannot be written as UTF-8");
  return text::ToUtf8(s);
}

}  // namespace regfile
