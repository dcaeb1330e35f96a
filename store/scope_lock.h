#pragma once
// The lock every writer of a scope's commands holds for its whole run (import, remove,
// define, check --fix, the window's OK and Remove), so that two writers never interleave: a
// named mutex per scope. The machine's is in the global namespace, seen from every session;
// a user's is named after the user's SID, so each user has one of their own in every session.
#include <windows.h>

#include <string>
#include <vector>

#include "regfile/regfile.h"
#include "store/app_paths.h"
#include "win/held_mutex.h"

namespace store {

inline constexpr DWORD kDefaultLockWaitMs = 60000;

// "Global\Telmora.AppPaths.machine", "Global\Telmora.AppPaths.user.S-1-5-..."; empty when
// the user's SID cannot be read (the status is then in *status).
std::wstring ScopeLockName(Scope scope, DWORD* status = nullptr);

class ScopeLock {
public:
  enum class State { Held, Abandoned, TimedOut, Refused };
  // How to wait on the mutex (WaitForSingleObject unless given); the window keeps painting.
  using Wait = DWORD (*)(HANDLE mutex, DWORD ms);

  ScopeLock() = default;
  // Waits at most waitMs for the scope's lock. A writer that died holding it left it
  // abandoned: that counts as acquired (State::Abandoned).
  ScopeLock(Scope scope, DWORD waitMs, Wait wait = nullptr);

  bool Held() const { return state_ == State::Held || state_ == State::Abandoned; }
  State state() const { return state_; }
  Scope scope() const { return scope_; }
  DWORD status() const { return status_; }  // Refused: the system's status

private:
  Scope scope_ = Scope::Machine;
  State state_ = State::Refused;
  DWORD status_ = ERROR_INVALID_HANDLE;
  win::HeldMutex mutex_;
};

// The scopes that keys name by their root (machine first), for locking before a plan.
std::vector<Scope> ScopesNamed(const std::vector<regfile::Key>& keys);

}  // namespace store
