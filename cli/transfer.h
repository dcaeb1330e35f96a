#pragma once
// export and import: the commands as a .reg file, for backups and for many machines.
#include "cli/cli.h"

namespace cli {

int Export(const Invocation& inv, Context& ctx);
int Import(const Invocation& inv, Context& ctx);
// diff FILE: what import would change, written nowhere; 0 when nothing, 1 when it differs.
int Diff(const Invocation& inv, Context& ctx);
// remove NAME --backup UNDO.reg: the undo file first, then the removal.
int RemoveWithBackup(const Invocation& inv, Context& ctx);

}  // namespace cli
