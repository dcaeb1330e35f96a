#include "ui/ansi_commands.h"

#include "store/commands.h"
#include "store/alias_commands.h"
#include "store/registry.h"
#include "text/codepage.h"

namespace ansi {

namespace {

std::wstring Widen(std::string_view text) { return codepage::Widen(text, CP_ACP); }
std::string Narrow(std::wstring_view text) { return codepage::Narrow(text, CP_ACP); }

}  // namespace

// A round trip catches both the default character and a best fit ("\u0141" as "L").
bool NarrowExactly(std::wstring_view text, std::string& out) {
  out = Narrow(text);
  return Widen(out) == text;
}

void ListCommands(vcl::TStrings& list, HKEY root) {
  struct Sink final : store::NameSink {
    explicit Sink(vcl::TStrings& l) : list(l) {}
    void Reserve(std::size_t n) override { list.Reserve(n); }
    void Add(std::wstring_view name) override { list.Add(Narrow(name)); }
    vcl::TStrings& list;
  } sink(list);
  vcl::TStringsUpdate update(list);
  list.Clear();
  store::ListCommands(sink, root);
}

std::string ReadCommandPath(std::string_view keyName, HKEY root) {
  return Narrow(store::ReadCommandPath(Widen(keyName), root));
}

const char* CommandNameFault(std::string_view commandName) {
  return store::CommandNameFault(Widen(commandName));
}

namespace {
// An alias command's copy (alias_commands.h), where the key is one; empty otherwise.
std::wstring AliasCopyOf(const std::wstring& keyName, HKEY root) {
  const auto scope = store::ScopeOfRoot(root);
  if (!scope || !store::IsAliasCommand(keyName, root)) return {};
  return store::CopyPath(*scope, keyName);
}
}  // namespace

void DefineCommand(std::string_view commandName, std::string_view path, HKEY root) {
  const std::wstring wide = Widen(path), key = store::KeyNameFor(Widen(commandName));
  const std::wstring copy = AliasCopyOf(key, root);
  {
    // The window's registry object, as its description has it: created, opened with full
    // access (the keys on the way made), the default value written, freed.
    TRegistry reg;
    reg.SetRootKey(root);
    reg.OpenKey(store::ItemPath(key), true);
    reg.WriteString(L"", wide);
  }
  // OK on an alias command writes its copy's path again; any other path makes it plain.
  if (copy.empty() || store::NamesCopy(copy, wide)) return;
  store::DeleteAliasValues(key, root);
  store::DeleteCopyInPlace(copy);  // one that runs stays; telmora-cli check --fix deletes it later
}

store::Removal RemoveCommand(std::string_view keyName, HKEY root, std::string* copyLeft) {
  const std::wstring key = Widen(keyName);
  const std::wstring copy = AliasCopyOf(key, root);
  const store::Removal removal = store::RemoveCommand(key, root);
  if (removal && !copy.empty() && store::DeleteCopyInPlace(copy) != ERROR_SUCCESS && copyLeft) *copyLeft = Narrow(copy);
  return removal;
}

}  // namespace ansi
