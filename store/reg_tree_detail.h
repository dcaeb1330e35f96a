#pragma once
// What export, the plan and import share: paths in the file's terms, a key's values read
// raw, the file's keys resolved to their scope and names.
#include <windows.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "regfile/regfile.h"
#include "store/regkey.h"
#include "store/reg_tree.h"
#include "text/utf16.h"

namespace store::tree {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t");

using text::W;
inline std::u16string U(std::wstring_view s) { return std::u16string(s.begin(), s.end()); }

bool SameAscii(std::wstring_view a, std::wstring_view b);
// Upper case as the registry compares names (invariant, case-blind).
std::wstring Upper(std::wstring_view s);
// Whether two names are the same key or value name to the registry.
bool SameName(std::u16string_view a, std::u16string_view b);


// Every value of an open key, raw, in the registry's order; path names it in messages.
// The values are those the key held when asked (one query, which also says how many
// subkeys it has, into subkeys when given).
void ReadValues(HKEY key, regfile::Key& out, const std::wstring& path, DWORD* subkeys = nullptr);
// The key and every key below it, a key before its subkeys; keys no .reg file can hold are
// left out into leftOut, or raise when it is null.
void ReadTree(HKEY key, const std::wstring& path, std::vector<regfile::Key>& out, std::vector<LeftOut>* leftOut);

// "HKEY_LOCAL_MACHINE\SOFTWARE\...\App Paths", as export writes it.
std::wstring ListPathOf(Scope scope);

// One key of the file, resolved to its scope and the names below the root: App Paths'
// names, then below, the command's and its subkeys'. Names [0, n) count from the root.
struct Target {
  const regfile::Key* key;
  Scope scope;
  HKEY root;
  KeyNames listSpelled;              // App Paths' names as the file spells them, unless as ListNames() does
  std::vector<std::wstring> below;   // the names below App Paths (none for App Paths itself)
  std::vector<std::wstring> folded;  // below, upper case, for comparing as the registry does

  const KeyNames& List() const { return listSpelled.empty() ? ListNames() : listSpelled; }
  std::size_t Depth() const { return ListNames().size() + below.size(); }
  const std::wstring& Last() const { return below.empty() ? List().back() : below.back(); }
  std::wstring Path() const { return W(key->path); }  // as the file names it, for messages
};
// names[0, n) of t, opened (or created) from its root name by name.
regkey::Opened OpenFromRoot(const Target& t, std::size_t n, bool create, REGSAM access);
// Every target lies inside App Paths, so its names there fold to these:
const std::vector<std::wstring>& FoldedListNames();
// Refuses (naming its line, "...; nothing was written") a key outside App Paths, or one that
// deletes App Paths itself.
Target Resolve(const regfile::Key& key, const Roots& roots);

// Opens, with the access each write needs, every key the file writes or deletes (as the
// registry will be when the lines before have been applied); a refusal raises
// ERegistryException naming its line, "...; nothing was written". known answers, where it
// can, whether names[0, n) of a target existed before the file (the plan has listed App
// Paths already): a key it rules out costs no failed open.
using KnownExists = std::function<std::optional<bool>(const Target&, std::size_t n)>;
// deletable answers, where it can, that a key to be deleted was opened for deletion already
// and has nothing below it (the plan read it so): it costs no second check.
using KnownDeletable = std::function<bool(const Target&)>;
void CheckRights(const std::vector<Target>& targets, const KnownExists& known = {},
                 const KnownDeletable& deletable = {});

// Each scope's App Paths opened once, so that a key below it is opened by its own names:
// one or two calls instead of one per name from the root.
class ListKeys {
public:
  // names[0, n) of t: from App Paths where n reaches below it, else from the root.
  regkey::Opened Open(const Target& t, std::size_t n, bool create, REGSAM access);
  // The key above t's last name, to delete it from: App Paths from the handle kept open
  // (no walk from the root for each command), a deeper one opened into holder.
  LONG Parent(const Target& t, regkey::Opened& holder, HKEY& parent);

private:
  const regkey::Opened& List(const Target& t, bool create);

  regkey::Opened lookup_[2], create_[2];  // opened for looking further, for creating below
  bool looked_[2] = {}, creatable_[2] = {};
};

}  // namespace store::tree
