/*
 * Manages alias commands: App Paths commands whose path is a copy of the launcher program, kept in
 * a per-scope copies folder, with registry values naming what the copy starts. A define resolves
 * its target, checks that the copy's name can be a file and is not already another command's copy,
 * readies the folder, makes the copy unless it is already current, and only then writes the
 * registry values. Removals note their copies beforehand through CopiesInUse and delete each copy
 * whose command is no longer an alias afterwards. check --fix remakes copies and sweeps unused
 * files from the folders. An import points each alias key at its local copy, makes the copies
 * before any registry write, and deletes the ones it created if it is rolled back; a FolderHold
 * keeps the machine folder held across those steps.
 */
#include "cli/aliases.h"

#include <set>

#include "cli/findings.h"
#include "store/launcher_copies.h"
#include "text/utf8.h"
#include "text/case_blind.h"
#include "win/system_text.h"

namespace cli {

namespace {

using store::Scope;

std::wstring Upper(std::wstring s) {
  // Upper-cases in place with the system's case mapping, so file names can be compared exactly in
  // sets; an empty string is returned without the call.
  if (!s.empty()) CharUpperBuffW(s.data(), DWORD(s.size()));
  return s;
}

std::wstring Quoted(std::wstring_view s) { return L"'" + std::wstring(s) + L"'"; }

// The launcher and the scope's folder, ready for copies; a status when either is refused.
// The machine folder stays held in hold until the caller has written its copies and keys.
std::optional<int> ReadyToCopy(const Invocation& inv, Context& ctx, std::wstring_view name, Scope scope,
                               std::wstring& launcher, store::FolderHold& hold) {
  // The launcher path is assigned even when a refusal follows, so callers that loop over scopes
  // can reuse it.
  launcher = store::LauncherBeside();
  // The message is narrowed to this one scope, so Refused names it even under --all.
  Invocation one = inv;
  one.scopes = {scope};
  one.all = false;
  if (launcher.empty())
    return Refused(ctx, one, name, L"telmora-run.exe is not in telmora-cli's folder; nothing was written",
                   ERROR_FILE_NOT_FOUND);
  std::wstring why;
  // A nonzero status means the folder was refused; why then says what was wrong with it.
  if (const DWORD status = store::PrepareFolder(scope, &why, &hold))
    return Refused(ctx, one, name, why + L"; nothing was written", status);
  return std::nullopt;
}

// The name a key is stored under, or name itself for a new one.
std::wstring StoredKeyName(const std::wstring& keyName, HKEY root) {
  try {
    // Returns the spelling already stored, so later writes and messages use the existing key's
    // name; a registry error is treated as a key that does not exist yet.
    if (const auto c = store::ReadCommand(keyName, root)) return c->name;
  } catch (const ERegistryException&) {
  }
  return keyName;
}

// "HKEY_LOCAL_MACHINE\SOFTWARE\...\App Paths\NAME" (or HKLM, HKCU): the scope and the
// command's key name; none for any other key.
std::optional<std::pair<Scope, std::wstring>> CommandOfKey(const std::u16string& path) {
  // Converts code unit by code unit (wchar_t is 16-bit on Windows), then splits on every
  // backslash, keeping empty parts.
  const std::wstring full(path.begin(), path.end());
  std::vector<std::wstring> names;
  for (std::size_t pos = 0;;) {
    const std::size_t end = full.find(L'\\', pos);
    names.push_back(full.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos));
    if (end == std::wstring::npos) break;
    pos = end + 1;
  }
  const auto& list = store::ListNames();
  // The path must be exactly the root, each name of ListNames in order, and one last part, the
  // command: with three list names, a path of five parts. A trailing backslash adds an empty last
  // part.
  if (names.size() != list.size() + 2) return std::nullopt;
  Scope scope;
  if (text::SameCaseBlind(names[0], L"HKEY_LOCAL_MACHINE") || text::SameCaseBlind(names[0], L"HKLM")) scope = Scope::Machine;
  else if (text::SameCaseBlind(names[0], L"HKEY_CURRENT_USER") || text::SameCaseBlind(names[0], L"HKCU")) scope = Scope::User;
  else return std::nullopt;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!text::SameCaseBlind(names[i + 1], list[i])) return std::nullopt;
  return std::pair{scope, names.back()};
}

