#include "cli/json.h"

namespace cli {

namespace {

void AppendEscape(std::wstring& out, unsigned unit) {
  static constexpr wchar_t kHex[] = L"0123456789abcdef";
  out += L"\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

bool IsHigh(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

void AppendJsonString(std::wstring& out, std::wstring_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += L'"';
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const wchar_t c = text[i];
    switch (c) {
      case L'"': out += L"\\\""; continue;
      case L'\\': out += L"\\\\"; continue;
      case L'\b': out += L"\\b"; continue;
      case L'\f': out += L"\\f"; continue;
      case L'\n': out += L"\\n"; continue;
      case L'\r': out += L"\\r"; continue;
      case L'\t': out += L"\\t"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      AppendEscape(out, c);
    } else if (IsHigh(c) && i + 1 < n && IsLow(text[i + 1])) {
      out += c;
      out += text[++i];
    } else if (IsHigh(c) || IsLow(c)) {
      AppendEscape(out, c);  // unpaired: no UTF-8 encodes it
    } else {
      out += c;
    }
  }
  out += L'"';
}

}  // namespace cli
