#pragma once
// App Paths as .reg keys: the whole tree of a scope with every value raw, for export; and
// a parsed file applied to the registry, every key checked before the first write.
#include <windows.h>

#include <cstddef>
#include <vector>

#include "regfile/regfile.h"
#include "store/app_paths.h"

namespace store {

// The roots the file's root names stand for: the real ones in the programs, scratch keys
// in tests. The file always names HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
struct Roots {
  HKEY machine = HKEY_LOCAL_MACHINE;
  HKEY user = HKEY_CURRENT_USER;
};

// The scope's App Paths key, each command key and every key below them, in the registry's
// order (a key, then its subkeys), with every value's type and bytes exactly as stored.
// Paths are written as regedit writes them: "HKEY_LOCAL_MACHINE\SOFTWARE\...\App Paths...".
// No App Paths key gives no keys. A key or value that cannot be read raises
// ERegistryException: an export leaves nothing out without saying so.
std::vector<regfile::Key> ExportTree(Scope scope, HKEY root);

struct ImportCounts {
  std::size_t keys = 0;           // keys written to ([KEY] lines)
  std::size_t values = 0;         // values set
  std::size_t deletedKeys = 0;    // [-KEY] that removed a key
  std::size_t deletedValues = 0;  // "name"=- that removed a value
};

// Applies a parsed file, as regedit would, in the file's order. First, for the whole file:
// every key must lie in one of the two App Paths keys (HKEY_LOCAL_MACHINE or HKLM,
// HKEY_CURRENT_USER or HKCU, case-blind), else regfile::Error naming its line; App Paths
// itself may be written but not deleted. Then every key to be written or deleted is opened
// with the access the write needs (a key to be created: its nearest existing parent, for
// creating subkeys), so that a refusal anywhere raises ERegistryException before anything
// is written. Should the registry still refuse a later write, the exception says which
// line and that the lines before it were applied.
ImportCounts ImportTree(const std::vector<regfile::Key>& keys, const Roots& roots = {});

}  // namespace store
