#pragma once
// export and import: the commands as a .reg file, for backups and for many machines.
#include <string>
#include <vector>

#include "cli/cli.h"
#include "store/reg_tree.h"

namespace cli {

int Export(const Invocation& inv, Context& ctx);
int Import(const Invocation& inv, Context& ctx);
// diff FILE: what import would change, written nowhere; 0 when nothing, 1 when it differs.
int Diff(const Invocation& inv, Context& ctx);
// remove NAME --backup UNDO.reg: the undo file first, then the removal.
int RemoveWithBackup(const Invocation& inv, Context& ctx, const std::vector<std::wstring>& keyNames);
// check --fix: the commands removed all or none (a late refusal puts back what went), the
// undo file of --backup written before the first removal.
int RemoveAllOrNone(const Invocation& inv, Context& ctx, const std::vector<store::CommandRef>& commands);
// --dry-run with --backup: one line on standard error that no undo file is written.
void SayNoUndo(const Invocation& inv, Context& ctx);

}  // namespace cli
