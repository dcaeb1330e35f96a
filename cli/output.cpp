#include "cli/output.h"

namespace cli {

namespace {
constexpr std::size_t kFlushAt = 1 << 16;
}

void AppendUtf8(std::string& out, std::wstring_view text) {
  out.reserve(out.size() + text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned c = text[i];
    if (c < 0x80) {
      out += char(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (unsigned(text[++i]) - 0xDC00);
      } else {
        c = 0xFFFD;
      }
    }
    if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
    } else {
      if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
      } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
      }
      out += char(0x80 | ((c >> 6) & 0x3F));
    }
    out += char(0x80 | (c & 0x3F));
  }
}

std::wstring FromUtf8(std::string_view text) {
  std::wstring w;
  if (text.empty()) return w;
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  w.resize(std::size_t(n));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), w.data(), n);
  return w;
}

OutStream::OutStream(DWORD stdHandle) : handle_(GetStdHandle(stdHandle)) {
  if (handle_ == INVALID_HANDLE_VALUE) handle_ = nullptr;
  DWORD mode;
  console_ = handle_ && GetConsoleMode(handle_, &mode);
}

OutStream& OutStream::operator<<(std::wstring_view text) {
  if (console_) {
    wide_.append(text);
    if (wide_.size() >= kFlushAt) Flush();
  } else {
    AppendUtf8(bytes_, text);
    if (bytes_.size() >= kFlushAt) Flush();
  }
  return *this;
}

OutStream& OutStream::WriteUtf8(std::string_view text) {
  if (console_) return *this << FromUtf8(text);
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
      if (units > 1 && units * sizeof(wchar_t) < bytes && IS_HIGH_SURROGATE(reinterpret_cast<const wchar_t*>(p)[units - 1]))
        --units;
      ok = WriteConsoleW(handle_, p, units, &done, nullptr);
      done *= sizeof(wchar_t);
    } else {
      ok = WriteFile(handle_, p, chunk, &done, nullptr);
    }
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
