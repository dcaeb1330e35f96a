#include "vcl/autocomplete.h"

#include <windows.h>

namespace vcl {

void TAutoCompletePrefix::Tick(std::uint32_t now) {
  // Unsigned difference: the tick count wraps after 49 days.
  if (!any_ || now - last_ >= kResetMs) prefix_.clear();
  last_ = now;
  any_ = true;
}

bool TAutoCompletePrefix::Letter(std::string_view letter, std::uint32_t now, const TPickByPrefix& pick) {
  Tick(now);
  std::string candidate = prefix_;
  candidate.append(letter);
  if (!pick(candidate)) return false;
  prefix_ = std::move(candidate);
  return true;
}

void TAutoCompletePrefix::Backspace(std::uint32_t now) {
  Tick(now);
  // Find where the last character starts: a lead byte takes its trail byte with it.
  std::size_t last = 0;
  for (std::size_t i = 0; i < prefix_.size();) {
    last = i;
    i += (IsDBCSLeadByteEx(codePage_, BYTE(prefix_[i])) && i + 1 < prefix_.size()) ? 2 : 1;
  }
  prefix_.resize(prefix_.empty() ? 0 : last);
}

void TTypeAhead::Byte(unsigned char ch, std::uint32_t now, const TPickByPrefix& pick) {
  std::string letter;
  if (leadByte_) {
    letter = {char(leadByte_), char(ch)};
    leadByte_ = 0;
  } else if (IsDBCSLeadByteEx(codePage_, ch)) {
    leadByte_ = ch;
    return;
  } else {
    letter = char(ch);
  }
  prefix_.Letter(letter, now, pick);
}

void TTypeAhead::Backspace(std::uint32_t now) {
  leadByte_ = 0;
  prefix_.Backspace(now);
}

}  // namespace vcl
