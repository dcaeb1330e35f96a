/*
 * Makes, judges and deletes the launcher copies that alias commands point at, and guards the
 * machine-wide folder that holds them. PrepareFolder and HoldMachineFolder go through
 * MachineFolderLevels, which opens the folder's parent and then the folder itself. Each level is
 * judged by its handle through JudgeHandle and FolderSecurityFault and kept open in a FolderHold,
 * so no level can be renamed or deleted while the caller writes or deletes there. JudgeCopy
 * compares a copy's bytes with the launcher beside this program and falls back on the copy's
 * version record. MakeCopy writes through a temporary name and a rename, and WriteAliasCommand
 * writes the launcher values before the default value.
 */
#include "store/launcher_copies.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "store/store_detail.h"
#include "win/system_library.h"
#include "win/unique.h"
#include "text/case_blind.h"
#include "text/decimal.h"
#include "text/utf8.h"

namespace store {

using namespace detail;

namespace {

// ASCII letters only, so IsUrl never accepts a scheme that starts with any other letter.
bool AsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};

// A well-known SID, made on the stack.
struct KnownSid {
  // size passes the buffer's capacity in; ok records whether CreateWellKnownSid succeeded, and get
  // hands out nullptr otherwise, so callers test it before using the SID.
  explicit KnownSid(WELL_KNOWN_SID_TYPE type) {
    DWORD size = sizeof bytes;
    ok = CreateWellKnownSid(type, nullptr, bytes, &size) != FALSE;
  }
  PSID get() { return ok ? PSID(bytes) : nullptr; }
  BYTE bytes[SECURITY_MAX_SID_SIZE];
  bool ok;
};

// A text that does not parse counts as a different SID. The parsed copy comes from the system's
// allocator and is freed here with LocalFree.
bool IsSid(PSID sid, const wchar_t* text) {
  PSID other = nullptr;
  if (!ConvertStringSidToSidW(text, &other)) return false;
  const bool same = EqualSid(sid, other) != FALSE;
  LocalFree(other);
  return same;
}

// SYSTEM, Administrators, TrustedInstaller: those who may write the machine's programs anyway.
bool IsTrusted(PSID sid) {
  // The third SID is matched by parsing its text, which happens on every call.
  return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
         IsSid(sid, L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
}

// Any of these bits in an allowed entry's mask counts as a write grant in FolderSecurityFault. The
// generic bits are listed too, since an entry's mask may hold them unmapped.
constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                               FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The current user's SID and whether the token counts as an administrator.
struct CurrentUser {
  // The first GetTokenInformation call only learns the size. The SID points into bytes, so it
  // lives exactly as long as this object. When the token cannot be opened or read, sid stays
  // nullptr, and FolderSecurityFault then never takes the owner for the current user.
  CurrentUser() {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      DWORD size = 0;
      GetTokenInformation(token, TokenUser, nullptr, 0, &size);
      bytes.resize(size ? size : 1);
      if (size && GetTokenInformation(token, TokenUser, bytes.data(), size, &size))
        sid = reinterpret_cast<TOKEN_USER*>(bytes.data())->User.Sid;
      CloseHandle(token);
    }
    KnownSid admins(WinBuiltinAdministratorsSid);
    BOOL member = FALSE;
    // admin is true only when the SID could be made, CheckTokenMembership succeeded (a null token
    // means the caller's own), and membership was reported.
    admin = admins.get() && CheckTokenMembership(nullptr, admins.get(), &member) && member;
  }
  std::vector<BYTE> bytes;
  PSID sid = nullptr;
  bool admin = false;
};

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

constexpr wchar_t kProtectedDacl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// One opened file or folder, judged by its handle rather than by a path that could be
// swapped between two looks: itself (a link is opened as the link), a folder or not as
// asked, where it should be, and its owner and DACL by FolderSecurityFault.
DWORD JudgeHandle(HANDLE h, const std::wstring& path, bool folder, const CurrentUser& me, std::wstring* why) {
  const std::wstring what = folder ? L"the folder '" + path + L"'" : L"the copy '" + path + L"'";
  BY_HANDLE_FILE_INFORMATION info{};
  // A handle that cannot be queried is refused with the system's status, not with
  // ERROR_ACCESS_DENIED.
  if (!GetFileInformationByHandle(h, &info)) {
    const DWORD status = GetLastError();
    if (why) *why = L"the attributes of " + what + L" could not be read";
    return status;
  }
  // A kind other than the one asked for, or any reparse point, is refused. For example, a file
  // found where folder is true gives "is not a folder of its own".
  if (bool(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != folder ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (why) *why = L"'" + path + (folder ? L"' is not a folder of its own (a file or a link)" : L"' is not a file of its own (a folder or a link)");
    return ERROR_ACCESS_DENIED;
  }
  // A link the attributes do not show (a mount point, or a Unix symbolic link under Wine)
  // still lands somewhere else.
  const std::wstring final = FinalPath(h);
  // The resolved path must equal the asked-for path, case-blind. An empty FinalPath, meaning the
  // path could not be learned, counts as leading elsewhere.
  if (final.empty() || !text::SameCaseBlind(final, path)) {
    if (why) *why = what + L" leads elsewhere ('" + (final.empty() ? L"?" : final) + L"'): a program could have been planted there";
    return ERROR_ACCESS_DENIED;
  }
  PSECURITY_DESCRIPTOR sd = nullptr;
  // GetSecurityInfo returns its status directly rather than through GetLastError. The descriptor
  // it allocates is freed with LocalFree once it has been judged.
  if (const DWORD status = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, nullptr, nullptr, &sd)) {
    if (why) *why = L"the security of " + what + L" could not be read";
    return status;
  }
  // me.sid may be nullptr, in which case only an owner that IsTrusted accepts passes.
  const char* fault = FolderSecurityFault(sd, me.sid, me.admin);
  LocalFree(sd);
  if (fault) {
    if (why) *why = what + L" " + text::WideFromUtf8Shown(fault) + L": a program could have been planted there";
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

// Opens one folder of the machine's path as itself, for judging and holding: no
// FILE_SHARE_DELETE, so no one can rename or delete it while it is held.
win::UniqueFile OpenLevel(const std::wstring& path, DWORD access) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all.
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link as itself, so JudgeHandle sees its reparse
  // attribute. Without delete sharing, this open also fails while another handle with delete
  // access is open.
  return win::UniqueFile(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// One folder of the machine's path: created with the protected DACL when mayCreate and it is
// not there, else judged; held in hold either way.
DWORD MachineLevel(const std::wstring& path, bool mayCreate, const CurrentUser& me, FolderHold& hold,
                   std::wstring* why) {
  bool created = false;
  // Only with mayCreate is a missing level made. An existing one (ERROR_ALREADY_EXISTS) keeps its
  // own security and falls through to be judged like any other.
  if (mayCreate) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedDacl, SDDL_REVISION_1, &sd, nullptr))
      return GetLastError();
    // Protected from its first moment: no window in which it holds what ProgramData passes on.
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    // The descriptor applies only when the folder is newly made. An existing folder is never given
    // it.
    created = CreateDirectoryW(path.c_str(), &sa) != FALSE;
    const DWORD status = created ? ERROR_SUCCESS : GetLastError();
    LocalFree(sd);
    if (!created && status != ERROR_ALREADY_EXISTS) {
      if (why) *why = L"the folder '" + path + L"' could not be created";
      return status;
    }
  }
  // These two rights cover exactly what JudgeHandle reads: READ_CONTROL for owner and DACL,
  // FILE_READ_ATTRIBUTES for GetFileInformationByHandle.
  win::UniqueFile h = OpenLevel(path, READ_CONTROL | FILE_READ_ATTRIBUTES);
  if (!h) {
    const DWORD status = GetLastError();
    if (why) *why = status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND
                        ? L"the folder '" + path + L"' cannot be found"
                        : L"the folder '" + path + L"' could not be opened";
    // This guard makes sure a failed open never returns ERROR_SUCCESS.
    return status == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : status;
  }
  // On refusal h is closed on return; only a level that passed is held.
  if (const DWORD status = JudgeHandle(h.get(), path, true, me, why)) return status;
  hold.levels.push_back(std::move(h));
  return ERROR_SUCCESS;
}

DWORD MachineFolderLevels(bool mayCreate, FolderHold& hold, std::wstring* why) {
  const std::wstring folder = CopiesFolder(Scope::Machine);
  if (folder.empty()) {
    if (why) *why = L"the system names no folder for the copies";
    return ERROR_PATH_NOT_FOUND;
  }
  // Levels are gathered in a local hold and moved into hold only after both have passed, so a
  // failure leaves the caller's hold as it was. For a folder A\B\C, A\B is judged first, then
  // A\B\C.
  FolderHold levels;
  const CurrentUser me;
  for (const std::wstring& level : {folder.substr(0, folder.rfind(L'\\')), folder})
    if (const DWORD status = MachineLevel(level, mayCreate, me, levels, why)) return status;
  for (win::UniqueFile& h : levels.levels) hold.levels.push_back(std::move(h));
  return ERROR_SUCCESS;
}

// Only paths strictly inside the machine folder count: longer than it, with a backslash right
// after its length, and the prefix equal case-blind. For folder F, "F\a.exe" is inside, but
// "F2\a.exe" and F itself are not.
bool InMachineFolder(const std::wstring& path) {
  const std::wstring machine = CopiesFolder(Scope::Machine);
  return !machine.empty() && path.size() > machine.size() && path[machine.size()] == L'\\' &&
         text::SameCaseBlind(std::wstring_view(path).substr(0, machine.size()), machine);
}

// A machine copy that someone else may write (or that is a link) is no copy of ours to reuse.
bool MachineCopyTrusted(const std::wstring& copy) {
  // Unlike OpenLevel, this open shares delete and holds nothing; it judges the copy as it is now.
  // Without backup semantics a folder at this path fails to open, so it cannot pass.
  win::UniqueFile h(CreateFileW(copy.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return h && JudgeHandle(h.get(), copy, false, CurrentUser(), nullptr) == ERROR_SUCCESS;
}

bool ReadWhole(const std::wstring& path, std::vector<char>& bytes) {
  // Others may read or delete the file meanwhile, but not write to it, while it is read.
  win::UniqueFile f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  LARGE_INTEGER size;
  // A launcher is small; anything over this is no copy of it.
  if (!GetFileSizeEx(f.get(), &size) || size.QuadPart > (8 << 20)) return false;
  bytes.resize(std::size_t(size.QuadPart));
  DWORD got = 0;
  // An empty file counts as read without calling ReadFile. A short read returns false.
  return bytes.empty() || (ReadFile(f.get(), bytes.data(), DWORD(bytes.size()), &got, nullptr) && got == bytes.size());
}

// Whether the file's version record calls it telmora-run.exe.
bool IsOurLauncher(const std::wstring& path) {
  // version.dll on first use, as above.
  auto* infoSize = win::SystemFunction<decltype(GetFileVersionInfoSizeW)>("version.dll", "GetFileVersionInfoSizeW");
  auto* readInfo = win::SystemFunction<decltype(GetFileVersionInfoW)>("version.dll", "GetFileVersionInfoW");
  auto* queryValue = win::SystemFunction<decltype(VerQueryValueW)>("version.dll", "VerQueryValueW");
  // If version.dll or any of its three functions cannot be had, the file is taken as not ours.
  if (!infoSize || !readInfo || !queryValue) return false;
  DWORD ignored = 0;
  // A size of 0 means no version resource or an unreadable file.
  const DWORD size = infoSize(path.c_str(), &ignored);
  if (size == 0) return false;
  std::vector<BYTE> info(size);
  if (!readInfo(path.c_str(), 0, size, info.data())) return false;
  struct Translation {
    WORD language, codePage;
  }* translations = nullptr;
  UINT length = 0;
  // The translation block is an array of language and code page pairs, and length counts its
  // bytes.
  if (!queryValue(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length))
    return false;
  for (UINT i = 0; i < length / sizeof(Translation); ++i) {
    static const wchar_t kHex[] = L"0123456789abcdef";
    std::wstring query = L"\\StringFileInfo\\";
    // Each value becomes four lowercase hex digits. Language 0x0409 with code page 0x04b0 gives
    // "\StringFileInfo\040904b0\OriginalFilename". Every pair is tried, and the first whose name
    // matches wins.
    for (const unsigned v : {unsigned(translations[i].language), unsigned(translations[i].codePage)})
      for (int shift = 12; shift >= 0; shift -= 4) query += kHex[(v >> shift) & 15];
    query += L"\\OriginalFilename";
    wchar_t* name = nullptr;
    UINT n = 0;
    if (queryValue(info.data(), query.c_str(), reinterpret_cast<void**>(&name), &n) && name) {
      // The reported length may include terminating NULs, so they are trimmed before comparing.
      std::wstring_view text(name, n);
      while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
      if (text::SameCaseBlind(text, kLauncherFile)) return true;
    }
  }
  return false;
}

}  // namespace

// A colon at index 0 or 1 is refused, which keeps drive paths out. "ms-settings:display" is a URL,
// while "C:\Windows" and "1ab:x" are not.
bool IsUrl(std::wstring_view t) {
  const std::size_t colon = t.find(L':');
  if (colon == std::wstring_view::npos || colon < 2 || !AsciiLetter(t[0])) return false;
  for (std::size_t i = 1; i < colon; ++i)
    if (!AsciiLetter(t[i]) && !(t[i] >= L'0' && t[i] <= L'9') && t[i] != L'+' && t[i] != L'-' && t[i] != L'.')
      return false;
  return true;
}

// A quoted target is judged by its text inside the quotes, so "\"C:\a b\x.EXE\"" counts.
bool IsProgramByExtension(std::wstring_view target) {
  const std::wstring_view t = Unquoted(target);
  for (const wchar_t* ext : {L".exe", L".com", L".bat", L".cmd", L".scr", L".pif"})
    if (EndsWith(t, ext)) return true;
  return false;
}

// Two percent signs with at least one character between them make the value REG_EXPAND_SZ.
// "%SystemRoot%\x.exe" expands, but "100%" and "%%" stay REG_SZ, as does any URL whatever it
// holds.
DWORD TargetValueType(std::wstring_view target) {
  if (IsUrl(target)) return REG_SZ;
  const std::size_t first = target.find(L'%');
  if (first == std::wstring_view::npos) return REG_SZ;
  const std::size_t second = target.find(L'%', first + 1);
  return second != std::wstring_view::npos && second > first + 1 ? REG_EXPAND_SZ : REG_SZ;
}

// Checks run in order, and the first fault found is returned.
const char* CopyNameFault(std::wstring_view name) {
  if (name.empty()) return "the name is empty";
  for (const wchar_t c : name) {
    if (c < 32) return "the name holds a control character, which no file name can";
    if (std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos)
      return "the name holds one of < > : \" / \\ | ? *, which no file name can";
  }
  if (name.back() == L'.' || name.back() == L' ') return "the name ends in a dot or a space, which a file name cannot";
  // The device test looks only at the part before the first dot, with trailing spaces cut. So
  // "nul.exe" and "CON .txt" both fail.
  std::wstring_view base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
    if (text::SameCaseBlind(base, device)) return "the name is a device's (CON, PRN, AUX, NUL, COM1-9, LPT1-9), with or without extension";
  // Only a single digit 1 to 9 counts, so "COM0" and "COM10" pass.
  if (base.size() == 4 && base[3] >= L'1' && base[3] <= L'9' &&
      (text::SameCaseBlind(base.substr(0, 3), L"COM") || text::SameCaseBlind(base.substr(0, 3), L"LPT")))
    return "the name is a device's (CON, PRN, AUX, NUL, COM1-9, LPT1-9), with or without extension";
  if (name.size() + 4 > MAX_PATH - 60) return "the name is too long for a file name in the commands folder";
  return nullptr;
}

namespace {

// The SID of an access-allowed entry of any layout, or none where it does not fit the entry.
PSID AllowedSid(ACE_HEADER* ace) {
  // The SID of a plain or callback entry follows the mask. An object entry first has a flags DWORD
  // and then one GUID for each flag set. With both flags the SID starts 44 bytes in. Any
  // non-allowed type gives nullptr, which FolderSecurityFault treats as a grant it cannot judge.
  BYTE* const begin = reinterpret_cast<BYTE*>(ace);
  std::size_t offset = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);
  if (ace->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE || ace->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE) {
    if (ace->AceSize < offset + sizeof(DWORD)) return nullptr;
    DWORD flags;
    CopyMemory(&flags, begin + offset, sizeof flags);
    offset += sizeof(DWORD);
    if (flags & ACE_OBJECT_TYPE_PRESENT) offset += sizeof(GUID);
    if (flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) offset += sizeof(GUID);
  } else if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE && ace->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
    return nullptr;
  }
  // Eight bytes is the smallest SID, so IsValidSid reads inside the entry. The SID's full length
  // must then fit within AceSize as well.
  if (ace->AceSize < offset + 8) return nullptr;
  const PSID sid = PSID(begin + offset);
  if (!IsValidSid(sid) || offset + GetLengthSid(sid) > ace->AceSize) return nullptr;
  return sid;
}

}  // namespace

