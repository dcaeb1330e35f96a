#pragma once
// The verbs' part in alias commands (commands that start through a copy of telmora-run.exe):
// define's choice and its copy, the copies that removals leave unused, check --fix's copies,
// and the copies an import makes before its first registry write.
#include <string>
#include <vector>

#include "cli/cli.h"
#include "store/launcher_copies.h"
#include "store/reg_tree.h"

namespace cli {

// Whether define NAME TARGET goes through the launcher: --args, or a target that is no
// program by its extension.
bool NeedsLauncher(const Invocation& inv, std::wstring_view target);
// define through the launcher: the copy first, then the key. keyName as define makes it.
int DefineAlias(const Invocation& inv, Context& ctx, const std::wstring& keyName);
// After a plain define: a command that was an alias loses its launcher values and copy.
int DropAlias(const Invocation& inv, Context& ctx, const std::wstring& keyName);

// The copies of alias commands that a change may leave unused, taken before it.
struct CopiesInUse {
  struct Copy {
    store::Scope scope;
    std::wstring keyName, path;
  };
  std::vector<Copy> copies;
  // Notes the command's copy when it is an alias command.
  void Note(store::Scope scope, const std::wstring& keyName);
  // After the change: deletes each copy whose command is gone or no longer an alias; one
  // that cannot be deleted (it runs) is named on standard error.
  void DeleteUnused(const Invocation& inv, Context& ctx) const;
};

// check --fix: makes the copies of these commands again; a status when a folder or a copy
// is refused. The scopes' copies that no command uses are deleted then (stale temporary files
// included); with --dry-run only named.
struct CopyToMake {
  store::Scope scope;
  std::wstring keyName;
};
int MakeCopiesAgain(const Invocation& inv, Context& ctx, const std::vector<CopyToMake>& copies);
void SweepUnusedCopies(const Invocation& inv, Context& ctx);

// import: an alias command's default value is its copy's path on this machine (an export from
// another user or machine names theirs). Refuses (regfile::Error) a name that cannot be a copy's.
void PointAliasesAtTheirCopies(std::vector<regfile::Key>& keys);
// The copies an import makes, before its first registry write, and takes back on a rollback.
class ImportCopies {
public:
  // Makes or refreshes the copy of every alias command the plan writes; a status when refused.
  std::optional<int> Make(const Invocation& inv, Context& ctx, const store::Plan& plan);
  // After a refusal that put everything back: deletes the copies this import made.
  void RollBack() const;
  // After success: the copies of alias commands the plan removed or made plain.
  void DeleteUnused(const Invocation& inv, Context& ctx) const { before_.DeleteUnused(inv, ctx); }

private:
  std::vector<std::wstring> made_;
  CopiesInUse before_;
  store::FolderHold hold_;  // the machine folder, held until the import is done with it
};

}  // namespace cli
