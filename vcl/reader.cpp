/*
 * Parses the text form description by recursive descent over a string_view, with one Parser per
 * call. Root reads one object and rejects trailing text. Object reads the header, then properties
 * and nested objects until 'end'. Value picks integers, strings, identifiers, sets or hex binaries
 * by the first character. pos_ and line_ are the only state; every whitespace skip counts
 * newlines, so Fail can name the current line in its EReadError.
 */
#include "vcl/reader.h"

#include <cctype>

#include "text/hex.h"

namespace vcl {

namespace {

class Parser {
public:
  explicit Parser(std::string_view text) : s_(text) {}

  TObjectDesc Root() {
    TObjectDesc root = Object();
    SkipSpace();
    // Only whitespace may follow the root's 'end', so a second top-level object is an error.
    if (pos_ < s_.size()) Fail("text after the end of the description");
    return root;
  }

private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw EReadError("line " + std::to_string(line_) + ": " + what);
  }

  void SkipSpace() {
    while (pos_ < s_.size() && std::isspace((unsigned char)s_[pos_])) {
      if (s_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }

  static bool IdentStart(char c) { return std::isalpha((unsigned char)c) || c == '_'; }
  static bool IdentChar(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

  bool PeekIdent() {
    SkipSpace();
    return pos_ < s_.size() && IdentStart(s_[pos_]);
  }

  // An identifier, dotted when dotted is set (Font.Name, Picture.Data).
  std::string Ident(bool dotted = false) {
    SkipSpace();
    if (pos_ >= s_.size() || !IdentStart(s_[pos_])) Fail("identifier expected");
    std::size_t start = pos_;
    // A dot joins only when an identifier start follows it, so "Font.Name" reads whole while
    // "Font." stops before the dot.
    while (pos_ < s_.size() &&
           (IdentChar(s_[pos_]) ||
            (dotted && s_[pos_] == '.' && pos_ + 1 < s_.size() && IdentStart(s_[pos_ + 1]))))
      ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }

  void Expect(char c) {
    SkipSpace();
    if (pos_ >= s_.size() || s_[pos_] != c) Fail(std::string("'") + c + "' expected");
    ++pos_;
  }

  TObjectDesc Object() {
    SkipSpace();
    TObjectDesc obj;
    // The line is taken after skipping space, so it is the line of the object's own 'object'
    // keyword.
    obj.line = line_;
    if (Ident() != "object") Fail("'object' expected");
    obj.name = Ident();
    Expect(':');
    obj.className = Ident();
    for (;;) {
      SkipSpace();
      if (pos_ >= s_.size()) Fail("'end' expected for object " + obj.name);
      if (!IdentStart(s_[pos_])) Fail("property name expected");
      // Position and line are saved so that a nested 'object' can be read again by the recursive
      // Object call, which expects to consume the keyword itself.
      std::size_t save = pos_;
      int saveLine = line_;
      std::string word = Ident(true);
      if (word == "end") return obj;
      if (word == "object") {
        pos_ = save, line_ = saveLine;
        obj.children.push_back(Object());
        continue;
      }
      TPropertyDesc prop;
      prop.name = std::move(word);
      // The property's line is where its name ended, after any blank lines before it.
      prop.line = line_;
      Expect('=');
      prop.value = Value();
      obj.properties.push_back(std::move(prop));
    }
  }

  TValue Value() {
    SkipSpace();
    if (pos_ >= s_.size()) Fail("value expected");
    TValue v;
    char c = s_[pos_];
    // A '-' must be followed directly by a digit, so "- 5" fails with "number expected".
    if (c == '-' || std::isdigit((unsigned char)c)) {
      v.kind = TValue::Kind::Integer;
      bool negative = c == '-';
      if (negative) ++pos_;
      if (pos_ >= s_.size() || !std::isdigit((unsigned char)s_[pos_])) Fail("number expected");
      long long n = 0;
      while (pos_ < s_.size() && std::isdigit((unsigned char)s_[pos_])) {
        n = n * 10 + (s_[pos_++] - '0');
        // The limit is 2147483648, so the most negative 32-bit value, -2147483648, can be read;
        // because the check runs after each digit, n never overflows its long long.
        if (n > 0x7FFFFFFFLL + 1) Fail("number out of range");
      }
      v.integer = negative ? -n : n;
    } else if (c == '\'' || c == '#') {
      v.kind = TValue::Kind::String;
      v.text = String();
    } else if (IdentStart(c)) {
      v.kind = TValue::Kind::Ident;
      v.text = Ident();
    } else if (c == '[') {
      v.kind = TValue::Kind::Set;
      ++pos_;
      SkipSpace();
      // "[]" is an empty set. Otherwise the items are comma-separated identifiers, and a trailing
      // comma fails because Ident then meets ']'.
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
      } else {
        for (;;) {
          v.items.push_back(Ident());
          SkipSpace();
          if (pos_ < s_.size() && s_[pos_] == ',') { ++pos_; continue; }
          Expect(']');
          break;
        }
      }
    } else if (c == '{') {
      v.kind = TValue::Kind::Binary;
      ++pos_;
      // high holds a pending high nibble, or -1 when there is none. Two digits make one byte: '4'
      // then 'F' gives 0x4F. Whitespace may stand between any digits.
      int high = -1;
      for (;;) {
        SkipSpace();
        if (pos_ >= s_.size()) Fail("'}' expected");
        char h = s_[pos_++];
        if (h == '}') break;
        const int digit = text::HexValue(static_cast<unsigned char>(h));
        if (digit < 0) Fail("hexadecimal digit expected");
        if (high < 0) high = digit;
        else v.bytes.push_back((unsigned char)(high << 4 | digit)), high = -1;
      }
      if (high >= 0) Fail("odd number of hexadecimal digits");
    } else {
      Fail("value expected");
    }
    return v;
  }

  // 'quoted' and #code pieces, side by side on a line or joined by + across lines.
  std::string String() {
    std::string out;
    for (;;) {
      SkipSpace();
      if (pos_ < s_.size() && s_[pos_] == '\'') {
        ++pos_;
        for (;;) {
          // A quoted piece may not run past the end of its line. A doubled quote inside reads as
          // one quote, so 'it''s' gives it's.
          if (pos_ >= s_.size() || s_[pos_] == '\n') Fail("unterminated string");
          char ch = s_[pos_++];
          if (ch == '\'') {
            if (pos_ < s_.size() && s_[pos_] == '\'') { out += '\''; ++pos_; continue; }
            break;
          }
          out += ch;
        }
      } else if (pos_ < s_.size() && s_[pos_] == '#') {
        ++pos_;
        int code = 0, digits = 0;
        // At most four digits are read, and the code must lie in 0..255, so #65 gives 'A' while
        // #256 fails.
        while (pos_ < s_.size() && std::isdigit((unsigned char)s_[pos_]) && digits < 4)
          code = code * 10 + (s_[pos_++] - '0'), ++digits;
        if (digits == 0 || code > 255) Fail("character code expected");
        out += char(code);
      } else {
        Fail("string expected");
      }
      // Another piece follows directly, or after a '+'.
      std::size_t save = pos_;
      int saveLine = line_;
      SkipSpace();
      if (pos_ < s_.size() && s_[pos_] == '+') { ++pos_; continue; }
      // Pieces that touch on the same line join without '+', as in 'a'#13#10'b'. A quote or '#' on
      // a later line without '+' ends the string, and pos_ and line_ go back to just after this
      // piece.
      if (pos_ < s_.size() && (s_[pos_] == '\'' || s_[pos_] == '#') && line_ == saveLine) continue;
      pos_ = save, line_ = saveLine;
      return out;
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

// Each call builds a fresh Parser, so no position or line count carries over between descriptions.
TObjectDesc ParseDescription(std::string_view text) { return Parser(text).Root(); }

}  // namespace vcl