bool HasTarget(const regfile::Key& key) {
  for (const regfile::Value& v : key.values)
    if (!v.deleted && text::SameCaseBlind(v.name, store::kTargetValue)) return true;
  return false;
}

// A REG_SZ's bytes as the registry holds them: UTF-16LE and its NUL.
std::vector<std::uint8_t> SzBytes(const std::wstring& text) {
  std::vector<std::uint8_t> bytes;
  // Low byte, then high byte, for each UTF-16 unit: "ab" becomes 61 00 62 00, and then 00 00 for
  // the NUL.
  for (const wchar_t c : text) bytes.push_back(std::uint8_t(c)), bytes.push_back(std::uint8_t(c >> 8));
  bytes.push_back(0), bytes.push_back(0);
  return bytes;
}

// The command of another name whose copy would be this key's (go.bat and go.bat.exe both
// make go.bat.exe), where that command is an alias command.
std::optional<std::wstring> CopySharedWith(const std::wstring& keyName, HKEY root) {
  std::wstring other;
  const auto endsInExe = [](std::wstring_view n) { return n.size() >= 4 && text::SameCaseBlind(n.substr(n.size() - 4), L".exe"); };
  // "go.bat" pairs with "go.bat.exe"; "go.bat.exe" and "go.exe" pair with "go.bat" and "go".
  // "go.exe.exe" pairs with nothing, since its stripped form still ends in .exe and would make a
  // different copy.
  if (!endsInExe(keyName)) other = keyName + L".exe";
  else if (!endsInExe(std::wstring_view(keyName).substr(0, keyName.size() - 4))) other = keyName.substr(0, keyName.size() - 4);
  // The paired name matters only when it is stored as an alias command; a plain command of that
  // name uses no copy.
  if (other.empty() || !store::ReadAliasValues(other, root)) return std::nullopt;
  return StoredKeyName(other, root);
}

bool FullyQualified(std::wstring_view p) {
  // A single leading quote is skipped, so a quoted path is judged by what it quotes.
  if (!p.empty() && p.front() == L'"') p.remove_prefix(1);
  const auto slash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  const bool letter = p.size() >= 3 && ((p[0] >= L'a' && p[0] <= L'z') || (p[0] >= L'A' && p[0] <= L'Z'));
  // "C:\x" and "\\server\share" are fully qualified; "C:x", "\x" and "x" are not.
  return (letter && p[1] == L':' && slash(p[2])) || (p.size() >= 2 && slash(p[0]) && slash(p[1]));
}

