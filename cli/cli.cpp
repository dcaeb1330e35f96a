/*
 * Parses the command line and runs a verb. Run handles --help and --version, finds the verb in
 * kVerbs, and Parse checks each option against that verb's bits, filling an Invocation with flags,
 * values, positional arguments and scopes before the verb's run function is called. A
 * std::bad_alloc thrown by a verb is reported with how far writing had got, as recorded in
 * ctx.stage. Refused, Warn and UsageError format every message on standard error and return the
 * exit statuses, and LockScopes takes each scope's writer lock, waiting for up to --wait seconds.
 */
#include "cli/cli.h"

#include "cli/commands.h"
#include "cli/dsc.h"
#include "cli/transfer.h"
#include "store/reg_error.h"
#include "text/case_blind.h"
#include "text/decimal.h"
#include "win/system_text.h"

#include <new>

// The two levels let TELMORA_VERSION expand to its narrow string literal before L is pasted onto
// it.
#define TELMORA_WIDE_(x) L##x
#define TELMORA_WIDE(x) TELMORA_WIDE_(x)

namespace cli {

namespace {

// One entry per verb, in the order the usage lists them.
const Verb kVerbs[] = {
    {L"list", L"[--machine | --user | --all] [--json]", 0, 0, kScope | kAll | kJson, List, kReadsOnly},
    {L"show", L"NAME [--machine | --user] [--json]", 1, 1, kScope | kJson, Show, kReadsOnly},
    {L"define", L"NAME TARGET [--args TEMPLATE] [--dir DIR | --no-dir] [--machine | --user] [--wait SECONDS]",
     2, 2, kScope | kDir | kArgs | kWait, Define},
    {L"remove", L"NAME [--machine | --user] [--backup UNDO.reg] [--wait SECONDS]", 1, 1, kScope | kBackup | kWait,
     Remove},
    {L"check", L"[--machine | --user | --all] [--json] [--fix [--dry-run] [--backup UNDO.reg] [--wait SECONDS]]", 0,
     0, kScope | kAll | kJson | kFix | kDryRun | kBackup | kWait, Check},
    {L"export", L"FILE [--machine | --user | --all]", 1, 1, kScope | kAll, Export, kReadsOnly},
    {L"import", L"FILE [--prune] [--backup UNDO.reg] [--dry-run] [--quiet] [--wait SECONDS]", 1, 1,
     kPrune | kBackup | kDryRun | kQuiet | kWait, Import, kFileScopes},
    {L"diff", L"FILE [--prune] [--json]", 1, 1, kPrune | kJson, Diff, kFileScopes | kReadsOnly},
    {L"dsc", L"get | set | test | export   (JSON on standard input)", 1, 1, 0, Dsc},
};

constexpr wchar_t kProgram[] = L"telmora-cli";

// Only --help is compared case-blind; -h, -? and /? must match exactly.
bool IsHelp(std::wstring_view a) { return text::SameCaseBlind(a, L"--help") || a == L"-h" || a == L"-?" || a == L"/?"; }

const Verb* FindVerb(std::wstring_view name) {
  for (const Verb& v : kVerbs)
    if (text::SameCaseBlind(name, v.name)) return &v;
  return nullptr;
}

std::wstring Quoted(std::wstring_view s) { return L"'" + std::wstring(s) + L"'"; }

// Every option: the verb table's bit that admits it, and where it goes.
enum class Takes { Flag, Value, Scope };
// kOptions holds one entry per option, and Parse dispatches on takes.
struct OptionEntry {
  const wchar_t* name;
  Option bit;
  Takes takes;
  // Pointers to members let a single loop set any flag or value slot of an Invocation.
  bool Invocation::*flag = nullptr;                          // Flag: set
  std::optional<std::wstring> Invocation::*slot = nullptr;   // Value: the value
  const wchar_t* what = nullptr;                             // Value: "--dir needs <what>"
  store::Scope scope = store::Scope::Machine;                // Scope: --all takes both
};
// Positional aggregate initialisation: the order of the arguments follows the order of the fields.
constexpr OptionEntry Flag(const wchar_t* name, Option bit, bool Invocation::*flag) {
  return {name, bit, Takes::Flag, flag};
}
constexpr OptionEntry Value(const wchar_t* name, Option bit, std::optional<std::wstring> Invocation::*slot,
                            const wchar_t* what) {
  return {name, bit, Takes::Value, nullptr, slot, what};
}
constexpr OptionEntry ScopeOption(const wchar_t* name, Option bit, store::Scope scope) {
  return {name, bit, Takes::Scope, nullptr, nullptr, nullptr, scope};
}
// --no-dir shares kDir with --dir, so every verb that admits one admits the other.
const OptionEntry kOptions[] = {
    ScopeOption(L"--machine", kScope, store::Scope::Machine),
    ScopeOption(L"--user", kScope, store::Scope::User),
    ScopeOption(L"--all", kAll, store::Scope::Machine),
    Flag(L"--json", kJson, &Invocation::json),
    Value(L"--dir", kDir, &Invocation::dir, L"a folder"),
    Flag(L"--no-dir", kDir, &Invocation::noDir),
    Value(L"--backup", kBackup, &Invocation::backup, L"a file"),
    Value(L"--args", kArgs, &Invocation::arguments, L"a template"),
    Value(L"--wait", kWait, &Invocation::wait, L"a number of seconds, 0 to 86400"),
    Flag(L"--fix", kFix, &Invocation::fix),
    Flag(L"--prune", kPrune, &Invocation::prune),
    Flag(L"--dry-run", kDryRun, &Invocation::dryRun),
    Flag(L"--quiet", kQuiet, &Invocation::quiet),
};

// The option an argument names, case-blind: a value option also as "--dir=...".
const OptionEntry* FindOption(std::wstring_view a) {
  // "--dir=C:\x" finds --dir, but "--dirs" finds nothing, since only a value option may be
  // followed by '='.
  for (const OptionEntry& o : kOptions) {
    const std::size_t n = std::wstring_view(o.name).size();
    if (a.size() >= n && text::SameCaseBlind(a.substr(0, n), o.name) &&
        (a.size() == n || (o.takes == Takes::Value && a[n] == L'=')))
      return &o;
  }
  return nullptr;
}

// A lone "-" is an argument, such as FILE - for standard input.
bool LooksLikeOption(std::wstring_view a) { return a.size() >= 2 && a[0] == L'-'; }

// Checks the arguments after the verb against its entry; a usage error returns its status.
std::optional<int> Parse(int argc, wchar_t** argv, Invocation& inv, Context& ctx) {
  const Verb& verb = *inv.verb;
  const std::wstring prefix = std::wstring(verb.name) + L": ";
  std::optional<store::Scope> scope;
  bool all = false, optionsEnd = false;
  for (int i = 2; i < argc; ++i) {
    const std::wstring_view a = argv[i];
    // After "--", or for anything that does not look like an option, the word is a positional
    // argument.
    if (optionsEnd || !LooksLikeOption(a)) {
      inv.args.emplace_back(a);
      continue;
    }
    if (a == L"--") {
      optionsEnd = true;
      continue;
    }
    if (IsHelp(a)) {
      WriteUsage(ctx.out);
      return kDone;
    }
    const OptionEntry* o = FindOption(a);
    if (!o) return UsageError(ctx, prefix + L"unknown option " + Quoted(a));
    if (!(verb.options & o->bit)) return UsageError(ctx, prefix + L"takes no " + o->name);
    switch (o->takes) {
      case Takes::Flag: inv.*(o->flag) = true; break;
      case Takes::Scope: {
        const bool isAll = o->bit == kAll;
        // Repeating the same scope, as in "--user --user" or "--all --all", is allowed; any mix of
        // them is refused.
        if ((isAll && scope) || (!isAll && ((scope && *scope != o->scope) || all)))
          return UsageError(ctx, prefix + L"--machine, --user and --all exclude each other");
        if (isAll) all = true;
        else scope = o->scope;
        break;
      }
      case Takes::Value: {
        std::optional<std::wstring>& slot = inv.*(o->slot);
        if (slot) return UsageError(ctx, prefix + o->name + L" given twice");
        const std::size_t n = std::wstring_view(o->name).size();
        // The value follows as --opt=VALUE or as the next argument, which must not be an
        // option: "--backup --dry-run" would otherwise name a file "--dry-run" and drop the
        // option. A value that begins with - goes as --opt=VALUE.
        if (a.size() > n) slot = std::wstring(a.substr(n + 1));
        else if (i + 1 < argc && !LooksLikeOption(argv[i + 1])) slot = std::wstring(argv[++i]);
        if (!slot) return UsageError(ctx, prefix + o->name + L" needs " + o->what);
        // An empty Path value puts nothing in front of PATH: --no-dir says that plainly.
        if (slot->empty())
          return UsageError(ctx, prefix + o->name + L" needs " + o->what +
                                     (o->slot == &Invocation::dir ? L" (--no-dir removes the Path value)" : L""));
        break;
      }
    }
    // Checked after each option, so the first of the two conflicting options has already been
    // accepted.
    if (inv.dir && inv.noDir) return UsageError(ctx, prefix + L"--dir and --no-dir exclude each other");
  }
  if (inv.wait) {
    unsigned long n = 0;
    // At most five characters, so n cannot overflow: "90" gives 90000 ms, "86401" is refused, and
    // "123456" fails on its length.
    bool digits = inv.wait->size() <= 5;
    for (const wchar_t c : *inv.wait) digits = digits && c >= L'0' && c <= L'9', n = n * 10 + (c - L'0');
    if (!digits || n > 86400) return UsageError(ctx, prefix + L"--wait needs a number of seconds, 0 to 86400");
    inv.waitMs = n * 1000;
  }
  // check changes nothing but with --fix.
  if ((verb.options & kFix) && !inv.fix && (inv.dryRun || inv.backup))
    return UsageError(ctx, prefix + (inv.dryRun ? L"--dry-run" : L"--backup") + L" goes with --fix");
  const int n = int(inv.args.size());
  if (n < verb.minArgs) return UsageError(ctx, prefix + L"missing arguments");
  // The first extra argument is quoted: for show, "show a b" names 'b'.
  if (n > verb.maxArgs) return UsageError(ctx, prefix + L"too many arguments, from " + Quoted(inv.args[verb.maxArgs]));
  inv.all = all;
  // --all gives both scopes, machine first; no scope option gives the machine alone.
  if (all) inv.scopes = {store::Scope::Machine, store::Scope::User};
  else inv.scopes = {scope.value_or(store::Scope::Machine)};
  return std::nullopt;
}

}  // namespace

const wchar_t* ScopeText(store::Scope s) { return store::ScopeName(s); }

void WriteUsage(OutStream& to) {
  to << L"telmora-cli: the commands of the Run dialog (App Paths), for the machine or one user\n\n"
        L"Usage:\n";
  for (const Verb& v : kVerbs) {
    std::wstring line = L"  telmora-cli ";
    line += v.name;
    // The verb is padded to column 21 with at least one space: "  telmora-cli list" (18
    // characters) gets three spaces, and define or export (20) get one.
    line.resize(line.size() < 21 ? 21 : line.size() + 1, L' ');
    to << line << v.synopsis << L'\n';
  }
  to << L"  telmora-cli --help | --version\n\n"
        L"Options:\n"
        L"  --machine   HKEY_LOCAL_MACHINE, for every user (the default)\n"
        L"  --user      HKEY_CURRENT_USER, for the current user alone\n"
        L"  --all       machine, then user; a first column names the scope\n"
        L"  --json      a JSON array of {scope, name, path, dir, target, arguments}, in UTF-8\n"
        L"  --dir DIR   the command's Path value: folders put in front of PATH when it starts\n"
        L"  --args T    define: the arguments' template (%* all typed words, %1..%9 one each,\n"
        L"              %% a percent sign); the command goes through the launcher\n"
        L"  --no-dir    removes the command's Path value\n"
        L"  --wait SECONDS  how long a writer waits while another changes the same scope's\n"
        L"                  commands (60 unless given); then it gives up with status 3,\n"
        L"                  writing nothing\n"
        L"  --fix       check: removes the commands whose program is gone (missing, folder),\n"
        L"              all or none, and lists them; --dry-run lists them and removes nothing\n"
        L"              (status 1 when the list is not empty)\n"
        L"  --          what follows is a NAME, PATH or FILE, even when it begins with -\n"
        L"An option's value never begins with -, but as --dir=VALUE, --backup=VALUE or --args=VALUE.\n\n"
        L"NAME gets .EXE appended unless its fourth character from the end is a dot; show and\n"
        L"remove take the name as listed or as given to define. Names compare case-blind.\n"
        L"Output: one command a line, tab-separated: name, path, Path value, target, template\n"
        L"(the last two for alias commands only).\n"
        L"define: a TARGET that is a program (.exe .com .bat .cmd .scr .pif) without --args is\n"
        L"the command's path. Any other (a folder, a document, a URL, or --args) makes an alias\n"
        L"command: a copy of telmora-run.exe named after the command, in\n"
        L"%ProgramData%\\Telmora\\commands (machine) or %LOCALAPPDATA%\\Telmora\\commands (user),\n"
        L"is its path, and TelmoraTarget and TelmoraArguments say what it starts.\n"
        L"check: one finding a line, its kind first: missing, folder, empty, not-text,\n"
        L"path-missing, relative, not-a-path, unreadable; with --all also shadowed (defined in\n"
        L"both scopes with different targets). JSON objects get a \"problem\". Alias commands:\n"
        L"launcher-missing (the copy is gone or not the launcher), launcher-stale (it differs from\n"
        L"the telmora-run.exe beside telmora-cli), target-missing (a file or folder target that\n"
        L"does not exist). --fix also makes missing and stale copies again, removes commands\n"
        L"whose target is gone, and deletes copies no command uses.\n\n"
        L"export writes regedit's format (UTF-16LE, CRLF) with every value of App Paths, or\n"
        L"UTF-8 to standard output for FILE -. import reads such a file (or regedit's own,\n"
        L"UTF-16LE or UTF-8; - for standard input), checks all of it, then writes it, all\n"
        L"or nothing: a late refusal puts back what it changed. --prune also removes the\n"
        L"commands of each scope the file names that the file does not name; --backup\n"
        L"writes an undo file before the first write (never over FILE itself, and none with\n"
        L"--dry-run); --dry-run is diff. diff shows what import would change, one change a\n"
        L"line, and writes nothing (status 1: it differs).\n\n"
        L"dsc is the DSC resource Telmora/Command (telmora.dsc.resource.json): one JSON object\n"
        L"{name, scope, path, dir, target, arguments, _exist} on standard input, the state as\n"
        L"one JSON line on standard output (test and set: then the names that differ or changed);\n"
        L"a fault is one line {\"error\":...} on standard error.\n\n"
        L"Exit status: 0 done; 1 check found something, or no such command; 2 usage error;\n"
        L"3 the registry or the file refused.\n";
}

int UsageError(Context& ctx, std::wstring_view message) {
  // Every usage error ends with a pointer to --help and returns the usage status.
  ctx.err << kProgram << L": " << message << L"\n" << L"Run '" << kProgram << L" --help' for the usage.\n";
  return kUsage;
}

namespace {
// "telmora-cli: VERB 'NAME' (SCOPE): "; no scope where the message is about both.
void Lead(Context& ctx, const Invocation& inv, std::wstring_view name, std::optional<store::Scope> scope) {
  // Produces, for example, "telmora-cli: show 'go.exe' (machine): ", with the scope left out when
  // none is given.
  ctx.err << kProgram << L": " << inv.verb->name;
  if (!name.empty()) ctx.err << L' ' << Quoted(name);
  if (scope) ctx.err << L" (" << ScopeText(*scope) << L')';
  ctx.err << L": ";
}

std::optional<store::Scope> OneScope(const Invocation& inv) {
  // No scope is shown under --all, or when the scopes were cleared on purpose, as import does.
  if (inv.scopes.empty() || inv.all) return std::nullopt;
  return inv.scopes.front();
}
}  // namespace

int Refused(Context& ctx, const Invocation& inv, std::wstring_view name, std::wstring_view message,
            unsigned long status) {
  Lead(ctx, inv, name, OneScope(inv));
  ctx.err << message;
  // Status ERROR_SUCCESS (zero) adds no system text.
  if (status != ERROR_SUCCESS) ctx.err << L": " << win::SystemText(status);
  ctx.err << L'\n';
  return kRefused;
}

int Refused(Context& ctx, const Invocation& inv, std::wstring_view name, const ERegistryException& e) {
  // The exception's own text and status are reported through the other overload.
  return Refused(ctx, inv, name, e.Text(), static_cast<unsigned long>(e.Status()));
}

std::optional<int> LockScopes(const Invocation& inv, Context& ctx, std::wstring_view name,
                              const std::vector<store::Scope>& scopes, ScopeLocks& locks) {
  for (const store::Scope s : scopes) {
    // Each lock taken goes into locks.held, so one taken before a later refusal stays there with
    // the caller.
    store::ScopeLock& lock = locks.held.emplace_back(s, DWORD(inv.waitMs));
    // An abandoned lock only warns, and the loop goes on to the next scope.
    if (lock.state() == store::ScopeLock::State::Abandoned) {
      Warn(ctx, inv, s, name,
           L"the last writer of these commands ended without letting go of their lock; what it wrote may be "
           L"incomplete (telmora-cli check, diff or its undo file shows it)");
    } else if (lock.state() == store::ScopeLock::State::TimedOut) {
      Lead(ctx, inv, name, s);
      // The seconds are waitMs divided by 1000, as Parse derived them.
      ctx.err << L"another writer (telmora-cli or the window) is still changing these commands after "
              << text::Decimal(inv.waitMs / 1000)
              << L" s of waiting; nothing was written (--wait SECONDS waits longer)\n";
      return kRefused;
    } else if (!lock.Held()) {
      Lead(ctx, inv, name, s);
      ctx.err << L"cannot take the lock of these commands (" << store::ScopeLockName(s) << L"): "
              << win::SystemText(lock.status()) << L"; nothing was written\n";
      return kRefused;
    }
  }
  return std::nullopt;
}

void Warn(Context& ctx, const Invocation& inv, store::Scope scope, std::wstring_view name,
          std::wstring_view message) {
  Lead(ctx, inv, name, scope);
  ctx.err << message << L'\n';
}

namespace {
// The verb, its FILE or NAME, and what it wrote before memory ran out.
int OutOfMemory(Context& ctx, const Invocation& inv) {
  // import and diff take their scopes from the file, so no scope is named for them.
  const bool fileScopes = inv.verb->traits & kFileScopes;
  Lead(ctx, inv, inv.args.empty() ? std::wstring_view() : std::wstring_view(inv.args[0]),
       fileScopes ? std::nullopt : OneScope(inv));
  ctx.err << L"out of memory; ";
  // The stage is set by the verbs as they start writing, so the message can say how much may be on
  // disk.
  switch (ctx.stage) {
    case Stage::NothingWritten: ctx.err << L"nothing was written"; break;
    case Stage::Writing:
      ctx.err << L"some of its changes may have been written";
      // The undo file is named only when --backup was given.
      if (inv.backup) ctx.err << L"; the undo file '" << *inv.backup << L"' puts them back";
      break;
    case Stage::Written: ctx.err << L"its changes were written"; break;
  }
  ctx.err << L'\n';
  return kRefused;
}
}  // namespace

int Run(int argc, wchar_t** argv, Context& ctx) {
  // A verb is required; the program name alone is a usage error.
  if (argc < 2) return UsageError(ctx, L"no verb given");
  const std::wstring_view first = argv[1];
  if (IsHelp(first)) {
    WriteUsage(ctx.out);
    return kDone;
  }
  if (text::SameCaseBlind(first, L"--version")) {
    // "--version" must stand alone; the first word after it is quoted.
    if (argc > 2) return UsageError(ctx, L"--version takes nothing after it, from " + Quoted(argv[2]));
    ctx.out << kProgram << L' ' << TELMORA_WIDE(TELMORA_VERSION) << L'\n';
    return kDone;
  }
  Invocation inv;
  inv.verb = FindVerb(first);
  // A leading option, as in "--user list", sends the search on through the later words, so the
  // message can show the right order.
  if (!inv.verb && first.size() > 1 && first[0] == L'-') {
    // "--user list": say where the verb goes rather than that "--user" is no verb.
    for (int i = 2; i < argc; ++i)
      if (const Verb* later = FindVerb(argv[i]))
        return UsageError(ctx, L"the verb comes first, then the options: " + std::wstring(kProgram) + L" " +
                                   later->name + L" " + std::wstring(first) + L" ...");
    return UsageError(ctx, L"the verb comes first, then the options; " + Quoted(first) + L" is no verb");
  }
  if (!inv.verb) return UsageError(ctx, L"unknown verb " + Quoted(first));
  // Parse returns a status for a usage error, or for --help, which writes the usage and ends with
  // success.
  if (const auto status = Parse(argc, argv, inv, ctx)) return *status;
  try {
    return inv.verb->run(inv, ctx);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(ctx, inv);
  }
}

}  // namespace cli
