#pragma once
// What the reader and the writer of .reg files share: the header line, the rule for key
// paths and the way a piece of the file is quoted in a message.
#include <cstdint>
#include <string>
#include <string_view>

#include "regfile/regfile.h"
#include "text/hex.h"
#include "text/utf16.h"

namespace regfile::format {

using Text = std::u16string_view;

inline constexpr char16_t kHeader[] = u"Windows Registry Editor Version 5.00";

// A piece of the file for a message, whole (a key path cut short could name another key):
// one line, lone surrogates shown as U+FFFD. Callers cut what is not a name or a path.
std::string Quote(Text s);

// Throws Error(line, ...) for a path that no key can have.
void CheckPath(Text path, std::size_t line);

}  // namespace regfile::format
