#include "cli/commands.h"

#include "cli/aliases.h"
#include "cli/findings.h"
#include "cli/json.h"
#include "cli/transfer.h"
#include "store/launcher_copies.h"
#include "text/utf8.h"
#include "text/case_blind.h"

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

// Key names order as the registry compares them: ordinal, case-blind.
int CompareNames(const Command& a, const Command& b) {
  return text::CompareCaseBlind(a.name, b.name);
}

// The indexes of a listing, sorted by name.
std::vector<std::size_t> ByName(const std::vector<Command>& commands) {
  std::vector<std::size_t> order(commands.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return CompareNames(commands[a], commands[b]) < 0; });
  return order;
}

}  // namespace

int Check(const Invocation& inv, Context& ctx) {
  // --fix decides what to remove from what it reads: both under the lock.
  ScopeLocks locks;
  if (inv.fix && !inv.dryRun)
    if (const auto refused = LockScopes(inv, ctx, {}, inv.scopes, locks)) return *refused;
  if (const auto refused = Unreadable(inv, ctx)) return *refused;
  const As64BitShell shell;
  std::vector<std::vector<Command>> scopes;
  for (Scope s : inv.scopes) scopes.push_back(store::ListCommandsWithValues(store::RootOf(s)));
  // --all: a command in both scopes whose targets differ. Which of the two the shell takes
  // is not documented, so both are reported.
  std::vector<std::vector<bool>> shadowed(scopes.size());
  for (std::size_t i = 0; i < scopes.size(); ++i) shadowed[i].assign(scopes[i].size(), false);
  if (scopes.size() == 2) {
    const auto machine = ByName(scopes[0]), user = ByName(scopes[1]);
    for (std::size_t m = 0, u = 0; m < machine.size() && u < user.size();) {
      const Command &a = scopes[0][machine[m]], &b = scopes[1][user[u]];
      const int order = CompareNames(a, b);
      if (order == 0 && !SameTarget(a, b)) shadowed[0][machine[m]] = shadowed[1][user[u]] = true;
      if (order <= 0) ++m;
      if (order >= 0) ++u;
    }
  }
  Listing listing(inv, ctx);
  std::vector<Finding> findings;
  std::vector<store::CommandRef> dead;  // --fix: the commands whose program is gone
  struct Dead {
    std::size_t scope, index;
    Finding kind;
  };
  std::vector<Dead> deadAt, remadeAt;
  std::vector<CopyToMake> remake;  // --fix: alias commands whose copy is missing or stale
  const std::wstring launcher = store::LauncherBeside();
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    for (std::size_t k = 0; k < scopes[i].size(); ++k) {
      const Command& c = scopes[i][k];
      findings.clear();
      if (IsAliasCommand(inv.scopes[i], c)) AliasFindingsOf(inv.scopes[i], c, launcher, findings);
      else FindingsOf(c, findings);
      if (shadowed[i][k]) findings.push_back(Finding::Shadowed);
      const auto has = [&](Finding f) { return std::find(findings.begin(), findings.end(), f) != findings.end(); };
      if (!inv.fix) {
        for (std::size_t f = 0; f < findings.size(); ++f) listing.Add(inv.scopes[i], c, KindText(findings[f]), f == 0);
      } else if (!findings.empty() && (findings[0] == Finding::Missing || findings[0] == Finding::Folder ||
                                       has(Finding::TargetMissing))) {
        dead.push_back({inv.scopes[i], c.name});
        deadAt.push_back({i, k, has(Finding::TargetMissing) ? Finding::TargetMissing : findings[0]});
      } else if (has(Finding::LauncherMissing) || has(Finding::LauncherStale)) {
        remake.push_back({inv.scopes[i], c.name});
        remadeAt.push_back({i, k, has(Finding::LauncherMissing) ? Finding::LauncherMissing : Finding::LauncherStale});
      }
    }
  }
  if (!inv.fix) return listing.End() ? kFound : kDone;
  if (!inv.dryRun) {
    if (const int status = RemoveAllOrNone(inv, ctx, dead); status != kDone) return status;
    if (const int status = MakeCopiesAgain(inv, ctx, remake); status != kDone) return status;
  } else {
    SayNoUndo(inv, ctx);
  }
  SweepUnusedCopies(inv, ctx);
  // What was removed or made again (or, with --dry-run, would be), as check lists it.
  for (const Dead& d : deadAt) listing.Add(inv.scopes[d.scope], scopes[d.scope][d.index], KindText(d.kind));
  for (const Dead& d : remadeAt) listing.Add(inv.scopes[d.scope], scopes[d.scope][d.index], KindText(d.kind));
  listing.End();
  // --dry-run detects, as check and diff do: 1 when it would remove something.
  return inv.dryRun && !(deadAt.empty() && remadeAt.empty()) ? kFound : kDone;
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
