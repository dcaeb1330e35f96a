// export and import: App Paths to and from .reg files, as regedit writes them.
#include "cli/transfer.h"

#include "regfile/regfile.h"
#include "store/reg_tree.h"
#include "store/registry.h"
#include "text/utf8.h"
#include "win/unique.h"

namespace cli {

namespace {

// A file the verb was given: its name stands where the other verbs name a command. The
// file names its own scopes, so import's messages name none.
Invocation ForMessages(const Invocation& inv) {
  Invocation shown = inv;
  if (inv.verb->name == std::wstring_view(L"import")) shown.scopes.clear();
  return shown;
}

int FileRefused(Context& ctx, const Invocation& inv, const std::string& message) {
  return Refused(ctx, ForMessages(inv), inv.args[0], text::WideFromUtf8Shown(message), ERROR_SUCCESS);
}

int SystemRefused(Context& ctx, const Invocation& inv, const wchar_t* what, DWORD status) {
  return Refused(ctx, ForMessages(inv), inv.args[0], what, status);
}

// Writes the file whole or not at all: into a file beside it, which then replaces it, so
// a failed export never leaves half a backup or spoils the one that was there.
DWORD WriteWhole(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  const std::wstring partial = path + L".partial";
  win::UniqueFile file(
      CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return GetLastError();
  DWORD status = ERROR_SUCCESS;
  for (std::size_t done = 0; done < bytes.size() && status == ERROR_SUCCESS;) {
    const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0)
      status = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : GetLastError();
    done += written;
  }
  if (status == ERROR_SUCCESS && !FlushFileBuffers(file.get())) status = GetLastError();
  file.reset();  // closed before it can replace the old file
  if (status == ERROR_SUCCESS &&
      !MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    status = GetLastError();
  if (status != ERROR_SUCCESS) DeleteFileW(partial.c_str());
  return status;
}

// The whole file, or standard input for "-"; a status on failure.
DWORD ReadWhole(const std::wstring& path, std::vector<std::uint8_t>& bytes) {
  const bool stdIn = path == L"-";
  const HANDLE h = stdIn ? GetStdHandle(STD_INPUT_HANDLE)
                         : CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return stdIn ? ERROR_INVALID_HANDLE : GetLastError();
  DWORD status = ERROR_SUCCESS;
  for (;;) {
    // One more than the reader accepts is enough to refuse the file.
    if (bytes.size() > regfile::kMaxFileBytes) break;
    const std::size_t at = bytes.size();
    bytes.resize(at + (1u << 20));
    DWORD got = 0;
    const BOOL ok = ReadFile(h, bytes.data() + at, 1u << 20, &got, nullptr);
    bytes.resize(at + got);
    if (!ok) {
      const DWORD e = GetLastError();
      if (e != ERROR_BROKEN_PIPE) status = e;  // a pipe's writer closing is its end
      break;
    }
    if (got == 0) break;
  }
  if (!stdIn) CloseHandle(h);
  return status;
}

}  // namespace

int Export(const Invocation& inv, Context& ctx) {
  const std::wstring& file = inv.args[0];
  if (file.empty()) return UsageError(ctx, L"export: FILE is empty");
  std::vector<regfile::Key> keys;
  for (const store::Scope s : inv.scopes) {
    try {
      auto scope = store::ExportTree(s, store::RootOf(s));
      keys.insert(keys.end(), std::make_move_iterator(scope.begin()), std::make_move_iterator(scope.end()));
    } catch (const ERegistryException& e) {
      return Refused(ctx, inv, file, e);
    }
  }
  try {
    const std::u16string text = regfile::Write(keys);
    if (file == L"-") {
      ctx.out.WriteUtf8(regfile::ToUtf8(text));
      return kDone;
    }
    if (const DWORD status = WriteWhole(file, regfile::EncodeUtf16(text)))
      return SystemRefused(ctx, inv, L"the file could not be written", status);
  } catch (const regfile::Error& e) {
    return FileRefused(ctx, inv, std::string(e.what()) + "; nothing was exported");
  }
  return kDone;
}

int Import(const Invocation& inv, Context& ctx) {
  const std::wstring& file = inv.args[0];
  if (file.empty()) return UsageError(ctx, L"import: FILE is empty");
  std::vector<std::uint8_t> bytes;
  if (const DWORD status = ReadWhole(file, bytes)) return SystemRefused(ctx, inv, L"the file could not be read", status);
  try {
    store::ImportTree(regfile::Parse(bytes));
  } catch (const regfile::Error& e) {
    return FileRefused(ctx, inv, std::string(e.what()) + "; nothing was written");
  } catch (const ERegistryException& e) {
    return Refused(ctx, ForMessages(inv), file, e);
  }
  return kDone;
}

}  // namespace cli
