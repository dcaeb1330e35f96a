#pragma once
// App Paths as .reg keys: the whole tree of a scope with every value raw, for export; a
// parsed file turned into a plan (the changes it makes, and the state before of every
// command it touches), applied all or nothing; and the undo file that puts that state back.
#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "regfile/regfile.h"
#include "store/app_paths.h"
#include "store/reg_error.h"
#include "win/unique.h"

namespace store {

// The roots the file's root names stand for: the real ones in the programs, scratch keys
// in tests. The file always names HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
struct Roots {
  HKEY machine = HKEY_LOCAL_MACHINE;
  HKEY user = HKEY_CURRENT_USER;
  HKEY Of(Scope s) const { return s == Scope::User ? user : machine; }
};

// A key that no .reg file can hold (a name with a line break, say, which other programs
// can create), left out of an export with everything below it.
struct LeftOut {
  std::u16string path;  // in full
  std::string why;
};

// The scope's App Paths key, each command key and every key below them, in the registry's
// order (a key, then its subkeys), with every value's type and bytes exactly as stored.
// Paths are written as regedit writes them: "HKEY_LOCAL_MACHINE\SOFTWARE\...\App Paths...".
// No App Paths key gives no keys. A key that a .reg file cannot hold is left out and
// named in leftOut; any other key or value that cannot be read raises ERegistryException.
std::vector<regfile::Key> ExportTree(Scope scope, HKEY root, std::vector<LeftOut>* leftOut = nullptr);

// One change an import makes, in regedit's terms.
struct Change {
  enum class Op { AddKey, RemoveKey, AddValue, ChangeValue, RemoveValue };
  Op op;
  Scope scope;
  std::u16string key;    // in full, root name first
  std::u16string value;  // the value's name, for value changes
  std::optional<regfile::Value> before, after;
  std::size_t line = 0;  // the file's line that asks for it; 0 for none (a pruned command)
};

// A command (or, with an empty name, App Paths' own values) as it was before a plan.
struct CommandState {
  Scope scope;
  std::wstring keyName;            // as the registry stores it where it existed
  bool existed = false;
  std::vector<regfile::Key> keys;  // the key and all below it, as an export reads them
  bool changed = false;            // whether the plan changes it
};

struct ImportCounts {
  std::size_t keys = 0;           // keys written to ([KEY] lines)
  std::size_t values = 0;         // values set
  std::size_t deletedKeys = 0;    // [-KEY] that removed a key
  std::size_t deletedValues = 0;  // "name"=- that removed a value
  std::size_t pruned = 0;         // commands the file does not name, removed
};

// What applying a file (or a removal) will do, read from the registry and written to
// nothing. Keep it for Apply: the state it read is what a failure puts back.
struct Plan {
  Roots roots;
  // Made for writing: only what changes, a command at a time (a key, then its values, then the
  // keys below it), the pruned commands' [-KEY] last; so a file the registry already matches
  // writes nothing. Otherwise the file's keys in its order, then the pruned commands' [-KEY].
  std::vector<regfile::Key> writes;
  std::vector<CommandState> before;    // every command the writes touch, in the order first touched
  // Empty: the registry already matches. Made for writing, a new command that one key of
  // the file gives whole is left out (its write says it all; CommandState::changed tells).
  std::vector<Change> changes;
  std::size_t pruneFrom = 0;           // writes from here on remove commands the file does not name
  bool rightsChecked = false;          // made for writing: every write opened with its access
  // Made for writing, per write: it deletes a command read with no keys below it, through a
  // handle that could delete it (the last ones may be left out: false).
  std::vector<bool> leafDeletions;
  // Per leaf deletion, where the plan kept it: the handle it read the command through (with
  // DELETE), which deletes it in one call (the last ones may be left out: none).
  std::vector<win::UniqueHKey> deletionKeys;
};

// Reads what importing keys would change. First, for the whole file: every key must lie
// in one of the two App Paths keys (HKEY_LOCAL_MACHINE or HKLM, HKEY_CURRENT_USER or
// HKCU, case-blind), else ERegistryException naming its line; App Paths itself may be written
// but not deleted. With prune, the commands of each scope the file names a key in, that
// the file does not name, are removed too. Names compare case-blind, values by type and
// bytes. A key that cannot be read raises ERegistryException. With forWriting, the rights
// are checked first, as Apply checks them.
Plan PlanImport(const std::vector<regfile::Key>& keys, const Roots& roots, bool prune, bool forWriting = true);
// The same, keeping the keys themselves for the plan's writes.
Plan PlanImport(std::vector<regfile::Key>&& keys, const Roots& roots, bool prune, bool forWriting = true);
// The removal of some commands of one scope (key names as listed; missing ones are left out).
Plan PlanRemoval(Scope scope, HKEY root, const std::vector<std::wstring>& keyNames);
// The same for commands of either scope, removed all or none by one Apply.
struct CommandRef {
  Scope scope;
  std::wstring keyName;
};
Plan PlanRemoval(const std::vector<CommandRef>& commands, const Roots& roots);

// The .reg keys that bring every command the plan touches back to its state before: for
// each, [-KEY] and then, where it existed, its keys and values as they were (App Paths'
// own values one by one). A registry that matched the plan's state imports it to that state.
std::vector<regfile::Key> UndoKeys(const Plan& plan);
// Writes keys as a .reg file (UTF-16LE), whole or not at all: into a file beside it, then
// renamed over it. A refusal of the system raises ERegistryException with its status; a key
// no file can hold raises regfile::Error. Either way the file is left as it was.
void WriteRegFile(const std::wstring& path, const std::vector<regfile::Key>& keys);
// The same for UndoKeys(plan), written as they are made (an undo of 100,000 commands is never
// held whole in memory).
void WriteUndoFile(const std::wstring& path, const Plan& plan);

// Applies a plan made for writing (std::invalid_argument for any other), as regedit would,
// in the file's order. The plan opened every key to be written or deleted with the access
// the write needs (a key to be created: its nearest existing parent, for creating subkeys),
// so that a refusal anywhere raised ERegistryException before anything is written. Should the
// registry still refuse a later write, what this import wrote is put back to the plan's
// state before ("line N: ...; nothing was changed"), but only where it still holds what the
// import wrote: a key or value another writer changed since is left as that writer left it
// and named (Fault::changedSince). If putting back fails, the refusal ends with
// Outcome::PartlyApplied and names the keys left changed, and why (Fault::putBackRefused).
// Memory that runs out while writing is put back the same way ("line N: out of memory").
ImportCounts Apply(const Plan& plan);

// PlanImport then Apply.
ImportCounts ImportTree(const std::vector<regfile::Key>& keys, const Roots& roots = {}, bool prune = false);

}  // namespace store
