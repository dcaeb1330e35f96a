#pragma once
// Each scope's App Paths opened once, so that a key below it is opened by its own names:
// one or two calls instead of one per name from the root.
#include <windows.h>

#include "store/regkey.h"
#include "store/reg_target.h"

namespace store::tree {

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
