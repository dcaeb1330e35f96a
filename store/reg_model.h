#pragma once
// The one model of an import: the registry after applying a file.
#include "store/reg_target.h"
#include "store/reg_tree.h"

namespace store::tree {

// Models plan.writes (a file's keys, in its order) over the registry as it is, into plan:
// the changes (the diff); with prune, the commands of each scope the file names a key in
// that it does not name, removed; the state before of every command it touches (what the
// undo file and a roll-back put back); and, made for writing, writes that hold only what
// changes, each with the rights it needs checked (ERegistryException "...; nothing was
// written" where one is refused). A key outside App Paths, or one that cannot be read,
// raises ERegistryException naming its line.
void ModelImport(Plan& plan, bool prune, bool forWriting);

}  // namespace store::tree
