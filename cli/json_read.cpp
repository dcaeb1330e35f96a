#include "cli/json_read.h"

#include "text/utf8.h"
#include "text/decimal.h"

namespace cli::json {

const Value* Value::Get(std::wstring_view key) const {
  for (const auto& m : members)
    if (m.first == key) return &m.second;
  return nullptr;
}

const wchar_t* KindName(Value::Kind kind) {
  switch (kind) {
    case Value::Null: return L"null";
    case Value::Bool: return L"a boolean";
    case Value::Number: return L"a number";
    case Value::String: return L"a string";
    case Value::Array: return L"an array";
    case Value::Object: return L"an object";
  }
  return L"?";
}

namespace {

class Reader {
public:
  explicit Reader(std::wstring_view text) : s_(text) {}

  bool Document(Value& out) {
    if (!Parse(out, 0)) return false;
    Space();
    return pos_ == s_.size() || Fail(L"text after the JSON value");
  }
  std::wstring Error() const { return error_ + L" at character " + text::Decimal(pos_); }

private:
  bool Fail(const wchar_t* why) {
    error_ = why;
    return false;
  }
  bool More() const { return pos_ < s_.size(); }
  bool At(wchar_t c) const { return More() && s_[pos_] == c; }
  void Space() {
    while (More() && (s_[pos_] == L' ' || s_[pos_] == L'\t' || s_[pos_] == L'\n' || s_[pos_] == L'\r')) ++pos_;
  }
  bool Word(std::wstring_view w) {
    if (s_.substr(pos_, w.size()) != w) return Fail(L"not a JSON value");
    pos_ += w.size();
    return true;
  }

  bool Parse(Value& v, int depth) {
    if (depth > kMaxDepth) return Fail(L"nested too deep");
    Space();
    if (!More()) return Fail(L"a value is missing");
    switch (s_[pos_]) {
      case L'n': v.kind = Value::Null; return Word(L"null");
      case L't': v.kind = Value::Bool; v.boolean = true; return Word(L"true");
      case L'f': v.kind = Value::Bool; return Word(L"false");
      case L'"': v.kind = Value::String; return String(v.text);
      case L'[': return Array(v, depth);
      case L'{': return Object(v, depth);
      default: break;
    }
    if (At(L'-') || (s_[pos_] >= L'0' && s_[pos_] <= L'9')) {
      v.kind = Value::Number;
      return Number(v.number);
    }
    return Fail(L"not a JSON value");
  }

  bool Array(Value& v, int depth) {
    v.kind = Value::Array;
    ++pos_;
    Space();
    if (At(L']')) return ++pos_, true;
    for (;;) {
      if (!Parse(v.items.emplace_back(), depth + 1)) return false;
      Space();
      if (At(L',')) { ++pos_; continue; }
      if (At(L']')) return ++pos_, true;
      return Fail(L"',' or ']' expected");
    }
  }

  bool Object(Value& v, int depth) {
    v.kind = Value::Object;
    ++pos_;
    Space();
    if (At(L'}')) return ++pos_, true;
    for (;;) {
      Space();
      if (!At(L'"')) return Fail(L"a quoted property name expected");
      std::wstring key;
      const std::size_t keyAt = pos_;
      if (!String(key)) return false;
      // A key given twice would leave it open which one counts.
      for (const auto& m : v.members)
        if (m.first == key) {
          pos_ = keyAt;
          error_ = L"'" + key + L"': given twice";
          return false;
        }
      Space();
      if (!At(L':')) return Fail(L"':' expected");
      ++pos_;
      auto& member = v.members.emplace_back(std::move(key), Value{});
      if (!Parse(member.second, depth + 1)) return false;
      Space();
      if (At(L',')) { ++pos_; continue; }
      if (At(L'}')) return ++pos_, true;
      return Fail(L"',' or '}' expected");
    }
  }

  bool Digits() {
    const std::size_t start = pos_;
    while (More() && s_[pos_] >= L'0' && s_[pos_] <= L'9') ++pos_;
    return pos_ > start;
  }
  bool Number(std::string& out) {
    const std::size_t start = pos_;
    if (At(L'-')) ++pos_;
    if (At(L'0')) ++pos_;
    else if (!Digits()) return Fail(L"digits expected");
    if (At(L'.')) {
      ++pos_;
      if (!Digits()) return Fail(L"digits expected after '.'");
    }
    if (At(L'e') || At(L'E')) {
      ++pos_;
      if (At(L'+') || At(L'-')) ++pos_;
      if (!Digits()) return Fail(L"digits expected in the exponent");
    }
    for (std::size_t i = start; i < pos_; ++i) out += char(s_[i]);
    return true;
  }

  bool String(std::wstring& out) {
    ++pos_;
    for (;;) {
      if (!More()) return Fail(L"a string without its closing quote");
      const wchar_t c = s_[pos_++];
      if (c == L'"') return true;
      if (c < 0x20) return Fail(L"a control character in a string");
      if (c != L'\\') {
        out += c;
        continue;
      }
      if (!More()) return Fail(L"a string without its closing quote");
      switch (s_[pos_++]) {
        case L'"': out += L'"'; break;
        case L'\\': out += L'\\'; break;
        case L'/': out += L'/'; break;
        case L'b': out += L'\b'; break;
        case L'f': out += L'\f'; break;
        case L'n': out += L'\n'; break;
        case L'r': out += L'\r'; break;
        case L't': out += L'\t'; break;
        case L'u': {
          unsigned unit = 0;
          for (int k = 0; k < 4; ++k, ++pos_) {
            if (!More()) return Fail(L"a short \\u escape");
            const wchar_t h = s_[pos_];
            unit <<= 4;
            if (h >= L'0' && h <= L'9') unit |= unsigned(h - L'0');
            else if (h >= L'a' && h <= L'f') unit |= unsigned(h - L'a' + 10);
            else if (h >= L'A' && h <= L'F') unit |= unsigned(h - L'A' + 10);
            else return Fail(L"a bad \\u escape");
          }
          // An unpaired surrogate is kept: the registry can hold one, and the listings
          // escape it the same way, so such a name comes back as it was exported.
          out += wchar_t(unit);
          break;
        }
        default: --pos_; return Fail(L"an unknown escape");
      }
    }
  }

  std::wstring_view s_;
  std::size_t pos_ = 0;
  std::wstring error_;
};

}  // namespace

bool Parse(std::string_view bytes, Value& out, std::wstring& error) {
  out = Value{};
  if (bytes.size() > kMaxBytes) {
    error = L"the input is larger than " + text::Decimal(kMaxBytes) + L" bytes";
    return false;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    error = L"the input begins with a byte-order mark; JSON text has none";
    return false;
  }
  const auto text = text::WideFromUtf8(bytes);
  if (!text) {
    error = L"the input is not UTF-8";
    return false;
  }
  Reader reader(*text);
  if (reader.Document(out)) return true;
  error = reader.Error();
  return false;
}

}  // namespace cli::json
