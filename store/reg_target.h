#pragma once
// One key of a .reg file resolved to its scope and the names below its root: where every
// step of the transfer layer finds out which key a line is about.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "regfile/regfile.h"
#include "store/regkey.h"
#include "store/reg_tree.h"
#include "text/utf16.h"

namespace store::tree {

using text::U;
using text::W;

// "HKEY_LOCAL_MACHINE\SOFTWARE\...\App Paths", as export writes it.
std::wstring ListPathOf(Scope scope);

// Names [0, n) count from the root: App Paths' names, then below, the command's and its
// subkeys'.
struct Target {
  const regfile::Key* key;
  Scope scope;
  HKEY root;
  KeyNames listSpelled;              // App Paths' names as the file spells them, unless as ListNames() does
  std::vector<std::wstring> below;   // the names below App Paths (none for App Paths itself)
  std::wstring command;              // below[0] in upper case, as the registry compares names

  const KeyNames& List() const { return listSpelled.empty() ? ListNames() : listSpelled; }
  std::size_t Depth() const { return ListNames().size() + below.size(); }
  const std::wstring& Last() const { return below.empty() ? List().back() : below.back(); }
  std::wstring Path() const { return W(key->path); }  // as the file names it, for messages
};

// Refuses (naming its line, "...; nothing was written") a key outside App Paths, or one that
// deletes App Paths itself.
Target Resolve(const regfile::Key& key, const Roots& roots);

// names[0, n) of t, opened (or created) from its root name by name.
regkey::Opened OpenFromRoot(const Target& t, std::size_t n, bool create, REGSAM access);

}  // namespace store::tree
