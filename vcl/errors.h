#pragma once
// Where errors go that escape our code at an entry from Win32. No exception may unwind
// through a system frame (user32's are not unwind-safe), so every window, dialog and
// enumeration procedure runs its body behind Barrier, the one catch-all.
#include <string>

namespace vcl {

using ErrorSink = void (*)(const std::string& message);

// The application object installs its error box here; nullptr restores the fallback.
void SetErrorSink(ErrorSink sink);

// Inside a catch block: hands the current exception's message to the sink. Never throws.
void ReportCurrentException() noexcept;

// Throws std::runtime_error "what: " and the system's words for status (a GetLastError()
// taken before anything else could change it), in the ANSI code page.
[[noreturn]] void ThrowSystemError(const std::string& what, unsigned long status);

// Runs body and returns its result; an exception is reported and onError returned instead.
template <class R, class Body>
R Barrier(R onError, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    ReportCurrentException();
    return onError;
  }
}

}  // namespace vcl
