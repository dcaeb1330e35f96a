#pragma once
// The window's view of the command store: the window is an ANSI program, so its text is
// converted here, at its edge, with the ANSI code page; the store itself is UTF-16. The
// store's refusals reach the error box as their what(), which spells them in the ANSI code page.
#include <windows.h>

#include <string>
#include <string_view>

#include "store/commands.h"
#include "vcl/strings.h"

namespace ansi {

// text in the ANSI code page; false when it does not come back unchanged from it (a
// character the code page lacks became a best fit or its default character, "?").
bool NarrowExactly(std::wstring_view text, std::string& out);

void ListCommands(vcl::TStrings& list, HKEY root);
std::string ReadCommandPath(std::string_view keyName, HKEY root);
// Why the store refuses the name for a command (a backslash, "." or "..", a line break,
// too long), so that OK writes nothing; nullptr when it may be defined.
const char* CommandNameFault(std::string_view commandName);
void DefineCommand(std::string_view commandName, std::string_view path, HKEY root);
// Removes the command's key, and an alias command's copy; a copy that cannot be deleted
// (it runs) is named in copyLeft.
store::Removal RemoveCommand(std::string_view keyName, HKEY root, std::string* copyLeft = nullptr);

}  // namespace ansi