const char* FolderSecurityFault(PSECURITY_DESCRIPTOR sd, PSID currentUser, bool currentUserIsAdmin) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !owner) return "has no owner that can be read";
  // A null currentUser never equals the owner, so only a trusted owner then passes.
  const bool ownerIsMe = currentUser && EqualSid(owner, currentUser);
  if (!IsTrusted(owner) && !(ownerIsMe && currentUserIsAdmin))
    return "belongs to someone other than SYSTEM, the Administrators or the administrator running this";
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) return "has a DACL that cannot be read";
  // A present but null DACL grants everyone all access, so it is refused outright.
  if (!present || !dacl) return "has no DACL, so everyone may write to it";
  ACL_SIZE_INFORMATION info{};
  if (!GetAclInformation(dacl, &info, sizeof info, AclSizeInformation)) return "has a DACL that cannot be read";
  KnownSid creatorOwner(WinCreatorOwnerSid);
  for (DWORD i = 0; i < info.AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    // Any entry that cannot be read fails the whole judgment rather than being skipped.
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) return "has a DACL that cannot be read";
    // Denials grant nothing; no other kind belongs in a DACL, and none grants either.
    switch (ace->AceType) {
      case ACCESS_DENIED_ACE_TYPE:
      case ACCESS_DENIED_OBJECT_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
      case SYSTEM_AUDIT_ACE_TYPE:
      case SYSTEM_ALARM_ACE_TYPE:
      case SYSTEM_MANDATORY_LABEL_ACE_TYPE:
        continue;
      default:
        break;
    }
    // Every entry's mask follows its header. Inherit-only entries count too: a copy made in
    // the folder inherits them; a callback's condition may hold, so it counts as a grant.
    if (ace->AceSize < sizeof(ACE_HEADER) + sizeof(ACCESS_MASK)) return "has a DACL that cannot be read";
    ACCESS_MASK mask;
    CopyMemory(&mask, reinterpret_cast<BYTE*>(ace) + sizeof(ACE_HEADER), sizeof mask);
    // Entries without any write bit are passed over, whoever they name.
    if (!(mask & kWriteRights)) continue;
    const PSID sid = AllowedSid(ace);
    if (!sid) return "has a DACL entry granting write rights that cannot be judged";
    // The owner here has already been accepted above, so its own grants are allowed.
    if (IsTrusted(sid) || EqualSid(sid, owner)) continue;
    // CREATOR OWNER stands for whoever makes a file inside, which only those above may.
    if ((ace->AceFlags & INHERIT_ONLY_ACE) && creatorOwner.get() && EqualSid(sid, creatorOwner.get())) continue;
    // The message depends on the flag. An inherit-only grant reaches only what is later made
    // inside, while any other grant reaches the folder itself.
    return ace->AceFlags & INHERIT_ONLY_ACE
               ? "passes write rights on what is made in it to others than SYSTEM, the Administrators and its owner"
               : "lets others than SYSTEM, the Administrators and its owner write to it";
  }
  return nullptr;
}

