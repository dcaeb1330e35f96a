#pragma once
// Where the Run dialog's commands live and what names they may have: one subkey per command
// under an App Paths key, its default value the full path of the file to start, its "Path"
// value folders put in front of PATH. The operations on them are in store/commands.h.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace store {

// App Paths below the root, as regedit spells it (the registry finds it case-blind); a
// command is the key of its key name below it.
inline constexpr wchar_t kListPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
// A key path as the names on it, root side first.
using KeyNames = std::vector<std::wstring>;
KeyNames SplitKeyPath(std::wstring_view path);
// kListPath as the names on it.
const KeyNames& ListNames();
// A command's key below the root, as a path (for TRegistry) and as names.
std::wstring ItemPath(std::wstring_view keyName);
KeyNames ItemNames(std::wstring_view keyName);
inline constexpr wchar_t kDefaultExtension[] = L".EXE";
inline constexpr wchar_t kDirValue[] = L"Path";

// Machine commands (the window's) need the right to write HKEY_LOCAL_MACHINE; a user's
// own live under HKEY_CURRENT_USER, with the same path below the root.
enum class Scope { Machine, User };
HKEY RootOf(Scope scope);
const wchar_t* ScopeName(Scope scope);  // "machine", "user": as listings and messages name it
const wchar_t* RootName(Scope scope);   // "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER": as .reg files do

// The key name for a command name: the name itself when its fourth character from the
// end is a dot, otherwise the name followed by ".EXE". A surrogate pair is one character.
std::wstring KeyNameFor(std::wstring_view commandName);

// Why a key name can be no command's, so that every command either front end defines can be
// listed, shown, exported and removed again; nullptr when it can be one. A backslash would
// make a key inside another, "." and ".." name no key of their own, a line break or NUL
// cannot stand in a .reg file's key line.
const char* KeyNameFault(std::wstring_view keyName);
// Why define refuses a command name: the name itself, then the key the extension rule
// makes of it. nullptr when it may be defined.
const char* CommandNameFault(std::wstring_view commandName);

}  // namespace store
