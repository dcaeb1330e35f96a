#pragma once
// telmora-cli: the verb table, one parsed command line, and the helpers every verb
// reports through. A verb is one entry of the table (cli.cpp) and one function.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"
#include "store/app_paths.h"
#include "store/scope_lock.h"

class ERegistryException;

namespace cli {

// Exit statuses, the same for every verb.
enum Exit : int {
  kDone = 0,
  kFound = 1,     // check found commands, or show/remove found no such command
  kUsage = 2,     // with the usage on standard error
  kRefused = 3,   // the registry (or a file) refused
};

// The options a verb accepts.
enum Option : unsigned {
  kScope = 1,  // --machine, --user
  kAll = 2,    // --all
  kJson = 4,   // --json
  kDir = 8,      // --dir DIR, --no-dir
  kPrune = 16,   // --prune
  kBackup = 32,  // --backup UNDO.reg
  kDryRun = 64,  // --dry-run
  kQuiet = 128,  // --quiet
  kFix = 256,    // --fix
  kArgs = 512,   // --args TEMPLATE
  kWait = 1024,  // --wait SECONDS: how long a writer waits for the scope's lock
};

// How far a verb got with its writes, for a message that cuts it short (out of memory).
enum class Stage { NothingWritten, Writing, Written };

struct Context {
  OutStream out{STD_OUTPUT_HANDLE};
  OutStream err{STD_ERROR_HANDLE};
  Stage stage = Stage::NothingWritten;
};

struct Verb;

// One command line, checked against its verb's entry.
struct Invocation {
  const Verb* verb = nullptr;
  std::vector<std::wstring> args;        // the positional arguments, in order
  std::vector<store::Scope> scopes;      // machine unless given; --all: machine, then user
  bool all = false;
  bool json = false;
  std::optional<std::wstring> dir;
  bool noDir = false;                   // --no-dir: the Path value goes
  bool prune = false, dryRun = false, quiet = false;
  bool fix = false;                     // check --fix
  std::optional<std::wstring> backup;  // the undo file to write before the first write
  std::optional<std::wstring> arguments;  // define --args: the launcher's template
  std::optional<std::wstring> wait;    // --wait SECONDS as given
  unsigned long waitMs = 60000;         // --wait: for another writer of the scope to finish
};

// What else differs per verb.
enum Trait : unsigned {
  kFileScopes = 1,  // its FILE names the scopes: messages name none but a refused key's
  kReadsOnly = 2,   // never writes to the registry, so no rights are checked before it
};

struct Verb {
  const wchar_t* name;
  const wchar_t* synopsis;  // arguments and options, as the usage shows them
  int minArgs, maxArgs;     // positional arguments
  unsigned options;
  int (*run)(const Invocation&, Context&);
  unsigned traits = 0;
};

// Runs one command line (argv[0] is the program) and returns the exit status.
int Run(int argc, wchar_t** argv, Context& ctx);

// The reporting helpers. Each writes one message to standard error, prefixed with
// "telmora-cli: ", and returns the exit status to end with.
// The fault, then a line pointing to --help (the usage itself would bury the fault).
int UsageError(Context& ctx, std::wstring_view message);
// "telmora-cli: VERB NAME: <the store's message>: <the system's reason>"; the reason is left
// out where the registry gave no status.
int Refused(Context& ctx, const Invocation& inv, std::wstring_view name, const ERegistryException& e);
int Refused(Context& ctx, const Invocation& inv, std::wstring_view name, std::wstring_view message,
            unsigned long status);
// "telmora-cli: VERB 'NAME' (SCOPE): <message>", the scope named even under --all.
void Warn(Context& ctx, const Invocation& inv, store::Scope scope, std::wstring_view name,
          std::wstring_view message);
// Takes the lock of each scope (machine first) for the rest of the verb. A wait that runs
// out says so and returns kRefused; the caller then writes nothing. name as in Refused.
struct ScopeLocks {
  std::vector<store::ScopeLock> held;
};
std::optional<int> LockScopes(const Invocation& inv, Context& ctx, std::wstring_view name,
                              const std::vector<store::Scope>& scopes, ScopeLocks& locks);
// "machine" or "user", as listings and messages name the scope.
const wchar_t* ScopeText(store::Scope scope);
// The usage text, as --help shows it.
void WriteUsage(OutStream& to);

}  // namespace cli
