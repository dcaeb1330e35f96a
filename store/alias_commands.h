#pragma once
// What the window needs of alias commands (store/launcher_copies.h): an alias command's
// launcher values, its copy's place, and a copy deleted through one handle. Apart from the
// copies' making and judging, so that the window links none of those.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "store/app_paths.h"

namespace store {

inline constexpr wchar_t kTargetValue[] = L"TelmoraTarget";        // REG_SZ, or REG_EXPAND_SZ
inline constexpr wchar_t kArgumentsValue[] = L"TelmoraArguments";  // REG_SZ, optional

// The key name when it ends in ".exe" (case-blind), else the key name and ".exe".
std::wstring CopyNameFor(std::wstring_view keyName);

// The scope's folder of copies: %ProgramData%\Telmora\commands or
// %LOCALAPPDATA%\Telmora\commands, from the known folders. Empty when the system says none.
std::wstring CopiesFolder(Scope scope);
// The copy's full path; empty when there is no folder.
std::wstring CopyPath(Scope scope, std::wstring_view keyName);
// The scope a root stands for, where it is one of the two real roots.
std::optional<Scope> ScopeOfRoot(HKEY root);

// Deletes a copy through one handle: opened as itself (a link is opened as the link), a file
// of its own, and where its path says (no link on the way, which would send the deletion
// elsewhere), then marked for deletion; one that is not there is no fault. ERROR_ACCESS_DENIED
// for a folder or a link in its place or on its way, else the system's status (a copy that
// runs cannot be deleted). The window's way; telmora-cli's DeleteCopy also judges the folder.
DWORD DeleteCopyInPlace(const std::wstring& copy);

// The command's launcher values as stored; none for a plain command.
struct AliasValues {
  std::wstring target;
  std::optional<std::wstring> arguments;
};
std::optional<AliasValues> ReadAliasValues(std::wstring_view keyName, HKEY root);
// Whether ReadAliasValues finds some, without reading them: the key has a TelmoraTarget value
// of any type, or with no data.
bool IsAliasCommand(std::wstring_view keyName, HKEY root);
// Whether a default value names the command's copy in its scope's folder.
bool NamesItsCopy(Scope scope, std::wstring_view keyName, std::wstring_view defaultValue);
// Whether a default value names this copy (CopyPath's, not empty): quoted or not, case-blind.
bool NamesCopy(std::wstring_view copy, std::wstring_view defaultValue);

// Deletes both launcher values of an existing command key; missing ones are no fault.
void DeleteAliasValues(std::wstring_view keyName, HKEY root);

}  // namespace store
