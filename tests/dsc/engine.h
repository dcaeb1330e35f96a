#pragma once
// A stand-in for the dsc engine, calling a command resource's operations as dsc does: the
// executable named by the manifest (found on PATH first, else in the manifest's folder),
// the manifest's args, the manifest's folder as the working folder, the compact JSON
// written to standard input and standard input closed (NUL when there is no input), then
// standard output read as the operation's "return" says.
#include <windows.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/json_check.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/text.h"

namespace dsc_test {

struct Outcome {
  DWORD exit = DWORD(-1);
  std::string out, err;
};

// What the engine makes of standard output; error says why it would fail.
struct Reply {
  std::string error;
  std::vector<std::string> lines;          // as written, without their line ends
  std::vector<json_check::Value> values;   // one per line
  bool ok() const { return error.empty(); }
};

class Engine {
public:
  bool Load(const std::wstring& manifestPath, std::string& error) {
    const std::string bytes = testing_support::ReadFileBytes(manifestPath);
    if (bytes.empty()) return error = "the manifest cannot be read", false;
    if (bytes.starts_with("\xEF\xBB\xBF")) return error = "the manifest begins with a BOM", false;
    if (!json_check::Read(bytes, manifest_, error)) return false;
    folder_ = manifestPath.substr(0, manifestPath.find_last_of(L"\\/"));
    return true;
  }

  const json_check::Value& Manifest() const { return manifest_; }
  const std::wstring& Folder() const { return folder_; }

  // The operation's method object; nullptr when the manifest has none.
  const json_check::Value* Method(const char* op) const { return manifest_.Get(testing_support::Widen(op, CP_UTF8)); }

  // The program dsc would start for the operation: the name on PATH, else in the folder.
  std::wstring Executable(const char* op) const {
    const json_check::Value* m = Method(op);
    const json_check::Value* e = m ? m->Get(L"executable") : nullptr;
    if (!e) return {};
    std::wstring name = e->text;
    if (name.find(L'.') == std::wstring::npos) name += L".exe";
    wchar_t found[MAX_PATH];
    wchar_t path[32768];
    const DWORD n = GetEnvironmentVariableW(L"PATH", path, 32768);
    if (n && n < 32768 && SearchPathW(path, name.c_str(), nullptr, MAX_PATH, found, nullptr)) return found;
    return folder_ + L"\\" + name;
  }

  Outcome Run(const char* op, const std::optional<std::string>& input) const {
    Outcome r;
    const json_check::Value* m = Method(op);
    if (!m) return r.err = "the manifest has no " + std::string(op), r;
    const std::wstring exe = Executable(op);
    std::wstring cmdline = testing_support::QuoteArg(exe);
    if (const auto* args = m->Get(L"args"))
      for (const auto& a : args->items) cmdline += L" " + testing_support::QuoteArg(a.text);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE outR, outW, errR, errW, inR = nullptr, inW = nullptr;
    CreatePipe(&outR, &outW, &sa, 0);
    CreatePipe(&errR, &errW, &sa, 0);
    SetHandleInformation(outR, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errR, HANDLE_FLAG_INHERIT, 0);
    if (input) {
      CreatePipe(&inR, &inW, &sa, 0);
      SetHandleInformation(inW, HANDLE_FLAG_INHERIT, 0);
    } else {
      inR = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inR;
    si.hStdOutput = outW;
    si.hStdError = errW;
    PROCESS_INFORMATION pi{};
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
      started = CreateProcessW(exe.c_str(), cmdline.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                               folder_.c_str(), &si, &pi);
      if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
      if (!started) Sleep(200);
    }
    CloseHandle(outW);
    CloseHandle(errW);
    CloseHandle(inR);
    if (!started) {
      r.err = "cannot start " + testing_support::Narrow(cmdline) + " (error " + std::to_string(GetLastError()) + ")";
      if (inW) CloseHandle(inW);
      CloseHandle(outR);
      CloseHandle(errR);
      return r;
    }
    std::thread errReader([&] { r.err = testing_support::DrainPipe(errR); });
    std::thread outReader([&] { r.out = testing_support::DrainPipe(outR); });
    if (inW) {
      DWORD done = 0;
      if (!input->empty()) WriteFile(inW, input->data(), DWORD(input->size()), &done, nullptr);
      CloseHandle(inW);  // the end of the input
    }
    outReader.join();
    errReader.join();
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &r.exit);
    else TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(outR);
    CloseHandle(errR);
    return r;
  }

  // Standard output as dsc reads it for the operation: get, one JSON value; stateAndDiff,
  // the state then the array of property names; export, one instance a line.
  Reply Read(const char* op, const std::string& out) const {
    Reply reply;
    if (out.starts_with("\xEF\xBB\xBF")) return reply.error = "output begins with a BOM", reply;
    for (std::size_t pos = 0; pos < out.size();) {
      std::size_t end = out.find('\n', pos);
      if (end == std::string::npos) return reply.error = "a line without its line end", reply;
      reply.lines.push_back(out.substr(pos, end - pos));
      pos = end + 1;
    }
    for (const std::string& line : reply.lines) {
      std::string why;
      if (!json_check::Read(line, reply.values.emplace_back(), why))
        return reply.error = "not one JSON value a line: " + why + ": " + line.substr(0, 200), reply;
    }
    const json_check::Value* m = Method(op);
    const json_check::Value* ret = m ? m->Get(L"return") : nullptr;
    const std::string kind = std::string(op) == "export" ? "export" : ret ? testing_support::Narrow(ret->text) : "state";
    if (kind == "stateAndDiff") {
      if (reply.values.size() != 2) return reply.error = "stateAndDiff wants two lines, not " + std::to_string(reply.values.size()), reply;
      if (reply.values[0].kind != json_check::Value::Object) return reply.error = "the state is no object", reply;
      if (reply.values[1].kind != json_check::Value::Array) return reply.error = "the diff is no array", reply;
      for (const auto& n : reply.values[1].items)
        if (n.kind != json_check::Value::String) return reply.error = "the diff holds something else than names", reply;
    } else if (kind == "state") {
      if (reply.values.size() != 1 || reply.values[0].kind != json_check::Value::Object)
        return reply.error = "get wants one JSON object", reply;
    } else {
      for (const auto& v : reply.values)
        if (v.kind != json_check::Value::Object) return reply.error = "an export line that is no object", reply;
    }
    return reply;
  }

private:
  json_check::Value manifest_;
  std::wstring folder_;
};

}  // namespace dsc_test
