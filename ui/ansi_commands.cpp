#include "ui/ansi_commands.h"

#include "store/app_paths.h"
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

void DefineCommand(std::string_view commandName, std::string_view path, HKEY root) {
  store::DefineCommand(Widen(commandName), Widen(path), root);
}

bool RemoveCommand(std::string_view keyName, HKEY root) {
  return store::RemoveCommand(Widen(keyName), root);
}

}  // namespace ansi
