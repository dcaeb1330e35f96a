#pragma once
// Where errors that escape event handlers go. No exception may unwind through a
// window procedure, so every handler runs behind one catch-all that reports here.
#include <string>

namespace vcl {

using ErrorSink = void (*)(const std::string& message);

// The application object installs its error box here; nullptr restores the fallback.
void SetErrorSink(ErrorSink sink);

// Inside a catch block: hands the current exception's message to the sink. Never throws.
void ReportCurrentException() noexcept;

}  // namespace vcl
