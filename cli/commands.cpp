#include "cli/commands.h"

#include "cli/json.h"
#include "cli/transfer.h"
#include "store/registry.h"
#include "text/codepage.h"

namespace cli {

namespace {

using store::Command;
using store::Scope;

// Writes commands as the listings show them: tab-separated lines, or one JSON array.
class Listing {
public:
  Listing(const Invocation& inv, Context& ctx) : inv_(inv), ctx_(ctx) {}

  void Add(Scope scope, const Command& c) {
    if (inv_.json) {
      line_.assign(count_ ? L",\n{\"scope\":\"" : L"[\n{\"scope\":\"");
      line_ += ScopeText(scope);
      line_ += L"\",\"name\":";
      AppendJsonString(line_, c.name);
      line_ += L",\"path\":";
      if (c.path) AppendJsonString(line_, *c.path);
      else line_ += L"null";
      line_ += L",\"dir\":";
      if (c.dir) AppendJsonString(line_, *c.dir);
      else line_ += L"null";
      if (!c.pathError.empty()) {
        line_ += L",\"error\":";
        AppendJsonString(line_, codepage::Widen(c.pathError, CP_UTF8));
      }
      line_ += L'}';
    } else {
      line_.clear();
      if (inv_.all) (line_ += ScopeText(scope)) += L'\t';
      line_ += c.name;
      line_ += L'\t';
      if (c.path) line_ += *c.path;
      line_ += L'\t';
      if (c.dir) line_ += *c.dir;
      line_ += L'\n';
      // The line keeps its columns; why the path is missing goes to standard error.
      if (!c.pathError.empty()) Warn(ctx_, inv_, c.name, c.pathError);
    }
    ctx_.out << line_;
    ++count_;
  }

  // Ends the JSON array; the number of commands written.
  std::size_t End() {
    if (inv_.json) ctx_.out << (count_ ? L"\n]\n" : L"[]\n");
    return count_;
  }

private:
  const Invocation& inv_;
  Context& ctx_;
  std::wstring line_;
  std::size_t count_ = 0;
};

int NotFound(Context& ctx, const Invocation& inv, std::wstring_view name) {
  ctx.err << L"telmora-cli: " << inv.verb->name << L": no command '" << name << L"' ("
          << ScopeText(inv.scopes.front()) << L")\n";
  return kFound;
}

// Key names hold no backslash: a name with one names no listed command (and must never
// reach App Paths itself or a key below a command).
bool CanName(std::wstring_view name) { return name.find(L'\\') == std::wstring_view::npos; }

// Does the default value name an existing file? Quotes around it and environment
// variables in it are taken as the shell takes them.
bool NamesAFile(const std::wstring& value) {
  std::wstring path = value;
  if (path.size() >= 2 && path.front() == L'"') {
    const std::size_t close = path.find(L'"', 1);
    if (close != std::wstring::npos) path = path.substr(1, close - 1);
  }
  if (path.find(L'%') != std::wstring::npos) {
    const DWORD n = ExpandEnvironmentStringsW(path.c_str(), nullptr, 0);
    if (n > 0) {
      std::wstring expanded(n, L'\0');
      const DWORD got = ExpandEnvironmentStringsW(path.c_str(), expanded.data(), n);
      if (got > 0 && got <= n) {
        expanded.resize(got - 1);
        path = std::move(expanded);
      }
    }
  }
  if (path.empty()) return false;
  // A full path over MAX_PATH is reached through the \\?\ form.
  if (path.size() >= MAX_PATH && path.size() > 2 && path[1] == L':' && path[2] == L'\\')
    path.insert(0, L"\\\\?\\");
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A key that exists but cannot be read would list as empty: a listing (and above all a
// check) must not pass that off as "no commands".
std::optional<int> Unreadable(const Invocation& inv, Context& ctx, std::wstring_view name = {}) {
  for (Scope s : inv.scopes) {
    const LONG status = store::ListStatus(store::RootOf(s));
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) continue;
    Invocation one = inv;
    one.scopes = {s};
    one.all = false;
    return Refused(ctx, one, name, L"Failed to read the command list", static_cast<unsigned long>(status));
  }
  return std::nullopt;
}

}  // namespace

int List(const Invocation& inv, Context& ctx) {
  if (const auto refused = Unreadable(inv, ctx)) return *refused;
  Listing listing(inv, ctx);
  for (Scope s : inv.scopes)
    for (const Command& c : store::ListCommandsWithValues(store::RootOf(s))) listing.Add(s, c);
  listing.End();
  return kDone;
}

int Check(const Invocation& inv, Context& ctx) {
  if (const auto refused = Unreadable(inv, ctx)) return *refused;
  Listing listing(inv, ctx);
  for (Scope s : inv.scopes)
    for (const Command& c : store::ListCommandsWithValues(store::RootOf(s)))
      if (!c.path || !NamesAFile(*c.path)) listing.Add(s, c);
  return listing.End() ? kFound : kDone;
}

int Show(const Invocation& inv, Context& ctx) {
  const std::wstring& name = inv.args[0];
  if (name.empty()) return UsageError(ctx, L"show: NAME is empty");
  const Scope scope = inv.scopes.front();
  const HKEY root = store::RootOf(scope);
  std::optional<Command> c;
  if (CanName(name)) {
    std::wstring key = name;
    try {
      c = store::ReadCommand(key, root);
      if (!c && (key = store::KeyNameFor(name)) != name) c = store::ReadCommand(key, root);
    } catch (const ERegistryException& e) {
      return Refused(ctx, inv, key, e);
    }
  }
  if (!c) {
    if (const auto refused = Unreadable(inv, ctx, name)) return *refused;
    return NotFound(ctx, inv, name);
  }
  Listing listing(inv, ctx);
  listing.Add(scope, *c);
  listing.End();
  return kDone;
}

int Define(const Invocation& inv, Context& ctx) {
  const std::wstring &name = inv.args[0], &path = inv.args[1];
  if (name.empty() || path.empty()) return UsageError(ctx, L"define: NAME and PATH must not be empty");
  const HKEY root = store::RootOf(inv.scopes.front());
  const std::wstring key = store::KeyNameFor(name);
  try {
    store::DefineCommand(name, path, root);
    if (inv.dir) store::WriteCommandDir(key, *inv.dir, root);
  } catch (const ERegistryException& e) {
    return Refused(ctx, inv, key, e);
  }
  return kDone;
}

int Remove(const Invocation& inv, Context& ctx) {
  const std::wstring& name = inv.args[0];
  if (name.empty()) return UsageError(ctx, L"remove: NAME is empty");
  if (inv.backup) return RemoveWithBackup(inv, ctx);
  if (!CanName(name)) return NotFound(ctx, inv, name);
  const HKEY root = store::RootOf(inv.scopes.front());
  // The name as listed first, then as define would have made it.
  const std::wstring defined = store::KeyNameFor(name);
  for (const std::wstring& key : {name, defined}) {
    try {
      if (store::RemoveCommand(key, root)) return kDone;
    } catch (const ERegistryException& e) {
      return Refused(ctx, inv, key, e);
    }
    if (defined == name) break;
  }
  if (const auto refused = Unreadable(inv, ctx, name)) return *refused;
  return NotFound(ctx, inv, name);
}

}  // namespace cli
