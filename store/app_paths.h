#pragma once
// The Run dialog's commands: one subkey per command under the per-machine App Paths
// key, its default value the full path of the file to start.
#include <windows.h>

#include <string>
#include <string_view>

#include "vcl/strings.h"

namespace store {

// Both relative to the root; the prefix addresses one command when its key name follows.
inline constexpr char kListPath[] = "software\\microsoft\\windows\\currentversion\\App Paths";
inline constexpr char kItemPrefix[] = "software\\microsoft\\windows\\currentversion\\App Paths\\";
inline constexpr char kDefaultExtension[] = ".EXE";

// The key name for a command name: the name itself when its fourth character from the
// end is a dot, otherwise the name followed by ".EXE".
std::string KeyNameFor(std::string_view commandName);

// The root is HKEY_LOCAL_MACHINE in the utility; tests point it at a scratch key.
void ListCommands(vcl::TStrings& list, HKEY root = HKEY_LOCAL_MACHINE);
std::string ReadCommandPath(std::string_view keyName, HKEY root = HKEY_LOCAL_MACHINE);
void DefineCommand(std::string_view commandName, std::string_view path,
                   HKEY root = HKEY_LOCAL_MACHINE);

}  // namespace store
