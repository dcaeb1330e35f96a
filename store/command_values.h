#pragma once
// A command with every value the desired-state resource declares: the default value, the
// "Path" value and an alias command's target and argument template; read in one pass over a
// scope, and written together, all or nothing.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/commands.h"
#include "store/alias_commands.h"  // kTargetValue, kArgumentsValue

namespace store {

struct CommandValues {
  std::wstring keyName;                   // as the registry stores it
  std::optional<std::wstring> path;       // the default value when it is text
  std::optional<std::wstring> dir;        // the "Path" value when it is text
  std::optional<std::wstring> target;     // TelmoraTarget when it is text
  std::optional<std::wstring> arguments;  // TelmoraArguments when it is a REG_SZ
  LONG unreadable = ERROR_SUCCESS;        // the key refused reading: nothing above is known
};

// Every command of the scope in the registry's order; a key that went away meanwhile is left
// out. ERROR_FILE_NOT_FOUND (no App Paths key: no commands) or the listing's refusal.
template <class Visit>
LONG ForEachCommandValues(HKEY root, Visit&& visit);
// One command; none when there is no such key. Key names compare case-blind.
std::optional<CommandValues> ReadCommandValues(std::wstring_view keyName, HKEY root);

// One value to write (text given) or delete (none).
struct ValueWrite {
  std::wstring name;  // empty: the default value
  std::optional<std::wstring> text;
  DWORD type = REG_SZ;
};

// Writes the values in order into the command's key, creating it when missing. The key is
// opened for writing before anything is written, so a refusal there writes nothing; a later
// refusal puts back every value already written (and deletes a key created here), and
// raises "...; nothing was changed" (or Outcome::PartlyApplied when putting back fails too).
void WriteCommandValues(std::wstring_view keyName, const std::vector<ValueWrite>& writes, HKEY root);

namespace detail {
LONG VisitCommandValues(HKEY root, void* context, void (*visit)(void*, const CommandValues&));
}

template <class Visit>
LONG ForEachCommandValues(HKEY root, Visit&& visit) {
  return detail::VisitCommandValues(root, &visit, [](void* c, const CommandValues& v) { (*static_cast<Visit*>(c))(v); });
}

}  // namespace store
