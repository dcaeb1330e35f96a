#pragma once
// The verbs over the command store. Each takes a checked command line and returns the
// exit status.
#include <string>
#include <vector>

#include "cli/cli.h"

namespace cli {

int List(const Invocation& inv, Context& ctx);
int Show(const Invocation& inv, Context& ctx);
int Define(const Invocation& inv, Context& ctx);
int Remove(const Invocation& inv, Context& ctx);
int Check(const Invocation& inv, Context& ctx);

// The keys a command name may mean: the name as listed first, then as define would have
// made it (names that can be no key's are left out).
std::vector<std::wstring> KeysFor(const std::wstring& name);

}  // namespace cli
