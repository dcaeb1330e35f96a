/*
 * Names a mutex per scope in the Global namespace, shared by every session, and takes it with a
 * bounded wait. The user scope's name adds the user's SID, so one user's sessions share one lock
 * and other users' do not. ScopesNamed lists which scopes a file's keys fall in, always machine
 * before user.
 */
#include "store/scope_lock.h"

#include <sddl.h>

#include <vector>

namespace store {

std::wstring ScopeLockName(Scope scope, DWORD* status) {
  std::wstring name = L"Global\\Telmora.AppPaths.";
  name += ScopeName(scope);
  if (scope == Scope::Machine) return name;
  // HKEY_CURRENT_USER is the same hive in every session of the user: one lock for all.
  HANDLE token = nullptr;
  // why holds the first failure; each later step runs only while it is still ERROR_SUCCESS, and
  // the token handle closes on every path.
  DWORD why = ERROR_SUCCESS;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    why = GetLastError();
  const win::UniqueHandle owned(token);
  std::vector<BYTE> user;
  if (why == ERROR_SUCCESS) {
    DWORD size = 0;
    // This first call only asks the size and fails for want of a buffer, so its result goes
    // unchecked.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.resize(size ? size : 1);
    if (!GetTokenInformation(token, TokenUser, user.data(), size, &size)) why = GetLastError();
  }
  wchar_t* sid = nullptr;
  if (why == ERROR_SUCCESS &&
      !ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &sid))
    why = GetLastError();
  // An empty name tells the constructor there is no lock, with status_ already holding why.
  if (why != ERROR_SUCCESS) {
    if (status) *status = why;
    return {};
  }
  name.append(L".").append(sid);
  LocalFree(sid);
  return name;
}

ScopeLock::ScopeLock(Scope scope, DWORD waitMs, Wait wait) : scope_(scope) {
  const std::wstring name = ScopeLockName(scope, &status_);
  if (name.empty()) return;
  win::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
  if (!mutex) {
    status_ = GetLastError();
    return;
  }
  const DWORD got = wait ? wait(mutex.get(), waitMs) : WaitForSingleObject(mutex.get(), waitMs);
  // An abandoned mutex is still owned by this thread: it is kept and marked Abandoned.
  status_ = ERROR_SUCCESS;
  if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
    state_ = got == WAIT_OBJECT_0 ? State::Held : State::Abandoned;
    mutex_ = win::HeldMutex(std::move(mutex));
  } else if (got == WAIT_TIMEOUT) {
    state_ = State::TimedOut;
  } else {
    status_ = GetLastError();
  }
}

std::vector<Scope> ScopesNamed(const std::vector<regfile::Key>& keys) {
  bool named[2] = {};
  const auto rootIs = [](std::u16string_view path, std::u16string_view root) {
    // The root must be the whole path or end at a backslash: for HKLM, "HKLM\A" matches and
    // "HKLMX\A" does not.
    if (path.size() < root.size() || (path.size() > root.size() && path[root.size()] != u'\\')) return false;
    for (std::size_t i = 0; i < root.size(); ++i) {
      char16_t c = path[i];
      if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
      if (c != root[i]) return false;
    }
    return true;
  };
  for (const regfile::Key& k : keys) {
    if (rootIs(k.path, u"HKEY_LOCAL_MACHINE") || rootIs(k.path, u"HKLM")) named[0] = true;
    else if (rootIs(k.path, u"HKEY_CURRENT_USER") || rootIs(k.path, u"HKCU")) named[1] = true;
    if (named[0] && named[1]) break;
  }
  std::vector<Scope> scopes;
  if (named[0]) scopes.push_back(Scope::Machine);
  if (named[1]) scopes.push_back(Scope::User);
  return scopes;
}

}  // namespace store
