#pragma once
// The Run dialog's commands: one subkey per command under an App Paths key, its default
// value the full path of the file to start, its "Path" value folders put in front of PATH.
// Text is UTF-16 throughout, so names outside any ANSI code page are kept exactly.
#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/reg_error.h"

namespace store {

// App Paths below the root, as regedit spells it (the registry finds it case-blind); a
// command is the key of its key name below it.
inline constexpr wchar_t kListPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
// kListPath as the names on it.
const std::vector<std::wstring>& ListNames();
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

// The registry holds key names of at most this many UTF-16 units.
inline constexpr std::size_t kMaxKeyName = 255;

// Why a key name can be no command's, so that every command either front end defines can be
// listed, shown, exported and removed again; nullptr when it can be one. A backslash would
// make a key inside another, "." and ".." name no key of their own, a line break or NUL
// cannot stand in a .reg file's key line.
const char* KeyNameFault(std::wstring_view keyName);
// Why define refuses a command name: the name itself, then the key the extension rule
// makes of it. nullptr when it may be defined.
const char* CommandNameFault(std::wstring_view commandName);

// Receives the command names of a listing, in the registry's enumeration order.
class NameSink {
public:
  virtual void Reserve(std::size_t count) { (void)count; }
  virtual void Add(std::wstring_view keyName) = 0;

protected:
  ~NameSink() = default;
};

// A command with its values, as a listing in one pass finds it.
struct Command {
  std::wstring name;
  std::optional<std::wstring> path;  // none when there is no default value or it is not text
  std::optional<Fault> pathError;    // why the default value (or the key) is unreadable
  std::optional<std::wstring> dir;   // the "Path" value, when it holds text
  std::optional<Fault> dirError;     // why the "Path" value is not text
  bool unreadable = false;           // the key refused reading: pathError says so
  // An alias command's launcher values (launcher_copies.h); none for a plain command.
  std::optional<std::wstring> target;     // "TelmoraTarget"; empty when it holds no text
  std::optional<std::wstring> arguments;  // "TelmoraArguments"
};

// The root is RootOf(scope) in the programs; tests point it at a scratch key.
// Reads open existing keys only and never create or change anything. A listing of a key
// that cannot be opened is empty, without an error.
void ListCommands(NameSink& out, HKEY root);
// Whether a listing can read the key: ERROR_SUCCESS; ERROR_FILE_NOT_FOUND where there is
// no key (no commands); otherwise the registry's refusal, which a listing shows as empty.
LONG ListStatus(HKEY root);
std::vector<std::wstring> ListCommands(HKEY root);
// A command whose key went away while listing is left out; one whose key cannot be read is
// listed with the reason in pathError.
std::vector<Command> ListCommandsWithValues(HKEY root);

// The command path; empty when there is no such command, no default value or an empty
// one, and for an empty key name.
std::wstring ReadCommandPath(std::wstring_view keyName, HKEY root);
// The "Path" value; none when the command or the value is missing.
std::optional<std::wstring> ReadCommandDir(std::wstring_view keyName, HKEY root);
// One command with its values, as a listing finds it, named as the registry stores it
// (key names compare case-blind, so that may differ from keyName); none when there is
// no such command. Raises "Failed to open the command '%s'" when its key refuses reading.
std::optional<Command> ReadCommand(std::wstring_view keyName, HKEY root);

// Creates or opens the command's key (by the extension rule) and writes the path as its
// default value, REG_SZ; other values are kept. Returns the key name.
std::wstring DefineCommand(std::wstring_view commandName, std::wstring_view path, HKEY root);
// Writes the "Path" value of an existing or new command key, REG_SZ.
void WriteCommandDir(std::wstring_view keyName, std::wstring_view dir, HKEY root);
// Deletes the "Path" value of an existing command key; none there is no fault.
void DeleteCommandDir(std::wstring_view keyName, HKEY root);

// Removes the command's key with all its values and subkeys. Every key of the tree is
// opened for deletion before the first is deleted, so a refusal removes nothing. Returns
// false when there is no such command.
bool RemoveCommand(std::wstring_view keyName, HKEY root);


}  // namespace store
