#pragma once
// The verbs over the command store. Each takes a checked command line and returns the
// exit status.
#include "cli/cli.h"

namespace cli {

int List(const Invocation& inv, Context& ctx);
int Show(const Invocation& inv, Context& ctx);
int Define(const Invocation& inv, Context& ctx);
int Remove(const Invocation& inv, Context& ctx);
int Check(const Invocation& inv, Context& ctx);

}  // namespace cli
