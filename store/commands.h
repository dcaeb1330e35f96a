#pragma once
// The command operations: list, read, define and remove the Run dialog's commands, and the
// reads a check makes. Each raises one error type, ERegistryException with the Fault of what
// happened (store/reg_error.h); a listing of a key that cannot be opened is empty instead.
// Over the key layer (store/regkey.h). Text is UTF-16 throughout, so names outside any ANSI
// code page are kept exactly.
#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/app_paths.h"
#include "store/reg_error.h"

namespace store {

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
  // An alias command's launcher values (alias_commands.h); none for a plain command.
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

// The command path; empty when there is no such command, its key cannot be opened, it has
// no default value or an empty one, and for an empty key name. Raises "Failed to get data
// for '%s'" or "Invalid data type for '%s'" for a default value that cannot be read as text.
std::wstring ReadCommandPath(std::wstring_view keyName, HKEY root);
// One command with its values, as a listing finds it, named as the registry stores it
// (key names compare case-blind, so that may differ from keyName); none when there is
// no such command. Raises "Failed to open the command '%s'" when its key refuses reading.
std::optional<Command> ReadCommand(std::wstring_view keyName, HKEY root);

// Creates or opens the command's key (by the extension rule) and writes the path as its
// default value, REG_SZ; other values are kept. Returns the key name. Raises "Failed to set
// data for '%s'" with the status of the open or of the write.
std::wstring DefineCommand(std::wstring_view commandName, std::wstring_view path, HKEY root);
// Writes the "Path" value of an existing or new command key, REG_SZ.
void WriteCommandDir(std::wstring_view keyName, std::wstring_view dir, HKEY root);
// Deletes the "Path" value of an existing command key; none there is no fault.
void DeleteCommandDir(std::wstring_view keyName, HKEY root);

// What a removal found: the command removed, no such command (an empty name, or no App
// Paths key at all), or an App Paths key that cannot be opened, with the registry's status.
struct Removal {
  enum Result { Removed, NoSuchCommand, ListRefused };
  Result result = NoSuchCommand;
  LONG status = ERROR_SUCCESS;  // ListRefused: why App Paths cannot be opened
  explicit operator bool() const { return result == Removed; }
};
// Removes the command's key with all its values and subkeys. Every key of the tree is
// opened for deletion before the first is deleted, so a refusal removes nothing; it raises
// "Failed to remove the command '%s'".
Removal RemoveCommand(std::wstring_view keyName, HKEY root);

}  // namespace store
