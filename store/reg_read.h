#pragma once
// Reading keys raw, as export, the plan and the putting back read them: every value's type
// and bytes exactly as stored, and a key's whole tree.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "regfile/regfile.h"
#include "store/reg_tree.h"

namespace store::tree {

// Every value of an open key, raw, in the registry's order; path names it in messages.
// The values are those the key held when asked (one query, which also says how many
// subkeys it has, into subkeys when given). Raises ERegistryException.
void ReadValues(HKEY key, regfile::Key& out, const std::wstring& path, DWORD* subkeys = nullptr);
// The key and every key below it, a key before its subkeys; keys no .reg file can hold are
// left out into leftOut, or raise when it is null.
void ReadTree(HKEY key, const std::wstring& path, std::vector<regfile::Key>& out, std::vector<LeftOut>* leftOut);
// The value of that name, as the registry matches names (case-blind), or null.
const regfile::Value* FindValue(const std::vector<regfile::Value>& values, std::u16string_view name);
// Whether two values (or their absence, null) are the same: type and bytes.
bool SameValue(const regfile::Value* a, const regfile::Value* b);

}  // namespace store::tree
