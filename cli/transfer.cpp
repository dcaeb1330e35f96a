// export and import: App Paths to and from .reg files, as regedit writes them.
#include "cli/transfer.h"

#include "regfile/regfile.h"
#include "store/reg_tree.h"
#include "text/utf8.h"
#include "win/unique.h"
#include "cli/json.h"
#include "cli/aliases.h"
#include "text/case_blind.h"
#include "text/decimal.h"
#include "text/utf16.h"

#include <algorithm>
#include <optional>

namespace cli {

namespace {

// A file the verb was given: its name stands where the other verbs name a command. The
// file names its own scopes, so import's and diff's messages name none, or the one a
// refused key lies in.
Invocation ForMessages(const Invocation& inv, std::optional<store::Scope> scope = std::nullopt) {
  Invocation shown = inv;
  if (inv.verb->traits & kFileScopes) shown.scopes.clear();
  if (scope) {
    shown.scopes = {*scope};
    shown.all = false;
  }
  return shown;
}

// The scope of a key named in full ("HKEY_CURRENT_USER\..."), none for any other name.
std::optional<store::Scope> ScopeOfPath(std::wstring_view path) {
  const auto under = [&](std::wstring_view root) {
    return path.size() > root.size() && path[root.size()] == L'\\' && text::SameCaseBlind(path.substr(0, root.size()), root);
  };
  if (under(L"HKEY_LOCAL_MACHINE") || under(L"HKLM")) return store::Scope::Machine;
  if (under(L"HKEY_CURRENT_USER") || under(L"HKCU")) return store::Scope::User;
  return std::nullopt;
}

int FileRefused(Context& ctx, const Invocation& inv, const std::string& message) {
  return Refused(ctx, ForMessages(inv), inv.args[0], text::WideFromUtf8Shown(message), ERROR_SUCCESS);
}

int SystemRefused(Context& ctx, const Invocation& inv, const wchar_t* what, DWORD status) {
  return Refused(ctx, ForMessages(inv), inv.args[0], what, status);
}

// A file as the file system knows it, whatever the name it was given by (case, "..", a
// short name, another link).
struct FileId {
  DWORD volume = 0, high = 0, low = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> IdOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// A file that does not exist (yet) is no other file.
std::optional<FileId> IdOf(const std::wstring& path) {
  win::UniqueFile f(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (f.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  return IdOf(f.get());
}

// The input file, or standard input for "-": opened with every sharing, because a sync
// or copy tool may hold it open for writing.
struct Input {
  win::UniqueFile owned;  // standard input is not ours to close
  HANDLE h = nullptr;
  DWORD status = ERROR_SUCCESS;
};

void OpenInput(const std::wstring& path, Input& in) {
  if (path == L"-") {
    in.h = GetStdHandle(STD_INPUT_HANDLE);
    if (in.h == INVALID_HANDLE_VALUE || in.h == nullptr) in.status = ERROR_INVALID_HANDLE;
    return;
  }
  in.owned.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  in.h = in.owned.get();
  if (in.h == INVALID_HANDLE_VALUE) in.status = GetLastError();
}

// The rest of the file; a status on failure.
DWORD ReadWhole(HANDLE h, std::vector<std::uint8_t>& bytes) {
  DWORD status = ERROR_SUCCESS;
  for (;;) {
    // One more than the reader accepts is enough to refuse the file.
    if (bytes.size() > regfile::kMaxFileBytes) break;
    const std::size_t at = bytes.size();
    // Within the room reserved for a file of known size: a read past its end asks for no more.
    const std::size_t room = bytes.capacity() > at ? std::min<std::size_t>(bytes.capacity() - at, 1u << 20) : 1u << 20;
    bytes.resize(at + room);
    DWORD got = 0;
    const BOOL ok = ReadFile(h, bytes.data() + at, DWORD(room), &got, nullptr);
    bytes.resize(at + got);
    if (!ok) {
      const DWORD e = GetLastError();
      if (e != ERROR_BROKEN_PIPE) status = e;  // a pipe's writer closing is its end
      break;
    }
    if (got == 0) break;
  }
  return status;
}

using text::W;

// One change as diff shows it, on one line: regedit's notation for keys and values, names
// and data escaped as export writes them. A key's line break (the registry can hold one, a
// file cannot) is written as \n or \r, as in a value's name.
void WriteChange(std::wstring& line, const store::Change& c) {
  using Op = store::Change::Op;
  std::wstring key;
  for (const char16_t ch : c.key) {
    if (ch == u'\n') key += L"\\n";
    else if (ch == u'\r') key += L"\\r";
    else key += wchar_t(ch);
  }
  const auto name = [&] { return W(regfile::NameText(c.value)); };
  switch (c.op) {
    case Op::AddKey: line = L"+ " + key; break;
    case Op::RemoveKey: line = L"- " + key; break;
    case Op::AddValue: line = L"+ " + key + L' ' + name() + L'=' + W(regfile::ValueText(*c.after)); break;
    case Op::RemoveValue: line = L"- " + key + L' ' + name(); break;
    case Op::ChangeValue:
      line = L"~ " + key + L' ' + name() + L": " + W(regfile::ValueText(*c.before)) + L" -> " +
             W(regfile::ValueText(*c.after));
      break;
  }
  line += L'\n';
}

void AppendTyped(std::wstring& out, const std::optional<regfile::Value>& v) {
  if (!v) {
    out += L"null";
    return;
  }
  out += L"{\"type\":";
  text::AppendDecimal(out, v->type);
  out += L",\"data\":";
  AppendJsonString(out, W(regfile::ValueText(*v)));
  out += L'}';
}

void WriteChangeJson(std::wstring& line, const store::Change& c, bool first) {
  using Op = store::Change::Op;
  static const wchar_t* const kOps[] = {L"add-key", L"remove-key", L"add-value", L"change-value", L"remove-value"};
  line = first ? L"[\n{\"op\":\"" : L",\n{\"op\":\"";
  line += kOps[int(c.op)];
  line += L"\",\"scope\":\"";
  line += store::ScopeName(c.scope);
  line += L"\",\"key\":";
  AppendJsonString(line, W(c.key));
  line += L",\"value\":";
  if (c.op == Op::AddKey || c.op == Op::RemoveKey) line += L"null";
  else AppendJsonString(line, W(c.value));
  line += L",\"old\":";
  AppendTyped(line, c.before);
  line += L",\"new\":";
  AppendTyped(line, c.after);
  line += L'}';
}

// The file and the plan it makes; a status when either is refused.
// With locks, the scopes the file names are locked before the plan reads them.
std::optional<int> MakePlan(const Invocation& inv, Context& ctx, store::Plan& plan, ScopeLocks* locks = nullptr) {
  const std::wstring& file = inv.args[0];
  if (file.empty()) return UsageError(ctx, std::wstring(inv.verb->name) + L": FILE is empty");
  Input in;
  OpenInput(file, in);
  if (in.status) return SystemRefused(ctx, inv, L"the file could not be read", in.status);
  const std::optional<FileId> id = IdOf(in.h);
  // The undo file is written over before the first write: never over the input.
  if (inv.backup && id && IdOf(*inv.backup) == id)
    return UsageError(ctx, std::wstring(inv.verb->name) + L": --backup '" + *inv.backup +
                               L"' is the input file; nothing was written");
  // The size is known before reading a disk file: a file too large is not read at all.
  std::vector<std::uint8_t> bytes;
  if (LARGE_INTEGER size; id && GetFileSizeEx(in.h, &size)) {
    if (const std::string fault = regfile::SizeFault(std::uint64_t(size.QuadPart)); !fault.empty())
      return FileRefused(ctx, inv, std::string(regfile::Error(1, fault).what()) + "; nothing was written");
    bytes.reserve(std::size_t(size.QuadPart) + 1);
  }
  if (const DWORD status = ReadWhole(in.h, bytes)) return SystemRefused(ctx, inv, L"the file could not be read", status);
  in = Input();
  try {
    std::vector<regfile::Key> keys = regfile::Parse(std::move(bytes));  // the bytes go once decoded
    PointAliasesAtTheirCopies(keys);
    if (locks)
      if (const auto refused = LockScopes(ForMessages(inv), ctx, file, store::ScopesNamed(keys), *locks)) return *refused;
    plan = store::PlanImport(std::move(keys), {}, inv.prune, !(inv.verb->traits & kReadsOnly) && !inv.dryRun);
  } catch (const regfile::Error& e) {
    return FileRefused(ctx, inv, std::string(e.what()) + "; nothing was written");
  } catch (const ERegistryException& e) {
    // The registry refused in one scope: say which. A fault of the file itself names none.
    const bool registry = e.Status() != ERROR_SUCCESS;
    return Refused(ctx, ForMessages(inv, registry ? ScopeOfPath(e.Fault().name) : std::nullopt), file, e);
  }
  return std::nullopt;
}

int ShowPlan(const Invocation& inv, Context& ctx, const store::Plan& plan) {
  std::wstring line;
  bool first = true;
  for (const store::Change& c : plan.changes) {
    if (inv.json) WriteChangeJson(line, c, first);
    else WriteChange(line, c);
    ctx.out << line;
    first = false;
  }
  if (inv.json) ctx.out << (first ? L"[]\n" : L"\n]\n");
  return plan.changes.empty() ? kDone : kFound;
}

// Writes the plan's undo file; a status when it cannot be written whole.
std::optional<int> WriteUndo(const Invocation& inv, Context& ctx, const store::Plan& plan) {
  if (!inv.backup) return std::nullopt;
  try {
    store::WriteUndoFile(*inv.backup, plan);
  } catch (const ERegistryException& e) {
    return Refused(ctx, ForMessages(inv), *inv.backup, L"the undo file could not be written; nothing was changed",
                   static_cast<unsigned long>(e.Status()));
  } catch (const regfile::Error& e) {
    return Refused(ctx, ForMessages(inv), *inv.backup,
                   text::WideFromUtf8Shown(std::string("the undo file cannot hold the state before: ") + e.what() +
                                       "; nothing was changed"),
                   ERROR_SUCCESS);
  }
  return std::nullopt;
}

// Applies the plan; a late refusal names the undo file where keys are left changed.
int ApplyPlan(const Invocation& inv, Context& ctx, const store::Plan& plan, std::wstring_view name,
              store::ImportCounts& done, const ImportCopies* copies = nullptr) {
  try {
    ctx.stage = Stage::Writing;
    done = store::Apply(plan);
    ctx.stage = Stage::Written;
  } catch (const ERegistryException& e) {
    // Everything put back: so are the copies; keys left changed keep theirs.
    if (copies && e.Fault().outcome != store::Outcome::PartlyApplied) copies->RollBack();
    std::wstring message = e.Text();
    if (inv.backup && e.Fault().outcome == store::Outcome::PartlyApplied)
      message += L"; the undo file '" + *inv.backup + L"' puts them back";
    return Refused(ctx, ForMessages(inv), name, message, static_cast<unsigned long>(e.Status()));
  }
  return kDone;
}

}  // namespace

void SayNoUndo(const Invocation& inv, Context& ctx) {
  if (inv.backup)
    ctx.err << L"telmora-cli: " << inv.verb->name << L": --dry-run writes no undo file; '" << *inv.backup
            << L"' is left as it was\n";
}

int Diff(const Invocation& inv, Context& ctx) {
  store::Plan plan;
  if (const auto refused = MakePlan(inv, ctx, plan)) return *refused;
  return ShowPlan(inv, ctx, plan);
}

int RemoveWithBackup(const Invocation& inv, Context& ctx, const std::vector<std::wstring>& keyNames) {
  const std::wstring& name = inv.args[0];
  const store::Scope scope = inv.scopes.front();
  store::Plan plan;
  try {
    // The name as listed first, then as define would have made it.
    for (const std::wstring& key : keyNames) {
      plan = store::PlanRemoval(scope, store::RootOf(scope), {key});
      if (!plan.changes.empty()) break;
    }
  } catch (const ERegistryException& e) {
    return Refused(ctx, inv, name, e);
  }
  if (plan.changes.empty()) {
    ctx.err << L"telmora-cli: remove: no command '" << name << L"' (" << store::ScopeName(scope) << L")\n";
    return kFound;
  }
  if (const auto refused = WriteUndo(inv, ctx, plan)) return *refused;
  CopiesInUse copies;
  for (const std::wstring& key : keyNames) copies.Note(scope, key);
  store::ImportCounts done;
  const int status = ApplyPlan(inv, ctx, plan, name, done);
  if (status == kDone) copies.DeleteUnused(inv, ctx);
  return status;
}

int RemoveAllOrNone(const Invocation& inv, Context& ctx, const std::vector<store::CommandRef>& commands) {
  store::Plan plan;
  try {
    plan = store::PlanRemoval(commands, {store::RootOf(store::Scope::Machine), store::RootOf(store::Scope::User)});
  } catch (const ERegistryException& e) {
    return Refused(ctx, inv, {}, e);
  }
  if (plan.changes.empty()) return kDone;
  if (const auto refused = WriteUndo(inv, ctx, plan)) return *refused;
  CopiesInUse copies;
  for (const store::CommandRef& c : commands) copies.Note(c.scope, c.keyName);
  store::ImportCounts done;
  const int status = ApplyPlan(inv, ctx, plan, {}, done);
  if (status == kDone) copies.DeleteUnused(inv, ctx);
  return status;
}

int Export(const Invocation& inv, Context& ctx) {
  const std::wstring& file = inv.args[0];
  if (file.empty()) return UsageError(ctx, L"export: FILE is empty");
  std::vector<regfile::Key> keys;
  std::vector<store::LeftOut> leftOut;
  for (const store::Scope s : inv.scopes) {
    try {
      auto scope = store::ExportTree(s, store::RootOf(s), &leftOut);
      keys.insert(keys.end(), std::make_move_iterator(scope.begin()), std::make_move_iterator(scope.end()));
    } catch (const ERegistryException& e) {
      // Under --all, the scope whose key refused.
      Invocation one = inv;
      one.scopes = {s};
      one.all = false;
      return Refused(ctx, one, file, e);
    }
  }
  try {
    if (file == L"-") {
      ctx.out.WriteUtf8(regfile::ToUtf8(regfile::Write(keys)));
    } else {
      store::WriteRegFile(file, keys);
    }
    ctx.stage = Stage::Written;
  } catch (const ERegistryException& e) {
    return SystemRefused(ctx, inv, L"the file could not be written", static_cast<DWORD>(e.Status()));
  } catch (const regfile::Error& e) {
    return FileRefused(ctx, inv, std::string(e.what()) + "; nothing was exported");
  }
  // Keys no .reg file can hold are named in full; the rest is exported.
  for (const store::LeftOut& k : leftOut) {
    const bool user = k.path.starts_with(u"HKEY_CURRENT_USER\\");
    Warn(ctx, inv, user ? store::Scope::User : store::Scope::Machine, file,
         L"left out the key '" + W(k.path) + L"': " + text::WideFromUtf8Shown(k.why));
  }
  return leftOut.empty() ? kDone : kFound;
}

int Import(const Invocation& inv, Context& ctx) {
  store::Plan plan;
  ScopeLocks locks;
  if (const auto refused = MakePlan(inv, ctx, plan, inv.dryRun ? nullptr : &locks)) return *refused;
  if (inv.dryRun) {
    SayNoUndo(inv, ctx);
    return ShowPlan(inv, ctx, plan);
  }
  if (const auto refused = WriteUndo(inv, ctx, plan)) return *refused;
  // The copies before the first registry write: a command never points at a missing one.
  ImportCopies copies;
  if (const auto refused = copies.Make(inv, ctx, plan)) return *refused;
  store::ImportCounts done;
  if (const int status = ApplyPlan(inv, ctx, plan, inv.args[0], done, &copies); status != kDone) return status;
  copies.DeleteUnused(inv, ctx);
  if (inv.quiet) return kDone;
  // Only what differs is written: a file the registry already matches writes nothing.
  if (done.keys + done.values + done.deletedKeys + done.deletedValues + done.pruned == 0)
    ctx.err << L"telmora-cli: import: nothing to write, the registry already holds what the file says\n";
  else
    ctx.err << L"telmora-cli: import: " << text::Decimal(done.keys) << L" keys written, "
            << text::Decimal(done.values) << L" values set, " << text::Decimal(done.deletedKeys + done.deletedValues)
            << L" deletions, " << text::Decimal(done.pruned) << L" commands pruned\n";
  return kDone;
}

}  // namespace cli
