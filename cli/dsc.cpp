// The DSC command resource's operations. The engine runs them with the desired state on
// standard input and reads standard output line by line, so nothing but the result ever
// goes there: faults are JSON lines on standard error, which the engine shows as its own.
#include "cli/dsc.h"

#include "cli/commands.h"
#include "cli/findings.h"
#include "cli/json.h"
#include "cli/json_read.h"
#include "store/command_values.h"
#include "store/launcher_copies.h"
#include "store/scope_lock.h"
#include "text/utf8.h"
#include "text/case_blind.h"
#include "win/system_text.h"

#include <optional>
#include <string>
#include <vector>

namespace cli {

namespace {

using store::CommandValues;
using store::Scope;

enum class Op { Get, Set, Test, Export };

// A text property as the input gives it: absent, null, or a string.
struct Text {
  enum State { Absent, Null, Given } state = Absent;
  std::wstring value;
  bool given() const { return state == Given; }
};

struct Desired {
  std::optional<std::wstring> name;
  Scope scope = Scope::Machine;
  Text path, dir, target, arguments;
  bool exist = true;
};

struct Fault {
  int status;
  std::wstring message;
};

std::wstring Quoted(std::wstring_view s) { return L"'" + std::wstring(s) + L"'"; }

using store::IsUrl;

// Files compare as Windows opens them, case-blind; URLs exactly.
bool SameTarget(std::wstring_view a, std::wstring_view b) {
  return IsUrl(a) || IsUrl(b) ? a == b : text::SameCaseBlind(a, b);
}

// A stored value against a declared one; a null declares that there is none.
bool Matches(const std::optional<std::wstring>& stored, const Text& declared, bool caseBlind) {
  if (declared.state == Text::Null) return !stored;
  return stored && (caseBlind ? text::SameCaseBlind(*stored, declared.value) : *stored == declared.value);
}

const wchar_t* FormText(Finding f) {
  switch (f) {
    case Finding::Empty: return L"is empty";
    case Finding::NotAPath: return L"names no file (a device, or text after its closing quote)";
    default: return L"is not a full path (C:\\... or \\\\server\\...): what it names would depend on the caller's folder";
  }
}

// --- The input ---------------------------------------------------------------------------

std::optional<Fault> Bad(std::wstring message) { return Fault{kUsage, std::move(message)}; }

std::optional<Fault> ReadText(const std::wstring& key, const json::Value& v, Text& out) {
  if (v.kind == json::Value::Null) {
    out.state = Text::Null;
  } else if (v.kind == json::Value::String) {
    out.state = Text::Given;
    out.value = v.text;
  } else {
    return Bad(Quoted(key) + L": a string or null is expected, not " + json::KindName(v.kind));
  }
  return std::nullopt;
}

// Checks the object against the instance schema's properties and the rules the schema
// cannot say; what each operation needs of it beyond that is checked where it is used.
std::optional<Fault> ReadDesired(const json::Value& v, Op op, Desired& d) {
  if (v.kind != json::Value::Object)
    return Bad(std::wstring(L"the input is ") + json::KindName(v.kind) + L", not a JSON object");
  for (const auto& [key, value] : v.members) {
    std::optional<Fault> bad;
    if (key == L"name") {
      if (value.kind != json::Value::String)
        return Bad(L"'name': a string is expected, not " + std::wstring(json::KindName(value.kind)));
      d.name = value.text;
    } else if (key == L"scope") {
      if (value.kind != json::Value::String)
        return Bad(L"'scope': \"machine\" or \"user\" is expected, not " + std::wstring(json::KindName(value.kind)));
      if (value.text == L"machine") d.scope = Scope::Machine;
      else if (value.text == L"user") d.scope = Scope::User;
      else return Bad(L"'scope': " + Quoted(value.text) + L" is neither \"machine\" nor \"user\"");
    } else if (key == L"path") {
      bad = ReadText(key, value, d.path);
    } else if (key == L"dir") {
      bad = ReadText(key, value, d.dir);
    } else if (key == L"target") {
      bad = ReadText(key, value, d.target);
    } else if (key == L"arguments") {
      bad = ReadText(key, value, d.arguments);
    } else if (key == L"_exist") {
      if (value.kind != json::Value::Bool)
        return Bad(L"'_exist': true or false is expected, not " + std::wstring(json::KindName(value.kind)));
      d.exist = value.boolean;
    } else if (key == L"_inDesiredState") {
      // What test reported; given back, it declares nothing.
      if (value.kind != json::Value::Bool && value.kind != json::Value::Null)
        return Bad(L"'_inDesiredState': a boolean or null is expected, not " + std::wstring(json::KindName(value.kind)));
    } else {
      return Bad(Quoted(key) + L": no such property (name, scope, path, dir, target, arguments, _exist)");
    }
    if (bad) return bad;
  }
  if (op == Op::Export) {
    for (const auto& m : v.members)
      if (m.first != L"scope") return Bad(Quoted(m.first) + L": export takes only scope");
    return std::nullopt;
  }
  if (!d.name) return Bad(L"'name': missing; get, set and test need the command's name");
  if (d.name->empty()) return Bad(L"'name': empty");
  if (KeysFor(*d.name).empty())
    return Bad(L"'name': " + Quoted(*d.name) + L" can be no command's name: " +
               text::WideFromUtf8Shown(store::KeyNameFault(*d.name)));
  // get is given the whole desired state before a set, and reads only name and scope of it.
  if (op == Op::Get) return std::nullopt;
  if (d.path.given() && d.target.given())
    return Bad(L"'path' and 'target' exclude each other: a command starts a program (path) or goes through the "
               L"launcher (target)");
  if (d.path.given()) {
    if (const auto f = FormFault(d.path.value)) return Bad(L"'path': " + Quoted(d.path.value) + L" " + FormText(*f));
  }
  if (d.target.given() && !IsUrl(d.target.value)) {
    if (const auto f = FormFault(d.target.value))
      return Bad(L"'target': " + Quoted(d.target.value) + L" " + FormText(*f));
  }
  if (d.arguments.given() && d.path.given())
    return Bad(L"'arguments': only alias commands (with target) take arguments, not a command with path");
  if (d.dir.given() && d.dir.value.empty()) return Bad(L"'dir': empty; null removes the Path value");
  return std::nullopt;
}

// The whole of standard input; an empty one when there is none.
std::optional<Fault> ReadInput(std::string& bytes) {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return std::nullopt;
  char buffer[1 << 16];
  // One byte past the reader's limit is enough for it to refuse.
  while (bytes.size() <= json::kMaxBytes) {
    DWORD got = 0;
    if (!ReadFile(in, buffer, sizeof buffer, &got, nullptr)) {
      const DWORD e = GetLastError();
      if (e == ERROR_BROKEN_PIPE) break;  // the writer closed it: the end
      return Fault{kRefused, L"standard input could not be read: " + win::SystemText(e)};
    }
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return std::nullopt;
}

// --- The state ---------------------------------------------------------------------------

void AppendText(std::wstring& line, const wchar_t* key, const std::optional<std::wstring>& value) {
  line += L",\"";
  line += key;
  line += L"\":";
  if (value) AppendJsonString(line, *value);
  else line += L"null";
}

// One instance as the schema has it: an alias command without path (its launcher copy
// follows from its name), a plain one with target and arguments null.
std::wstring StateLine(Scope scope, std::wstring_view givenName, const CommandValues* c,
                       std::optional<bool> inDesiredState = std::nullopt) {
  std::wstring line = L"{\"name\":";
  AppendJsonString(line, c ? std::wstring_view(c->keyName) : givenName);
  line += L",\"scope\":\"";
  line += ScopeText(scope);
  line += L'"';
  if (!c) {
    line += L",\"_exist\":false";
  } else {
    if (!c->target) AppendText(line, L"path", c->path);
    AppendText(line, L"dir", c->dir);
    AppendText(line, L"target", c->target);
    AppendText(line, L"arguments", c->target ? c->arguments : std::nullopt);
  }
  if (inDesiredState) line += *inDesiredState ? L",\"_inDesiredState\":true" : L",\"_inDesiredState\":false";
  line += L"}\n";
  return line;
}

std::wstring NamesLine(const std::vector<const wchar_t*>& names) {
  std::wstring line = L"[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) line += L',';
    (line += L'"') += names[i];
    line += L'"';
  }
  return line + L"]\n";
}

// The command the name means in its scope (as show finds it); none when there is none.
std::optional<CommandValues> Find(const Desired& d) {
  for (const std::wstring& key : KeysFor(*d.name))
    if (auto c = store::ReadCommandValues(key, store::RootOf(d.scope))) return c;
  return std::nullopt;
}

bool WantsAlias(const Desired& d, const CommandValues* c) {
  return d.target.given() || (!d.path.given() && c && c->target);
}

// The properties in which the command differs from the declaration, in the schema's order.
// What the input leaves out is not judged; _exist is true unless declared otherwise.
std::vector<const wchar_t*> Differences(const Desired& d, const CommandValues* c) {
  std::vector<const wchar_t*> out;
  if (!d.exist) {
    if (c) out.push_back(L"_exist");
    return out;
  }
  const bool isAlias = c && c->target, alias = WantsAlias(d, c);
  bool path = false, target = false, arguments = false;
  if (c && alias != isAlias) {
    // Plain to alias or back: the default value, the target and the template all change.
    path = target = arguments = true;
  } else if (!alias) {
    path = d.path.given() && !(c && c->path && text::SameCaseBlind(*c->path, d.path.value));
    arguments = d.arguments.given();  // a plain command has none
  } else {
    target = d.target.given() && !(c && c->target && SameTarget(*c->target, d.target.value));
    arguments = d.arguments.state != Text::Absent && !Matches(c ? c->arguments : std::nullopt, d.arguments, false);
  }
  const bool dir = d.dir.state != Text::Absent && !Matches(c ? c->dir : std::nullopt, d.dir, true);
  if (!c) out.push_back(L"_exist");
  if (path) out.push_back(L"path");
  if (dir) out.push_back(L"dir");
  if (target) out.push_back(L"target");
  if (arguments) out.push_back(L"arguments");
  return out;
}

// --- The operations ----------------------------------------------------------------------

std::optional<Fault> Get(const Desired& d, std::wstring& out) {
  const auto c = Find(d);
  out = StateLine(d.scope, *d.name, c ? &*c : nullptr);
  return std::nullopt;
}

std::optional<Fault> Test(const Desired& d, std::wstring& out) {
  const auto c = Find(d);
  const auto differences = Differences(d, c ? &*c : nullptr);
  out = StateLine(d.scope, *d.name, c ? &*c : nullptr, differences.empty()) + NamesLine(differences);
  return std::nullopt;
}

// Deletes an alias command's copy once its command is gone or plain again; one that cannot
// be deleted (it runs) is said in a warning line, and check --fix deletes it later.
void DropCopy(Scope scope, const std::wstring& keyName, std::wstring& warnings) {
  const std::wstring copy = store::CopyPath(scope, keyName);
  if (copy.empty()) return;
  if (const DWORD status = store::DeleteCopy(copy)) {
    warnings += L"{\"warn\":";
    AppendJsonString(warnings, L"telmora-cli dsc set: the copy " + Quoted(copy) + L" could not be deleted (" +
                                   win::SystemText(status) + L"); telmora-cli check --fix deletes it later");
    warnings += L"}\n";
  }
}

std::optional<Fault> Set(const Desired& d, std::wstring& out, std::wstring& warnings) {
  // The scope's lock before the first read, as define and remove take it: the state judged is
  // the state written over.
  const store::ScopeLock lock(d.scope, store::kDefaultLockWaitMs);
  switch (lock.state()) {
    case store::ScopeLock::State::Held: break;
    case store::ScopeLock::State::Abandoned:
      warnings += L"{\"warn\":";
      AppendJsonString(warnings, L"telmora-cli dsc set: the last writer of these commands ended without letting go "
                                 L"of their lock; what it wrote may be incomplete");
      warnings += L"}\n";
      break;
    case store::ScopeLock::State::TimedOut:
      return Fault{kRefused, L"another writer (telmora-cli or the window) is still changing these commands after 60 s "
                             L"of waiting; nothing was written"};
    case store::ScopeLock::State::Refused:
      return Fault{kRefused, L"cannot take the lock of these commands: " + win::SystemText(lock.status()) +
                                 L"; nothing was written"};
  }
  const HKEY root = store::RootOf(d.scope);
  auto c = Find(d);
  const auto differences = Differences(d, c ? &*c : nullptr);
  if (differences.empty()) {
    // In the desired state: nothing is written, not even the same values again.
    out = StateLine(d.scope, *d.name, c ? &*c : nullptr) + NamesLine(differences);
    return std::nullopt;
  }
  if (!d.exist) {
    try {
      store::RemoveCommand(c->keyName, root);
    } catch (ERegistryException& e) {
      e.EndWith(store::Outcome::NothingWritten);  // every key is opened for deletion first
      throw;
    }
    if (c->target) DropCopy(d.scope, c->keyName, warnings);
    out = StateLine(d.scope, *d.name, nullptr) + NamesLine(differences);
    return std::nullopt;
  }
  const bool alias = WantsAlias(d, c ? &*c : nullptr);
  if (!alias && d.arguments.given())
    return Bad(L"'arguments': only alias commands (with target) take arguments; nothing was written");
  if (!c && !d.path.given() && !d.target.given())
    return Bad(L"'path': needed to create the command (or target, for an alias command); nothing was written");
  std::wstring keyName;
  if (c) {
    keyName = c->keyName;
  } else {
    // A new command is named as define names it, under the same rules.
    if (const char* fault = store::CommandNameFault(*d.name))
      return Bad(L"'name': " + Quoted(*d.name) + L": " + text::WideFromUtf8Shown(fault));
    keyName = store::KeyNameFor(*d.name);
  }
  std::vector<store::ValueWrite> writes;
  std::wstring copy;
  bool madeCopy = false;
  store::FolderHold hold;  // the machine folder, held until the key is written
  if (alias) {
    // As define makes an alias command: the copy first, then the launcher values, and the
    // copy's path as the default value last, so that the copy never acts on half of it.
    if (const char* fault = store::CopyNameFault(keyName))
      return Bad(L"'name': " + Quoted(keyName) + L" cannot go through the launcher, as its copy " +
                 Quoted(store::CopyNameFor(keyName)) + L" cannot be a file: " + text::WideFromUtf8Shown(fault) +
                 L"; nothing was written");
    const std::wstring launcher = store::LauncherBeside();
    if (launcher.empty())
      return Fault{kRefused, L"telmora-run.exe is not in telmora-cli's folder; nothing was written"};
    std::wstring why;
    if (const DWORD status = store::PrepareFolder(d.scope, &why, &hold))
      return Fault{kRefused, why + L"; nothing was written: " + win::SystemText(status)};
    copy = store::CopyPath(d.scope, keyName);
    if (copy.empty()) return Fault{kRefused, L"the system names no folder for the copies; nothing was written"};
    if (store::JudgeCopy(copy, launcher) != store::CopyState::Current)
      if (const DWORD status = store::MakeCopy(launcher, copy, &madeCopy))
        return Fault{kRefused, L"the copy " + Quoted(copy) + L" could not be made; nothing was written: " +
                                   win::SystemText(status)};
    if (d.target.given())
      writes.push_back({store::kTargetValue, d.target.value, store::TargetValueType(d.target.value)});
    if (d.arguments.given()) writes.push_back({store::kArgumentsValue, d.arguments.value});
    if (d.arguments.state == Text::Null) writes.push_back({store::kArgumentsValue, std::nullopt});
  } else if (d.path.given()) {
    writes.push_back({L"", d.path.value});
  }
  if (d.dir.given()) writes.push_back({store::kDirValue, d.dir.value});
  if (d.dir.state == Text::Null) writes.push_back({store::kDirValue, std::nullopt});
  const bool wasAlias = c && c->target;
  if (!alias && wasAlias) {
    writes.push_back({store::kTargetValue, std::nullopt});
    writes.push_back({store::kArgumentsValue, std::nullopt});
  }
  if (alias) writes.push_back({L"", copy});
  try {
    store::WriteCommandValues(keyName, writes, root);
  } catch (const ERegistryException&) {
    if (madeCopy) store::DeleteCopy(copy, &hold);
    throw;
  }
  if (!alias && wasAlias) DropCopy(d.scope, keyName, warnings);
  c = store::ReadCommandValues(keyName, root);
  out = StateLine(d.scope, *d.name, c ? &*c : nullptr) + NamesLine(differences);
  return std::nullopt;
}

std::optional<Fault> Export(const json::Value* input, const Desired& d, Context& ctx) {
  std::vector<Scope> scopes{Scope::Machine, Scope::User};
  if (input && input->Get(L"scope")) scopes = {d.scope};
  // A scope that cannot be listed refuses before any line is written.
  for (const Scope s : scopes) {
    const LONG status = store::ListStatus(store::RootOf(s));
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
      return Fault{kRefused, std::wstring(L"the commands (") + ScopeText(s) +
                                 L") could not be listed: " + win::SystemText(static_cast<unsigned long>(status))};
  }
  std::wstring warnings;
  for (const Scope s : scopes) {
    const LONG status = store::ForEachCommandValues(store::RootOf(s), [&](const CommandValues& c) {
      ctx.out << StateLine(s, {}, &c);
      if (c.unreadable != ERROR_SUCCESS) {
        // Listed with nothing known; the engine shows the reason as a warning.
        warnings += L"{\"warn\":";
        AppendJsonString(warnings, L"telmora-cli dsc export: the command " + Quoted(c.keyName) + L" (" +
                                       ScopeText(s) + L") could not be read: " +
                                       win::SystemText(static_cast<unsigned long>(c.unreadable)));
        warnings += L"}\n";
      }
    });
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
      return Fault{kRefused, std::wstring(L"the commands (") + ScopeText(s) +
                                 L") could not be listed: " + win::SystemText(static_cast<unsigned long>(status))};
  }
  ctx.err << warnings;
  return std::nullopt;
}

int ErrorLine(Context& ctx, const std::wstring& verb, const Fault& f) {
  std::wstring line = L"{\"error\":";
  AppendJsonString(line, L"telmora-cli dsc " + verb + L": " + f.message);
  line += L"}\n";
  ctx.err << line;
  return f.status;
}

}  // namespace

int Dsc(const Invocation& inv, Context& ctx) {
  const std::wstring& verb = inv.args[0];
  Op op;
  if (verb == L"get") op = Op::Get;
  else if (verb == L"set") op = Op::Set;
  else if (verb == L"test") op = Op::Test;
  else if (verb == L"export") op = Op::Export;
  else return ErrorLine(ctx, verb, {kUsage, L"no such operation; the operations are get, set, test and export"});

  std::string bytes;
  if (auto fault = ReadInput(bytes)) return ErrorLine(ctx, verb, *fault);
  json::Value input;
  Desired d;
  const bool none = bytes.find_first_not_of(" \t\r\n") == std::string::npos;
  if (!none || op != Op::Export) {
    // The engine closes standard input without writing anything only for an export.
    std::wstring why;
    if (none) return ErrorLine(ctx, verb, {kUsage, L"no input: one JSON object is expected on standard input"});
    if (!json::Parse(bytes, input, why)) return ErrorLine(ctx, verb, {kUsage, L"the input is not JSON: " + why});
    if (auto fault = ReadDesired(input, op, d)) return ErrorLine(ctx, verb, *fault);
  }
  std::wstring out, warnings;
  std::optional<Fault> fault;
  try {
    switch (op) {
      case Op::Get: fault = Get(d, out); break;
      case Op::Test: fault = Test(d, out); break;
      case Op::Set: fault = Set(d, out, warnings); break;
      case Op::Export: fault = Export(none ? nullptr : &input, d, ctx); break;
    }
  } catch (const ERegistryException& e) {
    std::wstring message = e.Text();
    if (e.Status() != ERROR_SUCCESS) message += L": " + win::SystemText(static_cast<unsigned long>(e.Status()));
    fault = Fault{kRefused, std::move(message)};
  }
  ctx.err << warnings;
  if (fault) return ErrorLine(ctx, verb, *fault);
  ctx.out << out;
  return kDone;
}

}  // namespace cli