std::wstring FullPathOf(const std::wstring& path) {
  // The first call returns the size that is needed, NUL included; the second returns the length
  // without it. A second result that is not shorter than the buffer means the buffer was too
  // small, so empty is returned then and on any failure.
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return {};
  full.resize(got);
  return full;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A file or folder target, as the launcher takes it: fully qualified (it refuses any other, which
// would mean whatever folder it was started in). A relative one is taken where define runs:
// a path against the current folder, a bare name there or else along PATH (with .exe when it
// has none), as a console finds what is typed. None when it names nothing there.
std::optional<std::wstring> ResolvedTarget(const std::wstring& target) {
  // URLs are returned unchanged, without any file check.
  if (store::IsUrl(target)) return target;
  if (store::TargetValueType(target) == REG_EXPAND_SZ) {
    // A variable's value is the launcher's to take: it must make a full path here too.
    wchar_t expanded[32768];
    // The result counts the NUL; more than 32768 means the buffer was too small. The unexpanded
    // text is what gets stored.
    const DWORD n = ExpandEnvironmentStringsW(target.c_str(), expanded, 32768);
    if (n == 0 || n > 32768 || !FullyQualified(expanded)) return std::nullopt;
    return target;
  }
  // Returned as given, surrounding quote included.
  if (FullyQualified(target)) return target;
  std::wstring plain = target;
  if (plain.size() >= 2 && plain.front() == L'"' && plain.back() == L'"') plain = plain.substr(1, plain.size() - 2);
  if (plain.empty()) return std::nullopt;
  const std::wstring here = FullPathOf(plain);
  // A relative path or bare name that exists against the current folder is returned in its full
  // form.
  if (!here.empty() && Exists(here)) return here;
  // Anything with a separator or a colon is a path, so it is never searched along PATH.
  if (plain.find_first_of(L"\\/:") != std::wstring::npos) return std::nullopt;
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring path(size, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
  wchar_t found[32768];
  const bool hasExtension = plain.find(L'.') != std::wstring::npos;
  // Only the folders of PATH are searched. A name with a dot, such as "tool.cmd", is searched as
  // is; "notepad" is searched as "notepad.exe".
  const DWORD n = SearchPathW(path.c_str(), plain.c_str(), hasExtension ? nullptr : L".exe", 32768, found, nullptr);
  if (n == 0 || n >= 32768) return std::nullopt;
  return std::wstring(found, n);
}

// The machine folder judged and held once, for the deletions of one sweep.
class SweepHold {
public:
  DWORD Delete(Scope scope, const std::wstring& copy) {
    // User-scope copies are deleted directly; the machine folder is taken at most once per
    // SweepHold, on the first machine deletion, and its status is cached.
    if (scope != Scope::Machine) return store::DeleteCopy(copy);
    if (!tried_) {
      tried_ = true;
      status_ = store::HoldMachineFolder(hold_, &why_);
    }
    // A machine folder that does not exist holds no copy, so the deletion counts as done.
    if (status_ == ERROR_FILE_NOT_FOUND || status_ == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;  // nothing left to delete
    if (status_) return status_;
    return store::DeleteCopy(copy, &hold_);
  }
  // Why a deletion of Delete's status failed: what was wrong with the machine folder, where it was.
  std::wstring Reason(Scope scope, DWORD status) const {
    // The folder's own reason is prefixed only when the machine hold failed; otherwise the status
    // text stands alone.
    return scope == Scope::Machine && status_ && !why_.empty() ? why_ + L": " + win::SystemText(status) : win::SystemText(status);
  }

private:
  // Filled by HoldMachineFolder and passed to each machine deletion while this object lives.
  store::FolderHold hold_;
  bool tried_ = false;
  DWORD status_ = ERROR_SUCCESS;
  std::wstring why_;
};

}  // namespace

bool NeedsLauncher(const Invocation& inv, std::wstring_view target) {
  // A target like C:\x\go.exe without --args is stored as the path itself; a folder, a document or
  // any --args needs a copy.
  return inv.arguments || !store::IsProgramByExtension(target);
}

int DefineAlias(const Invocation& inv, Context& ctx, const std::wstring& keyName) {
  // Resolution runs before any registry read, so a target that names nothing fails as a usage
  // error and nothing is written.
  const std::optional<std::wstring> resolved = ResolvedTarget(inv.args[1]);
  if (!resolved)
    return UsageError(ctx, L"define: TARGET '" + inv.args[1] +
                               L"' is not a full path, and names nothing in the current folder or along PATH; "
                               L"give its full path (the launcher starts only a fully qualified target)");
  const std::wstring& target = *resolved;
  const Scope scope = inv.scopes.front();
  const HKEY root = store::RootOf(scope);
  if (const char* fault = store::CopyNameFault(keyName))
    return UsageError(ctx, L"define: NAME '" + inv.args[0] + L"' cannot go through the launcher, as its copy '" +
                               store::CopyNameFor(keyName) + L"' cannot be a file: " + text::WideFromUtf8Shown(fault));
  // From here on the stored spelling is used for the copy path, the registry writes and the
  // messages.
  const std::wstring key = StoredKeyName(keyName, root);
  if (const auto other = CopySharedWith(key, root))
    return UsageError(ctx, L"define: NAME '" + inv.args[0] + L"' cannot go through the launcher, as its copy '" +
                               store::CopyNameFor(key) + L"' is already the copy of the command '" + *other +
                               L"'; remove that command first, or give another name");
  std::wstring launcher;
  store::FolderHold hold;
  // hold lives until the function returns, so the machine folder stays held through the copy and
  // the registry writes.
  if (const auto refused = ReadyToCopy(inv, ctx, keyName, scope, launcher, hold)) return *refused;
  const std::wstring copy = store::CopyPath(scope, key);
  bool created = false;
  // Set before the copy is made, so an out-of-memory report says that changes may have been
  // written.
  ctx.stage = Stage::Writing;
  // A copy that is already current is left alone; otherwise it is made or refreshed, and created
  // records whether the file is new.
  if (store::JudgeCopy(copy, launcher) != store::CopyState::Current)
    if (const DWORD status = store::MakeCopy(launcher, copy, &created))
      return Refused(ctx, inv, key, L"the copy " + Quoted(copy) + L" could not be made; nothing was written", status);
  try {
    store::WriteAliasCommand(key, copy, target, inv.arguments, root);
    if (inv.dir) store::WriteCommandDir(key, *inv.dir, root);
    if (inv.noDir) store::DeleteCommandDir(key, root);
  } catch (const ERegistryException& e) {
    // Only a copy this call created is taken back; a refreshed copy stays, since the command may
    // still name it.
    if (created) store::DeleteCopy(copy, &hold);
    return Refused(ctx, inv, key, e);
  }
  return kDone;
}

int DropAlias(const Invocation& inv, Context& ctx, const std::wstring& keyName) {
  const Scope scope = inv.scopes.front();
  const HKEY root = store::RootOf(scope);
  // A command that is not an alias is left as it is, and the call still succeeds.
  if (!store::ReadAliasValues(keyName, root)) return kDone;
  const std::wstring key = StoredKeyName(keyName, root);
  try {
    ctx.stage = Stage::Writing;
    store::DeleteAliasValues(key, root);
  } catch (const ERegistryException& e) {
    // A registry failure returns before the copy is touched, so the copy stays for the command
    // that still names it.
    return Refused(ctx, inv, key, e);
  }
  CopiesInUse copies;
  // DeleteUnused reads the command again and deletes the copy only if it is no longer an alias.
  copies.copies.push_back({scope, key, store::CopyPath(scope, key)});
  copies.DeleteUnused(inv, ctx);
  return kDone;
}

void CopiesInUse::Note(Scope scope, const std::wstring& keyName) {
  // Only alias commands are noted, with the stored spelling kept for later messages.
  if (store::ReadAliasValues(keyName, store::RootOf(scope)))
    copies.push_back({scope, StoredKeyName(keyName, store::RootOf(scope)), store::CopyPath(scope, keyName)});
}

void CopiesInUse::DeleteUnused(const Invocation& inv, Context& ctx) const {
  SweepHold machine;
  for (const Copy& c : copies) {
    // An empty path names no file and is skipped.
    if (c.path.empty()) continue;
    // The command is read again after the change; a copy whose command is still an alias is kept.
    if (const auto left = store::ReadCommand(c.keyName, store::RootOf(c.scope)); left && IsAliasCommand(c.scope, *left))
      continue;
    // One SweepHold serves every deletion of the list. A failure only warns and never changes the
    // caller's status.
    if (const DWORD status = machine.Delete(c.scope, c.path))
      Warn(ctx, inv, c.scope, c.keyName,
           L"the copy " + Quoted(c.path) + L" could not be deleted (" + machine.Reason(c.scope, status) +
               L"); 'telmora-cli check --fix' deletes it later");
  }
}

int MakeCopiesAgain(const Invocation& inv, Context& ctx, const std::vector<CopyToMake>& copies) {
  std::set<Scope> ready;
  std::wstring launcher;
  store::FolderHold hold;
  for (const CopyToMake& c : copies) {
    // Each scope's folder is readied once, before its first copy.
    if (!ready.count(c.scope)) {
      if (const auto refused = ReadyToCopy(inv, ctx, c.keyName, c.scope, launcher, hold)) return *refused;
      ready.insert(c.scope);
    }
    const std::wstring copy = store::CopyPath(c.scope, c.keyName);
    // Copies are made without checking whether they are current; the first refusal stops, and
    // copies made before it stay.
    if (const DWORD status = store::MakeCopy(launcher, copy)) {
      // The message names only this copy's scope.
      Invocation one = inv;
      one.scopes = {c.scope};
      one.all = false;
      return Refused(ctx, one, c.keyName, L"the copy " + Quoted(copy) + L" could not be made", status);
    }
  }
  return kDone;
}

void SweepUnusedCopies(const Invocation& inv, Context& ctx) {
  for (const Scope scope : inv.scopes) {
    const std::wstring folder = store::CopiesFolder(scope);
    if (folder.empty()) continue;
    std::set<std::wstring> used;
    // The copy names that are in use are collected upper-cased, matching the upper-cased file
    // names below.
    for (const store::Command& c : store::ListCommandsWithValues(store::RootOf(scope)))
      if (IsAliasCommand(scope, c)) used.insert(Upper(store::CopyNameFor(c.name)));
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) continue;
    std::vector<std::wstring> unused;
    SweepHold held;  // judged once for the whole sweep
    do {
      const std::wstring name = found.cFileName;
      // Subfolders are skipped; only files are candidates.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const std::wstring upper = Upper(name);
      const auto endsWith = [&](std::wstring_view tail) {
        return upper.size() >= tail.size() && upper.compare(upper.size() - tail.size(), tail.size(), tail) == 0;
      };
      // Copies (.exe), and what an interrupted copy or refresh left (.tmp, .old).
      if ((endsWith(L".EXE") && !used.count(upper)) || endsWith(L".TMP") || endsWith(L".OLD"))
        unused.push_back(folder + L'\\' + name);
    } while (FindNextFileW(find, &found));
    // Deletions wait until the search handle is closed, and each outcome is reported with no
    // command name.
    FindClose(find);
    for (const std::wstring& path : unused) {
      if (inv.dryRun) {
        Warn(ctx, inv, scope, {}, L"would delete the unused copy " + Quoted(path));
      } else if (const DWORD status = held.Delete(scope, path)) {
        Warn(ctx, inv, scope, {}, L"the unused copy " + Quoted(path) + L" could not be deleted: " + held.Reason(scope, status));
      } else {
        Warn(ctx, inv, scope, {}, L"deleted the unused copy " + Quoted(path));
      }
    }
  }
}

void PointAliasesAtTheirCopies(std::vector<regfile::Key>& keys) {
  std::vector<std::pair<std::wstring, std::wstring>> copies;  // the copy (upper case) and its command
  for (regfile::Key& key : keys) {
    // Only live keys that carry a target are alias commands; every other key is written as the
    // file has it.
    if (key.deleted || !HasTarget(key)) continue;
    const auto command = CommandOfKey(key.path);
    if (!command) continue;
    if (const char* fault = store::CopyNameFault(command->second))
      throw regfile::Error(key.line, "the alias command '" + text::ToUtf8(std::wstring_view(command->second)) +
                                         "' cannot have a launcher copy: " + fault);
    // go.bat and go.bat.exe would share one copy: the file, or the file and the registry.
    const std::wstring copyName = Upper(std::wstring(command->first == Scope::Machine ? L"M:" : L"U:") +
                                        store::CopyNameFor(command->second));
    std::optional<std::wstring> other;
    for (const auto& [name, of] : copies)
      if (name == copyName && !text::SameCaseBlind(of, command->second)) other = of;
    if (!other) {
      // The registry's, unless the file takes it away or makes it an alias command itself
      // (then the file's own two are judged where the second comes).
      other = CopySharedWith(command->second, store::RootOf(command->first));
      // The clash with the registry is dropped when the file deletes that key, gives it a target
      // (then the file's two keys are compared when the later one comes), or deletes its target
      // value.
      for (const regfile::Key& k : keys) {
        const auto c = CommandOfKey(k.path);
        if (!other || !c || c->first != command->first || !text::SameCaseBlind(c->second, *other)) continue;
        bool dropsTarget = k.deleted || HasTarget(k);
        for (const regfile::Value& v : k.values)
          dropsTarget = dropsTarget || (v.deleted && text::SameCaseBlind(v.name, store::kTargetValue));
        if (dropsTarget) other.reset();
      }
    }
    if (other)
      throw regfile::Error(key.line, "the alias command '" + text::ToUtf8(std::wstring_view(command->second)) +
                                         "' would share its launcher copy '" +
                                         text::ToUtf8(std::wstring_view(store::CopyNameFor(command->second))) +
                                         "' with the command '" + text::ToUtf8(std::wstring_view(*other)) + "'");
    // Recorded so that later keys of the file are compared with this one.
    copies.emplace_back(copyName, command->second);
    const std::wstring copy = store::CopyPath(command->first, command->second);
    // An empty copy path names no file, so the default value is not changed.
    if (copy.empty()) continue;
    regfile::Value* value = nullptr;
    for (regfile::Value& v : key.values)
      if (v.name.empty()) value = &v;
    if (!value) {
      // A default value the file lacks is added, carrying the key's line for error messages.
      value = &key.values.emplace_back();
      value->line = key.line;
    }
    // A default value the file deletes is revived, since the command's path must be its copy.
    value->deleted = false;
    value->type = REG_SZ;
    value->data = SzBytes(copy);
  }
}

std::optional<int> ImportCopies::Make(const Invocation& inv, Context& ctx, const store::Plan& plan) {
  // Before any copy is made, records each existing alias command that the plan changes, so
  // DeleteUnused can delete its copy if the command ends up no longer an alias.
  for (const store::CommandState& state : plan.before)
    if (state.existed && state.changed && !state.keyName.empty() && !state.keys.empty() && HasTarget(state.keys[0]))
      before_.copies.push_back(
          {state.scope, state.keyName, store::CopyPath(state.scope, state.keyName)});
  std::set<Scope> ready;
  std::set<std::wstring> done;
  std::wstring launcher;
  for (const regfile::Key& key : plan.writes) {
    if (key.deleted || !HasTarget(key)) continue;
    const auto command = CommandOfKey(key.path);
    if (!command) continue;
    const auto& [scope, name] = *command;
    const std::wstring copy = store::CopyPath(scope, name);
    // Two keys that make one copy are handled once, compared by upper-cased path.
    if (!done.insert(Upper(copy)).second) continue;
    if (!ready.count(scope)) {
      // The hold goes into the member, so the machine folder stays held until the import has
      // finished with it.
      if (const auto refused = ReadyToCopy(inv, ctx, {}, scope, launcher, hold_)) {
        RollBack();
        return refused;
      }
      ready.insert(scope);
    }
    if (store::JudgeCopy(copy, launcher) == store::CopyState::Current) continue;
    bool created = false;
    // On any refusal, copies created so far are deleted before returning.
    if (const DWORD status = store::MakeCopy(launcher, copy, &created)) {
      RollBack();
      Invocation shown = inv;
      // No scopes are given, so the message shows no scope: the file can name both.
      shown.scopes.clear();
      return Refused(ctx, shown, inv.args[0], L"the copy " + Quoted(copy) + L" could not be made; nothing was written",
                     status);
    }
    // Only new files are remembered; refreshed copies are not rolled back.
    if (created) made_.push_back(copy);
  }
  return std::nullopt;
}

void ImportCopies::RollBack() const {
  // Statuses are ignored: nothing remains to report after a refusal has been reported.
  for (const std::wstring& copy : made_) store::DeleteCopy(copy, &hold_);
}

}  // namespace cli
