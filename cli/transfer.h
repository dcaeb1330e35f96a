#pragma once
// export and import: the commands as a .reg file, for backups and for many machines.
#include "cli/cli.h"

namespace cli {

int Export(const Invocation& inv, Context& ctx);
int Import(const Invocation& inv, Context& ctx);

}  // namespace cli
