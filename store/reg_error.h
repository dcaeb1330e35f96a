#pragma once
// The store's refusals, kept as what happened: a message template, the name it is about,
// the registry's status and, for a .reg file, the line and how far the import got. The
// store spells no message in any code page; each front end puts it in its own text.
#include <windows.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace store {

// How a refused import or removal ended, as the message's last words say it.
enum class Outcome {
  Unsaid,
  NothingWritten,  // refused by the checks, before the first write
  NothingChanged,  // refused later, and everything put back
  PartlyApplied,   // refused later, and some keys could not be put back
};

struct Fault {
  Fault() = default;
  Fault(const char* t, std::wstring_view n, LONG s = ERROR_SUCCESS, std::size_t l = 0, Outcome o = Outcome::Unsaid)
      : templ(t), name(n), status(s), line(l), outcome(o) {}

  const char* templ = "";       // ASCII, with at most one %s, where name goes
  std::wstring name;            // a value's, a key's or a path's
  LONG status = ERROR_SUCCESS;  // none where the registry said nothing (a value of the wrong type)
  std::string reason;           // after ": ", in the .reg format's own words (UTF-8, as regfile gives them)
  std::size_t line = 0;         // the file's line it concerns; 0 for none
  Outcome outcome = Outcome::Unsaid;
  std::vector<std::wstring> leftChanged;  // PartlyApplied: the keys left changed, in full
  std::shared_ptr<const Fault> putBackRefused;  // PartlyApplied: why putting back the first of them failed
  // A late refusal's putting back: keys and values ("KEY" "name") another writer changed
  // after this import wrote them, left as that writer left them.
  std::vector<std::wstring> changedSince;
};

// "line N: " (where there is a line), the template with the name, ": reason", then the
// outcome ("; nothing was written", "; nothing was changed", "; putting back failed too, these
// keys are left changed: 'A', 'B'", with why putting back failed). No status: the front end
// adds the system's words for it (but for putting back's, given here).
std::wstring FaultText(const Fault& fault);

}  // namespace store

// A refusal of the registry, raised. telmora-cli shows Text(); what() is the same text in
// the ANSI code page, as Windows gives narrow error texts (and as the window, an ANSI
// program, shows it in its error box).
class ERegistryException : public std::exception {
public:
  explicit ERegistryException(store::Fault fault) : fault_(std::move(fault)) {}
  ERegistryException(const char* templ, std::wstring_view name, LONG status = ERROR_SUCCESS)
      : fault_(templ, name, status) {}

  const store::Fault& Fault() const { return fault_; }
  LONG Status() const { return fault_.status; }
  std::wstring Text() const { return store::FaultText(fault_); }
  // Says how an import ended, unless the fault says so already.
  void EndWith(store::Outcome outcome);
  const char* what() const noexcept override;

private:
  store::Fault fault_;
  mutable std::string ansi_;  // what(), made when first asked
};