// The user scope creates the parent, then the folder, with default security. It treats existing
// ones as fine, judges nothing and leaves hold empty. Without a caller's hold, the machine levels
// are judged in local and released on return.
DWORD PrepareFolder(Scope scope, std::wstring* why, FolderHold* hold) {
  const std::wstring folder = CopiesFolder(scope);
  if (folder.empty()) {
    if (why) *why = L"the system names no folder for the copies";
    return ERROR_PATH_NOT_FOUND;
  }
  const std::wstring parent = folder.substr(0, folder.rfind(L'\\'));
  if (scope == Scope::User) {
    for (const std::wstring& level : {parent, folder})
      if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        const DWORD status = GetLastError();
        if (why) *why = L"the folder '" + level + L"' could not be created";
        return status;
      }
    return ERROR_SUCCESS;
  }
  FolderHold local;
  return MachineFolderLevels(true, hold ? *hold : local, why);
}

// With mayCreate false, a missing level surfaces as the open's ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND.
DWORD HoldMachineFolder(FolderHold& hold, std::wstring* why) { return MachineFolderLevels(false, hold, why); }

// The buffer doubles until GetModuleFileNameW returns fewer characters than it holds, since a full
// buffer means the name was cut. Then the file name after the last backslash is swapped for the
// launcher's. A folder of that name does not count.
std::wstring LauncherBeside() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  path.resize(path.rfind(L'\\') + 1);
  path += kLauncherFile;
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return path;
}

