#pragma once
// Standard output and error for a console program: to a console through the console's
// wide calls, to a file or pipe as UTF-8. Text is UTF-16 inside; an unpaired surrogate
// becomes U+FFFD on the way out as UTF-8.
#include <windows.h>

#include <string>
#include <string_view>

namespace cli {

class OutStream {
public:
  explicit OutStream(DWORD stdHandle);  // STD_OUTPUT_HANDLE or STD_ERROR_HANDLE
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;
  ~OutStream() { Flush(); }

  OutStream& operator<<(std::wstring_view text);
  OutStream& operator<<(wchar_t c) { return *this << std::wstring_view(&c, 1); }
  // Text that is UTF-8 already: a .reg file for standard output, regfile's messages.
  OutStream& WriteUtf8(std::string_view text);

  // Writes what is buffered; false once any write has failed (a full disk, a closed pipe).
  bool Flush();
  // The system's status of the first failed write.
  DWORD FailStatus() const { return failStatus_; }

private:
  void WriteOut(const void* data, std::size_t bytes);

  HANDLE handle_;
  bool console_ = false;
  bool failed_ = false;
  DWORD failStatus_ = ERROR_SUCCESS;
  std::wstring wide_;  // pending text for a console
  std::string bytes_;  // pending UTF-8 for a file or pipe
};

}  // namespace cli
