// Export: a scope's App Paths tree read raw, and .reg files written whole.
#include "store/reg_tree.h"

#include <algorithm>

#include "store/reg_tree_detail.h"
#include "win/unique.h"

namespace store {

using namespace tree;

std::vector<regfile::Key> ExportTree(Scope scope, HKEY root, std::vector<LeftOut>* leftOut) {
  std::vector<regfile::Key> keys;
  const std::wstring path = ListPathOf(scope);
  const regkey::Opened list = regkey::Open(root, ListNames(), KEY_READ);
  if (list.status == ERROR_FILE_NOT_FOUND) return keys;
  if (!list) throw ERegistryException("Failed to read the key '%s'", path, list.status);
  ReadTree(list.key.get(), path, keys, leftOut);
  return keys;
}

// Written whole or not at all: into a file beside it, which then replaces it, so a failed
// write never leaves half a file or spoils the one that was there.
DWORD WriteRegFile(const std::wstring& path, const std::vector<regfile::Key>& keys) {
  const std::vector<std::uint8_t> bytes = regfile::EncodeUtf16(regfile::Write(keys));
  const std::wstring partial = path + L".partial";
  win::UniqueFile file(
      CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return GetLastError();
  DWORD status = ERROR_SUCCESS;
  for (std::size_t done = 0; done < bytes.size() && status == ERROR_SUCCESS;) {
    const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0)
      status = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : GetLastError();
    done += written;
  }
  if (status == ERROR_SUCCESS && !FlushFileBuffers(file.get())) status = GetLastError();
  file.reset();  // closed before it can replace the old file
  if (status == ERROR_SUCCESS &&
      !MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    status = GetLastError();
  if (status != ERROR_SUCCESS) DeleteFileW(partial.c_str());
  return status;
}

}  // namespace store
