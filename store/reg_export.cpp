// Export: a scope's App Paths tree read raw.
#include "store/reg_tree.h"

#include "store/reg_read.h"
#include "store/reg_target.h"

namespace store {

using namespace tree;

std::vector<regfile::Key> ExportTree(Scope scope, HKEY root, std::vector<LeftOut>* leftOut) {
  std::vector<regfile::Key> keys;
  const std::wstring path = ListPathOf(scope);
  const regkey::Opened list = regkey::Open(root, ListNames(), KEY_READ);
  // A scope with no App Paths key yet exports as no keys rather than a refusal; any other failure
  // to open raises the read refusal naming the scope's path.
  if (list.status == ERROR_FILE_NOT_FOUND) return keys;
  if (!list) throw ERegistryException("Failed to read the key '%s'", path, list.status);
  ReadTree(list.key.get(), path, keys, leftOut);
  return keys;
}

}  // namespace store
