#pragma once
// The application's text rules, free of any window so they can be tested on their own.
#include <windows.h>

#include <string>
#include <string_view>

namespace shell {

// The title from the module's file name (already converted to ANSI): the part after the last
// backslash, cut at its first ".", every character after the first in lower case.
// codePage tells how the bytes are to be read (a DBCS trail byte can be 0x5C).
std::string TitleFromFileName(std::string_view fileName, UINT codePage = CP_ACP);

// The error box's text: a full stop is appended when the last character sorts after ".".
std::string ErrorBoxText(std::string_view message);

}  // namespace shell
