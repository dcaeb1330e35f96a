#include "ui/ansi_commands.h"

#include "store/app_paths.h"
#include "store/registry.h"

namespace ansi {

std::wstring Widen(std::string_view text) {
  std::wstring out;
  if (text.empty()) return out;
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  out.resize(std::size_t(n));
  MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view text) {
  std::string out;
  if (text.empty()) return out;
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  out.resize(std::size_t(n));
  WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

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

void DefineCommand(std::string_view commandName, std::string_view path, HKEY root) {
  store::DefineCommand(Widen(commandName), Widen(path), root);
}

bool RemoveCommand(std::string_view keyName, HKEY root) {
  try {
    return store::RemoveCommand(Widen(keyName), root);
  } catch (const ERegistryException& e) {
    // The store writes the name into its message as UTF-8; the error box shows ANSI.
    const std::string_view utf8 = e.what();
    std::wstring wide;
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    wide.resize(std::size_t(n > 0 ? n : 0));
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
    throw ERegistryException(Narrow(wide), e.Status());
  }
}

}  // namespace ansi
