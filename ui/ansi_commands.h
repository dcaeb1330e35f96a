#pragma once
// The window's view of the command store: the window is an ANSI program, so its text is
// converted here, at its edge, with the ANSI code page; the store itself is UTF-16.
#include <windows.h>

#include <string>
#include <string_view>

#include "vcl/strings.h"

namespace ansi {

std::wstring Widen(std::string_view text);
// A character the code page lacks becomes a best fit or its default character ("?").
std::string Narrow(std::wstring_view text);
// False when text does not come back unchanged from the code page.
bool NarrowExactly(std::wstring_view text, std::string& out);

void ListCommands(vcl::TStrings& list, HKEY root);
std::string ReadCommandPath(std::string_view keyName, HKEY root);
void DefineCommand(std::string_view commandName, std::string_view path, HKEY root);
bool RemoveCommand(std::string_view keyName, HKEY root);

}  // namespace ansi
