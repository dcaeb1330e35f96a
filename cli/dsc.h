#pragma once
// telmora-cli dsc get|set|test|export: the operations of the DSC command resource
// Telmora/Command (telmora.dsc.resource.json). Each reads one JSON object from standard
// input and writes one compact JSON value a line to standard output; a fault is one line
// {"error":"..."} on standard error and nothing on standard output.
#include "cli/cli.h"

namespace cli {

int Dsc(const Invocation& inv, Context& ctx);

}  // namespace cli
