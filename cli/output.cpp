/*
 * Buffers text for one standard stream and writes it out, to a console as UTF-16 through
 * WriteConsoleW and to a file or pipe as UTF-8 through WriteFile. Each buffer is written once it
 * reaches kFlushAt. The first failed write stops all later writes and keeps its status for
 * FailStatus.
 */
#include "cli/output.h"

#include "text/utf16.h"
#include "text/utf8.h"

namespace cli {

namespace {
// Counted in UTF-16 units for a console buffer and in bytes for a UTF-8 buffer.
constexpr std::size_t kFlushAt = 1 << 16;
}

OutStream::OutStream(DWORD stdHandle) : handle_(GetStdHandle(stdHandle)) {
  if (handle_ == INVALID_HANDLE_VALUE) handle_ = nullptr;
  DWORD mode;
  // GetConsoleMode fails on a file or pipe, so redirected output takes the UTF-8 path.
  console_ = handle_ && GetConsoleMode(handle_, &mode);
}

OutStream& OutStream::operator<<(std::wstring_view text) {
  if (console_) {
    wide_.append(text);
    if (wide_.size() >= kFlushAt) Flush();
  } else {
    text::AppendUtf8(bytes_, text);
    if (bytes_.size() >= kFlushAt) Flush();
  }
  return *this;
}

OutStream& OutStream::WriteUtf8(std::string_view text) {
  if (console_) return *this << text::WideFromUtf8Shown(text);
  bytes_.append(text);
  if (bytes_.size() >= kFlushAt) Flush();
  return *this;
}

void OutStream::WriteOut(const void* data, std::size_t bytes) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0 && !failed_) {
    DWORD chunk = DWORD(bytes < kFlushAt ? bytes : kFlushAt);
    DWORD done = 0;
    BOOL ok;
    if (console_) {
      // The console counts UTF-16 units; a chunk never ends inside a surrogate pair.
      DWORD units = chunk / sizeof(wchar_t);
      // Only when more text follows, a trailing high surrogate waits for the next chunk so its
      // pair is written whole.
      if (units > 1 && units * sizeof(wchar_t) < bytes && text::IsHighSurrogate(reinterpret_cast<const wchar_t*>(p)[units - 1]))
        --units;
      ok = WriteConsoleW(handle_, p, units, &done, nullptr);
      done *= sizeof(wchar_t);
    } else {
      ok = WriteFile(handle_, p, chunk, &done, nullptr);
    }
    // A write that reports success but writes nothing would otherwise loop forever.
    if (!ok || done == 0) {
      failed_ = true;
      failStatus_ = ok ? ERROR_WRITE_FAULT : GetLastError();
      return;
    }
    p += done;
    bytes -= done;
  }
}

bool OutStream::Flush() {
  if (!handle_) {
    // No stream at all (a detached process): the text has nowhere to go.
    wide_.clear();
    bytes_.clear();
    return !failed_;
  }
  if (!wide_.empty()) WriteOut(wide_.data(), wide_.size() * sizeof(wchar_t));
  if (!bytes_.empty()) WriteOut(bytes_.data(), bytes_.size());
  wide_.clear();
  bytes_.clear();
  return !failed_;
}

}  // namespace cli
