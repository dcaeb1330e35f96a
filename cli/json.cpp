#include "cli/json.h"

#include "text/hex.h"
#include "text/utf16.h"

namespace cli {

namespace {

void AppendEscape(std::wstring& out, unsigned unit) {
  out += L"\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += wchar_t(text::kHexDigits[(unit >> shift) & 0xF]);
}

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
    } else if (text::PairAt(text, i)) {
      out += c;
      out += text[++i];
    } else if (text::IsSurrogate(c)) {
      AppendEscape(out, c);  // unpaired: no UTF-8 encodes it
    } else {
      out += c;
    }
  }
  out += L'"';
}

}  // namespace cli
