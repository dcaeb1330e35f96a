#include "cli/commands.h"

#include "cli/aliases.h"
#include "cli/findings.h"
#include "cli/json.h"
#include "cli/transfer.h"
#include "store/launcher_copies.h"
#include "text/utf8.h"

#include <algorithm>

namespace cli {

namespace {

using store::Command;
using store::Scope;

// Writes commands as the listings show them: tab-separated lines, or one JSON array.
class Listing {
public:
  Listing(const Invocation& inv, Context& ctx) : inv_(inv), ctx_(ctx) {}

  // A check gives the finding's kind (the first column, or "problem") and warns once a command.
  void Add(Scope scope, const Command& c, const wchar_t* problem = nullptr, bool warn = true) {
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
      line_ += L",\"target\":";
      if (c.target) AppendJsonString(line_, *c.target);
      else line_ += L"null";
      line_ += L",\"arguments\":";
      if (c.target && c.arguments) AppendJsonString(line_, *c.arguments);
      else line_ += L"null";
      if (c.pathError || c.dirError) {
        line_ += L",\"error\":";
        AppendJsonString(line_, Errors(c));
      }
      if (problem) (line_ += L",\"problem\":\"") += problem, line_ += L'"';
      line_ += L'}';
    } else {
      line_.clear();
      if (problem) (line_ += problem) += L'\t';
      if (inv_.all) (line_ += ScopeText(scope)) += L'\t';
      line_ += c.name;
      line_ += L'\t';
      if (c.path) line_ += *c.path;
      line_ += L'\t';
      if (c.dir) line_ += *c.dir;
      line_ += L'\t';
      if (c.target) line_ += *c.target;
      line_ += L'\t';
      if (c.target && c.arguments) line_ += *c.arguments;
      line_ += L'\n';
      // The line keeps its columns; why a value is missing goes to standard error.
      if (warn && c.pathError) Warn(ctx_, inv_, scope, c.name, store::FaultText(*c.pathError));
      if (warn && c.dirError) Warn(ctx_, inv_, scope, c.name, store::FaultText(*c.dirError));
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
  static std::wstring Errors(const Command& c) {
    std::wstring text;
    if (c.pathError) text = store::FaultText(*c.pathError);
    if (c.pathError && c.dirError) text += L"; ";
    if (c.dirError) text += store::FaultText(*c.dirError);
    return text;
  }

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

// A name that can be no key's names no command (and must never reach App Paths itself, a
// key below a command, or the registry as a name it finds too long).
bool CanName(std::wstring_view keyName) { return store::KeyNameFault(keyName) == nullptr; }

}  // namespace

std::vector<std::wstring> KeysFor(const std::wstring& name) {
  std::vector<std::wstring> keys;
  if (CanName(name)) keys.push_back(name);
  std::wstring defined = store::KeyNameFor(name);
  if (defined != name && CanName(defined)) keys.push_back(std::move(defined));
  return keys;
}

namespace {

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

namespace {

// check, reading: each scope's commands as listed, the scopes in inv's order.
std::vector<std::vector<Command>> ReadScopes(const Invocation& inv) {
  std::vector<std::vector<Command>> read;
  for (Scope s : inv.scopes) read.push_back(store::ListCommandsWithValues(store::RootOf(s)));
  return read;
}

// check --fix: a command removed or made again, with the finding check lists it under.
struct Fix {
  std::size_t scope, index;
  Finding kind;
};
struct Fixes {
  std::vector<Fix> removed;  // the program is gone (missing, folder, an alias's target)
  std::vector<Fix> remade;   // an alias command's copy is missing or stale
};

// check --fix, deciding: what each command's findings call for.
Fixes ChooseFixes(const std::vector<Judged>& judged) {
  Fixes fixes;
  for (const Judged& j : judged) {
    const auto has = [&](Finding f) { return std::find(j.findings.begin(), j.findings.end(), f) != j.findings.end(); };
    if (j.findings[0] == Finding::Missing || j.findings[0] == Finding::Folder || has(Finding::TargetMissing))
      fixes.removed.push_back({j.scope, j.index, has(Finding::TargetMissing) ? Finding::TargetMissing : j.findings[0]});
    else if (has(Finding::LauncherMissing) || has(Finding::LauncherStale))
      fixes.remade.push_back(
          {j.scope, j.index, has(Finding::LauncherMissing) ? Finding::LauncherMissing : Finding::LauncherStale});
  }
  return fixes;
}

// check --fix, fixing: the removals all or none, then the copies; with --dry-run nothing.
int ApplyFixes(const Invocation& inv, Context& ctx, const std::vector<std::vector<Command>>& read,
               const Fixes& fixes) {
  if (inv.dryRun) {
    SayNoUndo(inv, ctx);
  } else {
    std::vector<store::CommandRef> dead;
    for (const Fix& f : fixes.removed) dead.push_back({inv.scopes[f.scope], read[f.scope][f.index].name});
    if (const int status = RemoveAllOrNone(inv, ctx, dead); status != kDone) return status;
    std::vector<CopyToMake> remake;
    for (const Fix& f : fixes.remade) remake.push_back({inv.scopes[f.scope], read[f.scope][f.index].name});
    if (const int status = MakeCopiesAgain(inv, ctx, remake); status != kDone) return status;
  }
  SweepUnusedCopies(inv, ctx);
  return kDone;
}

}  // namespace

int Check(const Invocation& inv, Context& ctx) {
  // --fix decides what to remove from what it reads: both under the lock.
  ScopeLocks locks;
  if (inv.fix && !inv.dryRun)
    if (const auto refused = LockScopes(inv, ctx, {}, inv.scopes, locks)) return *refused;
  if (const auto refused = Unreadable(inv, ctx)) return *refused;
  const As64BitShell shell;
  const std::vector<std::vector<Command>> read = ReadScopes(inv);
  const std::vector<Judged> judged = Judge(inv.scopes, read, store::LauncherBeside());
  Listing listing(inv, ctx);
  if (!inv.fix) {
    for (const Judged& j : judged)
      for (std::size_t f = 0; f < j.findings.size(); ++f)
        listing.Add(inv.scopes[j.scope], read[j.scope][j.index], KindText(j.findings[f]), f == 0);
    return listing.End() ? kFound : kDone;
  }
  const Fixes fixes = ChooseFixes(judged);
  if (const int status = ApplyFixes(inv, ctx, read, fixes); status != kDone) return status;
  // What was removed or made again (or, with --dry-run, would be), as check lists it.
  for (const std::vector<Fix>* done : {&fixes.removed, &fixes.remade})
    for (const Fix& f : *done) listing.Add(inv.scopes[f.scope], read[f.scope][f.index], KindText(f.kind));
  listing.End();
  // --dry-run detects, as check and diff do: 1 when it would remove something.
  return inv.dryRun && !(fixes.removed.empty() && fixes.remade.empty()) ? kFound : kDone;
}

int Show(const Invocation& inv, Context& ctx) {
  const std::wstring& name = inv.args[0];
  if (name.empty()) return UsageError(ctx, L"show: NAME is empty");
  const Scope scope = inv.scopes.front();
  const HKEY root = store::RootOf(scope);
  std::optional<Command> c;
  for (const std::wstring& key : KeysFor(name)) {
    if (c) break;
    try {
      c = store::ReadCommand(key, root);
    } catch (const ERegistryException& e) {
      return Refused(ctx, inv, key, e);
    }
  }
  if (!c) {
    if (const auto refused = Unreadable(inv, ctx, name)) return *refused;
    // A JSON pipeline gets JSON either way.
    if (inv.json) ctx.out << L"null\n";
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
  // Only names that list, show, export and remove again.
  if (const char* fault = store::CommandNameFault(name))
    return UsageError(ctx, L"define: NAME " + std::wstring(L"'") + name + L"': " + text::WideFromUtf8Shown(fault));
  const HKEY root = store::RootOf(inv.scopes.front());
  const std::wstring key = store::KeyNameFor(name);
  ScopeLocks locks;
  if (const auto refused = LockScopes(inv, ctx, key, inv.scopes, locks)) return *refused;
  if (NeedsLauncher(inv, path)) return DefineAlias(inv, ctx, key);
  try {
    ctx.stage = Stage::Writing;
    store::DefineCommand(name, path, root);
    if (inv.dir) store::WriteCommandDir(key, *inv.dir, root);
    if (inv.noDir) store::DeleteCommandDir(key, root);
    ctx.stage = Stage::Written;
  } catch (const ERegistryException& e) {
    return Refused(ctx, inv, key, e);
  }
  return DropAlias(inv, ctx, key);
}

int Remove(const Invocation& inv, Context& ctx) {
  const std::wstring& name = inv.args[0];
  if (name.empty()) return UsageError(ctx, L"remove: NAME is empty");
  const std::vector<std::wstring> keys = KeysFor(name);
  ScopeLocks locks;
  if (const auto refused = LockScopes(inv, ctx, name, inv.scopes, locks)) return *refused;
  if (inv.backup && !keys.empty()) return RemoveWithBackup(inv, ctx, keys);
  const HKEY root = store::RootOf(inv.scopes.front());
  for (const std::wstring& key : keys) {
    try {
      CopiesInUse copies;
      copies.Note(inv.scopes.front(), key);
      ctx.stage = Stage::Writing;
      const store::Removal removal = store::RemoveCommand(key, root);
      if (removal) {
        copies.DeleteUnused(inv, ctx);
        return kDone;
      }
      ctx.stage = Stage::NothingWritten;
      // The list's own refusal, which a listing would show as empty.
      if (removal.result == store::Removal::ListRefused)
        return Refused(ctx, inv, name, L"Failed to read the command list", static_cast<unsigned long>(removal.status));
    } catch (const ERegistryException& e) {
      return Refused(ctx, inv, key, e);
    }
  }
  // A name that can be no key's asked nothing yet.
  if (keys.empty())
    if (const auto refused = Unreadable(inv, ctx, name)) return *refused;
  return NotFound(ctx, inv, name);
}

}  // namespace cli
