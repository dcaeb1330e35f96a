#pragma once
// What check finds wrong with a command: each way the Run dialog would fail to start it,
// judged as the 64-bit shell judges it and the same from whatever folder check runs in.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/commands.h"

namespace cli {

enum class Finding {
  Missing,      // the default value names no existing file
  Folder,       // it names a folder
  Empty,        // it is empty or absent
  NotText,      // it is neither REG_SZ nor REG_EXPAND_SZ
  Unreadable,   // the command's key refuses reading, so nothing about it is known
  NotAPath,     // text after a closing quote, an unclosed quote, a device name
  Relative,     // not a full path: what it names depends on the caller's folder
  PathMissing,  // a folder of the Path value does not exist (or is no full path)
  Shadowed,     // --all: defined in both scopes with different targets
  LauncherMissing,  // an alias command's copy is gone, or is not the launcher
  LauncherStale,    // its copy differs from the telmora-run.exe beside telmora-cli
  TargetMissing,    // its file or folder target does not exist (never said of a URL)
};

// The kind as check prints it: "missing", "path-missing", ...
const wchar_t* KindText(Finding finding);

// What the form of a default value alone says, no file looked at: nothing (the form of a
// full path, quoted or not, variables expanded), or Empty, NotAPath or Relative.
std::optional<Finding> FormFault(std::wstring_view value);

// The findings of one command, the default value's first, then the Path value's.
void FindingsOf(const store::Command& command, std::vector<Finding>& out);
// Whether the command goes through the launcher: it has a TelmoraTarget and its default
// value names its copy. Any other is judged as a plain command.
bool IsAliasCommand(store::Scope scope, const store::Command& command);
// An alias command's findings: its copy's (launcher beside telmora-cli, empty when there is
// none), its target's, then the Path value's.
void AliasFindingsOf(store::Scope scope, const store::Command& command, const std::wstring& launcher,
                     std::vector<Finding>& out);

// Whether two default values name the same program: unquoted, with variables expanded,
// compared case-blind as file names compare.
bool SameTarget(const store::Command& a, const store::Command& b);

// A command with findings, where it lies in what check read.
struct Judged {
  std::size_t scope, index;       // read[scope][index]
  std::vector<Finding> findings;  // never empty, in the order check lists them
};
// check's judgement of every command read (read[i] being scopes[i]'s), in the order read:
// each command's own findings (an alias command's with the launcher beside telmora-cli), and,
// where both scopes were read, Shadowed for a name both define with different targets.
std::vector<Judged> Judge(const std::vector<store::Scope>& scopes,
                          const std::vector<std::vector<store::Command>>& read, const std::wstring& launcher);

// While it lives, this process expands variables as the 64-bit shell does: on 64-bit
// Windows a 32-bit build gets the variables that WOW64 changes (%ProgramFiles%,
// %CommonProgramFiles%, %PROCESSOR_ARCHITECTURE%) as a 64-bit process has them. (Each file
// look-up turns the file-system redirection off by itself.) Elsewhere it does nothing.
class As64BitShell {
public:
  As64BitShell();
  ~As64BitShell();
  As64BitShell(const As64BitShell&) = delete;
  As64BitShell& operator=(const As64BitShell&) = delete;

private:
  struct Saved {
    std::wstring name;
    std::wstring value;
    bool had;
  };
  std::vector<Saved> saved_;
};

}  // namespace cli
