/*
 * Checks that a byte string is exactly one JSON value and builds a tree of Value nodes from it.
 * Reader::Read first decodes the whole input into UTF-16 units in text_. A recursive descent
 * parser then walks text_ with the shared cursor pos_, each step skipping whitespace, consuming
 * its token and moving pos_ past it. Parse failures go through Fail, which keeps a reason in
 * error_, and Read appends the cursor position to it. Numbers are kept as written, and object
 * members keep their written order.
 */
#pragma once
// A strict reader of JSON text in UTF-8 (RFC 8259), for checking what telmora-cli writes:
// the bytes must be valid UTF-8 (no overlong forms, no encoded surrogates), the text one
// JSON value with nothing after it. Strings come back as UTF-16, \u escapes included,
// so an escaped unpaired surrogate arrives as that unit.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json_check {

// One parsed node: kind says which of the fields below holds the content. The other fields keep
// their defaults.
struct Value {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  std::string number;  // as written
  std::wstring text;
  std::vector<Value> items;
  // Members stay in the order written, and a repeated key is kept as a second entry rather than
  // merged.
  std::vector<std::pair<std::wstring, Value>> members;

  // The member of an object; nullptr when there is none.
  const Value* Get(std::wstring_view key) const {
    // A linear scan, so with duplicate keys the first one written wins.
    for (const auto& m : members)
      if (m.first == key) return &m.second;
    return nullptr;
  }
};

