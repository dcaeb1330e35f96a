#include "vcl/errors.h"

#include <windows.h>

#include <exception>
#include <stdexcept>

#include "text/codepage.h"
#include "win/system_text.h"

namespace vcl {

namespace {

// Before the application installs its box (or after it is gone) errors still reach the user.
void FallbackSink(const std::string& message) {
  MessageBoxA(nullptr, message.c_str(), "Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

ErrorSink g_sink = nullptr;

}  // namespace

void SetErrorSink(ErrorSink sink) { g_sink = sink; }

void ThrowSystemError(const std::string& what, unsigned long status) {
  throw std::runtime_error(what + ": " + codepage::Narrow(win::SystemText(status), CP_ACP));
}

void ReportCurrentException() noexcept {
  try {
    std::string message;
    try {
      throw;
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "An unknown error occurred.";
    }
    (g_sink ? g_sink : FallbackSink)(message);
  } catch (...) {
    // The sink itself failed (out of memory, say): nothing sensible is left to do.
  }
}

}  // namespace vcl
