/*
 * Serves the window's view of alias commands, whose launcher values sit in a command key and whose
 * copy sits in a scope's folder of copies. The folder comes from a known folder (ProgramData or
 * LocalAppData) with Telmora\commands appended, and CopyPath adds the key name with ".exe". The
 * launcher values are read, tested and deleted through the command's key. A copy is deleted only
 * after its handle shows a plain file at exactly the path asked.
 */
#include "store/alias_commands.h"

#include <shlobj.h>

#include "store/store_detail.h"
#include "text/case_blind.h"
#include "win/system_library.h"
#include "win/unique.h"

namespace store {

using namespace detail;

std::wstring detail::FinalPath(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  // A too-small buffer makes the call return the size it needs, so the buffer grows and the call
  // is tried again, at most three times.
  for (int tries = 0; tries < 3; ++tries) {
    const DWORD n = GetFinalPathNameByHandleW(h, path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      // "\\?\UNC\srv\share" becomes "\\srv\share"; a plain "\\?\" prefix is simply dropped.
      if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + path.substr(7);
      if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
      return path;
    }
    path.resize(n + 1);
  }
  return {};
}

namespace {

// Both functions are looked up on each call; any failure gives an empty path.
std::wstring KnownFolder(const KNOWNFOLDERID& id) {
  // shell32 and ole32 on first use: the window's start-up lists commands without them.
  auto* known = win::SystemFunction<decltype(SHGetKnownFolderPath)>("shell32.dll", "SHGetKnownFolderPath");
  auto* release = win::SystemFunction<decltype(CoTaskMemFree)>("ole32.dll", "CoTaskMemFree");
  if (!known || !release) return {};
  wchar_t* path = nullptr;
  std::wstring result;
  // KF_FLAG_DONT_VERIFY returns the path without checking that the folder exists.
  if (SUCCEEDED(known(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path) result = path;
  release(path);
  return result;
}

}  // namespace

std::wstring CopyNameFor(std::wstring_view keyName) {
  std::wstring name(keyName);
  // "tool" becomes "tool.exe"; a name that already ends in ".exe" keeps its own spelling.
  if (!EndsWith(name, L".exe")) name += L".exe";
  return name;
}

std::wstring CopiesFolder(Scope scope) {
  std::wstring base = KnownFolder(scope == Scope::User ? FOLDERID_LocalAppData : FOLDERID_ProgramData);
  if (base.empty()) return base;
  if (base.back() != L'\\') base += L'\\';
  return base + L"Telmora\\commands";
}

std::wstring CopyPath(Scope scope, std::wstring_view keyName) {
  std::wstring folder = CopiesFolder(scope);
  if (folder.empty()) return folder;
  return folder + L'\\' + CopyNameFor(keyName);
}

std::optional<Scope> ScopeOfRoot(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE) return Scope::Machine;
  if (root == HKEY_CURRENT_USER) return Scope::User;
  return std::nullopt;
}

DWORD DeleteCopyInPlace(const std::wstring& copy) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so its attributes show the reparse point;
  // DELETE access is what the disposition below needs.
  win::UniqueFile h(CreateFileW(copy.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) {
    const DWORD status = GetLastError();
    // A missing file or folder means the copy is already gone.
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : status;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) return GetLastError();
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return ERROR_ACCESS_DENIED;
  // The handle's own resolved path: a link anywhere on the way (a mount point, a Unix
  // symbolic link under Wine) leads somewhere else, where this deletion must not go.
  const std::wstring final = FinalPath(h.get());
  // The resolved path must equal the asked one case-blind: a link on the way resolves to another
  // path and is refused.
  if (final.empty() || !text::SameCaseBlind(final, copy)) return ERROR_ACCESS_DENIED;
  FILE_DISPOSITION_INFO dispose{TRUE};
  // The file goes once the last handle to it closes, the first being h as it goes out of scope.
  return SetFileInformationByHandle(h.get(), FileDispositionInfo, &dispose, sizeof dispose) ? ERROR_SUCCESS
                                                                                            : GetLastError();
}

std::optional<AliasValues> ReadAliasValues(std::wstring_view keyName, HKEY root) {
  const win::UniqueHKey key = OpenCommand(keyName, root);
  if (!key) return std::nullopt;
  AliasValues v;
  try {
    std::optional<std::wstring> target = ReadValueText(key.get(), kTargetValue);
    // No text: the value must still exist, else this is not an alias command.
    if (!target) {
      // A value with no data still marks the command as the launcher's.
      if (RegQueryValueExW(key.get(), kTargetValue, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return std::nullopt;
    } else {
      v.target = std::move(*target);
    }
  } catch (const ERegistryException&) {
    // Not text: the launcher finds no target, which the empty target says.
  }
  try {
    // Arguments that are not text read as none.
    v.arguments = ReadValueText(key.get(), kArgumentsValue);
  } catch (const ERegistryException&) {
  }
  return v;
}

bool IsAliasCommand(std::wstring_view keyName, HKEY root) {
  const win::UniqueHKey key = OpenCommand(keyName, root);
  // Any status other than ERROR_FILE_NOT_FOUND counts as present.
  return key && RegQueryValueExW(key.get(), kTargetValue, nullptr, nullptr, nullptr, nullptr) != ERROR_FILE_NOT_FOUND;
}

bool NamesItsCopy(Scope scope, std::wstring_view keyName, std::wstring_view defaultValue) {
  const std::wstring copy = CopyPath(scope, keyName);
  return !copy.empty() && NamesCopy(copy, defaultValue);
}

bool NamesCopy(std::wstring_view copy, std::wstring_view defaultValue) {
  return text::SameCaseBlind(Unquoted(defaultValue), copy);
}

void DeleteAliasValues(std::wstring_view keyName, HKEY root) {
  const regkey::Opened key = regkey::Open(root, ItemNames(keyName), KEY_SET_VALUE);
  for (const wchar_t* value : {kTargetValue, kArgumentsValue}) {
    // When opening failed, its status stands for both values, so a missing key throws nothing.
    const LONG status = key ? RegDeleteValueW(key.key.get(), value) : key.status;
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
      throw ERegistryException("Failed to delete the value '%s'", value, status);
  }
}

}  // namespace store