class Reader {
public:
  // False with a reason when the bytes are not one valid JSON value.
  bool Read(std::string_view bytes, Value& out, std::string& error) {
    if (!DecodeUtf8(bytes, error)) return false;
    pos_ = 0;
    // The top value starts at depth 0, and each array or object level adds one.
    bool ok = Parse(out, 0);
    if (ok) {
      SkipSpace();
      // Only whitespace may follow the value, so "1 2" or "01" fails here.
      if (pos_ != text_.size()) ok = Fail("text after the value");
    }
    // A parse error names a position in UTF-16 units, not bytes. A decode error already names a
    // byte offset and gets no suffix.
    if (!ok) error = error_ + " at character " + std::to_string(pos_);
    return ok;
  }

private:
  bool DecodeUtf8(std::string_view s, std::string& error) {
    text_.clear();
    for (std::size_t i = 0; i < s.size();) {
      const unsigned char b = static_cast<unsigned char>(s[i]);
      std::uint32_t c;
      int more;
      // Lead bytes 0xC0, 0xC1 and those above 0xF4 are refused outright, since they could only
      // start overlong forms or values past U+10FFFF.
      if (b < 0x80) { c = b; more = 0; }
      else if (b >= 0xC2 && b <= 0xDF) { c = b & 0x1F; more = 1; }
      else if (b >= 0xE0 && b <= 0xEF) { c = b & 0x0F; more = 2; }
      else if (b >= 0xF0 && b <= 0xF4) { c = b & 0x07; more = 3; }
      else { error = "invalid UTF-8 lead byte at " + std::to_string(i); return false; }
      // Checks that all continuation bytes fit before any is read. For example, a lone 0xE2 as the
      // last byte fails here.
      if (more && i + more >= s.size()) { error = "truncated UTF-8 at " + std::to_string(i); return false; }
      for (int k = 1; k <= more; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) { error = "invalid UTF-8 continuation at " + std::to_string(i + k); return false; }
        c = (c << 6) | (t & 0x3F);
      }
      // For example, E0 80 80 decodes to 0 in three bytes and is rejected as overlong, while ED A0
      // 80 gives 0xD800, a surrogate.
      if ((more == 2 && c < 0x800) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) {
        error = "overlong or surrogate UTF-8 at " + std::to_string(i);
        return false;
      }
      i += std::size_t(more) + 1;
      // Code points above U+FFFF become a surrogate pair even where wchar_t is wider. For example,
      // U+1F600 becomes 0xD83D followed by 0xDE00.
      if (c >= 0x10000) {
        c -= 0x10000;
        text_ += wchar_t(0xD800 + (c >> 10));
        text_ += wchar_t(0xDC00 + (c & 0x3FF));
      } else {
        text_ += wchar_t(c);
      }
    }
    return true;
  }

  bool Fail(const char* why) {
    error_ = why;
    return false;
  }
  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == L' ' || text_[pos_] == L'\t' || text_[pos_] == L'\n' || text_[pos_] == L'\r')) ++pos_;
  }
  bool Literal(std::wstring_view word) {
    if (text_.compare(pos_, word.size(), word) != 0) return Fail("unknown literal");
    pos_ += word.size();
    return true;
  }

  bool Parse(Value& v, int depth) {
    // Depths 0 through 64 are allowed, so at most 65 nested arrays or objects, which bounds the
    // recursion.
    if (depth > 64) return Fail("nested too deep");
    SkipSpace();
    if (pos_ >= text_.size()) return Fail("value expected");
    const wchar_t c = text_[pos_];
    if (c == L'n') { v.kind = Value::Null; return Literal(L"null"); }
    if (c == L't') { v.kind = Value::Bool; v.boolean = true; return Literal(L"true"); }
    if (c == L'f') { v.kind = Value::Bool; return Literal(L"false"); }
    if (c == L'"') { v.kind = Value::String; return String(v.text); }
    if (c == L'[') {
      v.kind = Value::Array;
      ++pos_;
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == L']') { ++pos_; return true; }
      for (;;) {
        // The element is appended before it is parsed. A trailing comma such as "[1,]" fails
        // inside the nested Parse with "value expected".
        if (!Parse(v.items.emplace_back(), depth + 1)) return false;
        SkipSpace();
        if (pos_ < text_.size() && text_[pos_] == L',') { ++pos_; continue; }
        if (pos_ < text_.size() && text_[pos_] == L']') { ++pos_; return true; }
        return Fail("',' or ']' expected");
      }
    }
    if (c == L'{') {
      v.kind = Value::Object;
      ++pos_;
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == L'}') { ++pos_; return true; }
      for (;;) {
        // Needed after a comma, since the skip before the loop only covers the first key.
        SkipSpace();
        // The entry is appended before its key is checked, so "{\"a\":1,}" fails with "key
        // expected".
        auto& m = v.members.emplace_back();
        if (pos_ >= text_.size() || text_[pos_] != L'"') return Fail("key expected");
        if (!String(m.first)) return false;
        SkipSpace();
        if (pos_ >= text_.size() || text_[pos_] != L':') return Fail("':' expected");
        ++pos_;
        if (!Parse(m.second, depth + 1)) return false;
        SkipSpace();
        if (pos_ < text_.size() && text_[pos_] == L',') { ++pos_; continue; }
        if (pos_ < text_.size() && text_[pos_] == L'}') { ++pos_; return true; }
        return Fail("',' or '}' expected");
      }
    }
    if (c == L'-' || (c >= L'0' && c <= L'9')) { v.kind = Value::Number; return Number(v.number); }
    return Fail("value expected");
  }

  bool Digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= L'0' && text_[pos_] <= L'9') ++pos_;
    return pos_ > start;
  }
  bool Number(std::string& out) {
    const std::size_t start = pos_;
    if (text_[pos_] == L'-') ++pos_;
    // A leading 0 stands alone, so in "012" the number ends after the 0 and the next token check
    // rejects the rest.
    if (pos_ < text_.size() && text_[pos_] == L'0') ++pos_;
    else if (!Digits()) return Fail("digits expected");
    if (pos_ < text_.size() && text_[pos_] == L'.') { ++pos_; if (!Digits()) return Fail("fraction expected"); }
    if (pos_ < text_.size() && (text_[pos_] == L'e' || text_[pos_] == L'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == L'+' || text_[pos_] == L'-')) ++pos_;
      if (!Digits()) return Fail("exponent expected");
    }
    // Every character of a valid number is ASCII, so narrowing each unit to char keeps the text
    // unchanged.
    for (std::size_t i = start; i < pos_; ++i) out += char(text_[i]);
    return true;
  }
  // RFC 8259's escapes, each letter beside what it stands for; \u is read by Hex4.
  static constexpr std::wstring_view kEscapes = L"\"\"\\\\//b\bf\fn\nr\rt\t";
  bool Hex4(unsigned& unit) {
    // pos_ never passes text_.size(), so the subtraction cannot wrap.
    if (text_.size() - pos_ < 4) return Fail("short \\u escape");
    constexpr std::wstring_view kHex = L"0123456789abcdef";
    unit = 0;
    for (const wchar_t h : std::wstring_view(text_).substr(pos_, 4)) {
      // Upper-case A to F are shifted to lower case, and the index in kHex is the digit's value.
      // For example, "00E9" gives 0xE9.
      const std::size_t d = kHex.find(wchar_t(h >= L'A' && h <= L'F' ? h + 0x20 : h));
      if (d == std::wstring_view::npos) return Fail("bad \\u escape");
      unit = unit * 16 + unsigned(d);
    }
    pos_ += 4;
    return true;
  }
  bool String(std::wstring& out) {
    ++pos_;  // the opening quote
    while (pos_ < text_.size()) {
      const wchar_t c = text_[pos_++];
      if (c == L'"') return true;
      // Only raw units are checked here; escaped controls such as \n come through the branches
      // below.
      if (c < 0x20) return Fail("raw control character in a string");
      if (c != L'\\') {
        out += c;
      } else if (pos_ >= text_.size()) {
        return Fail("unterminated escape");
      } else if (const wchar_t e = text_[pos_++]; e == L'u') {
        unsigned unit;
        if (!Hex4(unit)) return false;
        out += wchar_t(unit);
      } else {
        // Letters sit at even indexes, so stepping by 2 never matches a replacement. For example,
        // 'n' is found at index 10 and index 11 holds the newline.
        std::size_t at = 0;
        while (at < kEscapes.size() && kEscapes[at] != e) at += 2;
        if (at == kEscapes.size()) return Fail("unknown escape");
        out += kEscapes[at + 1];
      }
    }
    return Fail("unterminated string");
  }

  // The whole input as UTF-16 units, filled by DecodeUtf8 before parsing starts.
  std::wstring text_;
  std::size_t pos_ = 0;
  std::string error_;
};

// A fresh Reader per call, so no decoded text or error carries over between inputs.
inline bool Read(std::string_view bytes, Value& out, std::string& error) { return Reader().Read(bytes, out, error); }

}  // namespace json_check
