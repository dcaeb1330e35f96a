#pragma once
// Alias commands: a command whose default value is a copy of telmora-run.exe, named after
// its key, in its scope's folder; the copy reads what to start from the key's own values.
// Here: which targets need the launcher, the names a copy may have, the machine folder's
// security, making, judging and deleting copies, and writing the command's launcher values;
// the values read, the copies' place and the window's deletion are in store/alias_commands.h.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/alias_commands.h"
#include "store/app_paths.h"
#include "win/unique.h"

namespace store {

inline constexpr wchar_t kLauncherFile[] = L"telmora-run.exe";

// "scheme:..." with a scheme of two or more characters (a letter, then letters, digits, "+",
// "-", "."): "C:\x" is a path.
bool IsUrl(std::wstring_view target);
// .exe .com .bat .cmd .scr .pif, case-blind, of the unquoted text.
bool IsProgramByExtension(std::wstring_view target);
// REG_EXPAND_SZ for a file or folder that holds a %VARIABLE%, REG_SZ otherwise (a URL's
// percent signs are placeholders and escapes, never variables).
DWORD TargetValueType(std::wstring_view target);

// Why a key name cannot name a copy (a character files cannot hold, a trailing dot or
// space, a device name with or without extension); nullptr when it can.
const char* CopyNameFault(std::wstring_view keyName);

// The machine folder's (or a machine copy's) security, judged from its descriptor: nullptr
// when no one but SYSTEM, Administrators, TrustedInstaller and an accepted owner may write to
// it, or gets write rights on what is made in it (inherit-only entries count), else why not.
// The owner is accepted when it is one of those, or the current user where that user is an
// administrator (Wine reports every folder as the current user's). An entry that cannot be
// judged (callback, object, compound) counts as the grant it may be.
const char* FolderSecurityFault(PSECURITY_DESCRIPTOR sd, PSID currentUser, bool currentUserIsAdmin);

// The machine folder's levels, each opened as itself (never through a link), judged by its
// handle and held open without FILE_SHARE_DELETE, so that none of them can be renamed,
// replaced or deleted while copies and keys are written, or copies deleted. Empty for the
// user folder, which is the user's own.
struct FolderHold {
  std::vector<win::UniqueFile> levels;
};

// Makes sure the scope's folder exists and may hold copies. The machine folder and its
// parent are created with a protected DACL (SYSTEM and Administrators full control, Users
// read and execute, nothing inherited); existing ones are judged by FolderSecurityFault, and
// both are held in hold (when given) until the caller has written what it writes there.
// The user folder is created as the system makes folders there. Returns ERROR_SUCCESS, or the
// status and, in why, what was wrong (ERROR_ACCESS_DENIED and the fault for a folder
// someone else could have planted a program in).
DWORD PrepareFolder(Scope scope, std::wstring* why, FolderHold* hold = nullptr);
// The existing machine folder, judged and held (for deletions): ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND when it is not there, ERROR_ACCESS_DENIED when it is not ours.
DWORD HoldMachineFolder(FolderHold& hold, std::wstring* why = nullptr);

// The telmora-run.exe beside this program; empty when there is none.
std::wstring LauncherBeside();

enum class CopyState {
  Current,  // the same bytes as the launcher beside (or ours, where there is none to compare)
  Stale,    // our launcher, but not the same as the one beside
  Missing,  // gone, or not our launcher (a machine copy others may write is no longer ours)
};
CopyState JudgeCopy(const std::wstring& copy, const std::wstring& launcher);

// Makes or refreshes the copy: written beside it under a temporary name, then renamed over
// it. A running copy, which cannot be replaced, is moved aside first (deleted later by
// check --fix). Returns ERROR_SUCCESS or the system's status; created says whether no copy
// was there before.
DWORD MakeCopy(const std::wstring& launcher, const std::wstring& copy, bool* created = nullptr);
// Deletes a copy; one that is not there is no fault. A machine copy is deleted only from a
// folder still ours: judged and held here, or already held by the caller (one sweep).
DWORD DeleteCopy(const std::wstring& copy, const FolderHold* held = nullptr);

// Writes an alias command's key: the launcher values first (TelmoraArguments deleted when
// there are none), the copy's path as the default value last, so that the copy never acts
// on half a definition. Other values are kept. Raises ERegistryException.
void WriteAliasCommand(std::wstring_view keyName, std::wstring_view copy, std::wstring_view target,
                       const std::optional<std::wstring>& arguments, HKEY root);

}  // namespace store
