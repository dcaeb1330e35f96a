#include "shell/texts.h"

#include "text/codepage.h"
#include "text/utf16.h"

namespace shell {

std::string TitleFromFileName(std::string_view fileName, UINT codePage) {
  // Work on characters, not bytes: in a double-byte code page a trail byte may equal '\\'
  // and a lead byte must never be lower-cased on its own.
  std::wstring w = codepage::Widen(fileName, codePage);
  if (size_t slash = w.rfind(L'\\'); slash != std::wstring::npos) w.erase(0, slash + 1);
  if (size_t dot = w.find(L'.'); dot != std::wstring::npos) w.resize(dot);
  size_t first = text::PairAt(std::wstring_view(w), 0) ? 2 : 1;
  if (w.size() > first) CharLowerBuffW(w.data() + first, DWORD(w.size() - first));
  return codepage::Narrow(w, codePage);
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // Comparing the last byte is the same as comparing the last character: every DBCS trail
  // byte is 0x40 or above and so sorts after '.' just as its lead byte does.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

}  // namespace shell
