#pragma once
// A mutex this thread owns: released, then closed, when the owner goes.
#include <windows.h>

#include <utility>

#include "win/unique.h"

namespace win {

class HeldMutex {
public:
  HeldMutex() = default;
  // Takes a mutex the calling thread has acquired (WAIT_OBJECT_0 or WAIT_ABANDONED).
  explicit HeldMutex(UniqueHandle mutex) : mutex_(std::move(mutex)) {}
  HeldMutex(HeldMutex&& other) noexcept = default;
  HeldMutex& operator=(HeldMutex&& other) noexcept {
    if (this != &other) {
      reset();
      mutex_ = std::move(other.mutex_);
    }
    return *this;
  }
  ~HeldMutex() { reset(); }

  explicit operator bool() const { return bool(mutex_); }
  void reset() {
    if (mutex_) ReleaseMutex(mutex_.get());
    mutex_.reset();
  }

private:
  UniqueHandle mutex_;
};

}  // namespace win