// The order matters. An unreadable copy, or a machine copy that fails its trust check, is Missing
// even when its bytes match. Bytes equal to the launcher mean Current. Otherwise the version
// record must name the launcher: Stale when there is a launcher to compare, Current when there is
// none.
CopyState JudgeCopy(const std::wstring& copy, const std::wstring& launcher) {
  std::vector<char> mine, theirs;
  if (!ReadWhole(copy, mine)) return CopyState::Missing;
  if (InMachineFolder(copy) && !MachineCopyTrusted(copy)) return CopyState::Missing;
  if (!launcher.empty() && ReadWhole(launcher, theirs) && mine == theirs) return CopyState::Current;
  if (!IsOurLauncher(copy)) return CopyState::Missing;
  return launcher.empty() ? CopyState::Current : CopyState::Stale;
}

DWORD MakeCopy(const std::wstring& launcher, const std::wstring& copy, bool* created) {
  // The temporary name sits beside the copy, so the rename stays in one folder. The process id
  // keeps two processes from sharing a temporary file.
  const std::wstring suffix = L"." + text::Decimal(GetCurrentProcessId()) + L".tmp";
  const std::wstring temp = copy + suffix;
  // Whether the copy existed is taken before anything is written, so created reports the state the
  // caller started from.
  const bool existed = Attributes(copy) != INVALID_FILE_ATTRIBUTES;
  if (created) *created = !existed;
  if (!CopyFileW(launcher.c_str(), temp.c_str(), FALSE)) return GetLastError();
  if (MoveFileExW(temp.c_str(), copy.c_str(), MOVEFILE_REPLACE_EXISTING)) return ERROR_SUCCESS;
  DWORD status = GetLastError();
  // A running program cannot be replaced, but it can be renamed.
  if (existed) {
    const std::wstring aside = copy + L"." + text::Decimal(GetCurrentProcessId()) + L".old";
    // A copy that will not be replaced is renamed aside and the new one moved into its place. If
    // that second move fails, the aside copy is moved back and the first failure's status is
    // returned.
    if (MoveFileExW(copy.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      if (MoveFileExW(temp.c_str(), copy.c_str(), 0)) {
        DeleteFileW(aside.c_str());  // fails while it runs; check --fix tries again
        return ERROR_SUCCESS;
      }
      status = GetLastError();
      MoveFileExW(aside.c_str(), copy.c_str(), 0);
    }
  }
  // Every failure after the temporary copy was made removes it.
  DeleteFileW(temp.c_str());
  return status;
}

DWORD DeleteCopy(const std::wstring& copy, const FolderHold* held) {
  // A machine copy is deleted only from a folder that is still ours: one that someone
  // replaced by a link, or opened to others, would send an administrator's deletion elsewhere.
  FolderHold local;
  // Without a caller's non-empty hold, a machine copy's folder is judged and held here in local,
  // which stays open through the deletion. A folder that is not there leaves nothing to delete, so
  // that is success. Any other failure to hold refuses with ERROR_ACCESS_DENIED.
  if (InMachineFolder(copy) && !(held && !held->levels.empty()))
    if (const DWORD status = HoldMachineFolder(local))
      return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  if (DeleteFileW(copy.c_str())) return ERROR_SUCCESS;
  const DWORD status = GetLastError();
  // A copy that is already gone counts as deleted.
  return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : status;
}

void WriteAliasCommand(std::wstring_view keyName, std::wstring_view copy, std::wstring_view target,
                       const std::optional<std::wstring>& arguments, HKEY root) {
  // A refused open raises with its own status.
  const regkey::Opened key = CreateCommandKey(keyName, root, kTargetValue);
  // The target's value type follows TargetValueType, so only a file path holding a %VARIABLE% is
  // stored expandable.
  SetText(key.key.get(), kTargetValue, target, TargetValueType(target));
  if (arguments) {
    SetText(key.key.get(), kArgumentsValue, *arguments);
  } else if (const LONG status = RegDeleteValueW(key.key.get(), kArgumentsValue);
             status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    // Deleting an absent TelmoraArguments is no fault; any other refusal raises with its status.
    throw ERegistryException("Failed to delete the value '%s'", kArgumentsValue, status);
  }
  SetText(key.key.get(), L"", copy);
}

}  // namespace store
