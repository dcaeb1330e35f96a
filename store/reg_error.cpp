/*
 * Spells a Fault out as the message shown to the user, and gives ERregistryException its
 * narrow-text what(). FaultText joins an optional line number, the template with the name put in,
 * the reason, and a clause for the outcome. It also lists the keys left changed or changed by
 * another writer, spelling a refused put-back fault through itself. what() builds its text once
 * and caches it, and EndWith clears that cache when it sets the outcome.
 */
#include "store/reg_error.h"

#include "text/codepage.h"
#include "text/decimal.h"
#include "text/utf8.h"
#include "win/system_text.h"

namespace store {

namespace {

// The templates are ASCII; a reason from regfile is UTF-8.
std::wstring Words(std::string_view s) { return text::WideFromUtf8Shown(s); }

}  // namespace

std::wstring FaultText(const Fault& f) {
  std::wstring text;
  if (f.line) {
    text += L"line ";
    text::AppendDecimal(text, f.line);
    text += L": ";
  }
  const std::string_view templ(f.templ);
  // Only the first "%s" takes the name. "Failed to get data for '%s'" with name Foo gives "Failed
  // to get data for 'Foo'", and a template without "%s" is shown whole.
  const std::size_t at = templ.find("%s");
  if (at == std::string_view::npos) {
    text += Words(templ);
  } else {
    text.append(Words(templ.substr(0, at))).append(f.name).append(Words(templ.substr(at + 2)));
  }
  if (!f.reason.empty()) text.append(L": ").append(Words(f.reason));
  switch (f.outcome) {
    case Outcome::Unsaid: break;
    case Outcome::NothingWritten: text += L"; nothing was written"; break;
    case Outcome::NothingChanged: text += L"; nothing was changed"; break;
    case Outcome::PartlyApplied:
      text += L"; putting back failed too";
      if (const Fault* why = f.putBackRefused.get()) {
        text.append(L" (").append(FaultText(*why));
        if (why->status != ERROR_SUCCESS) text.append(L": ").append(win::SystemText(static_cast<unsigned long>(why->status)));
        text += L')';
      }
      text += L", these keys are left changed: ";
      // Keys are quoted and joined, so {A, B} reads "'A', 'B'".
      for (std::size_t i = 0; i < f.leftChanged.size(); ++i) text.append(i ? L", '" : L"'").append(f.leftChanged[i]) += L'\'';
      break;
  }
  if (!f.changedSince.empty()) {
    text += L"; changed by another writer since, and left as it left them: ";
    for (std::size_t i = 0; i < f.changedSince.size(); ++i) text.append(i ? L", " : L"").append(f.changedSince[i]);
  }
  return text;
}

}  // namespace store

void ERegistryException::EndWith(store::Outcome outcome) {
  // The first outcome set stays, and later calls change nothing. Clearing ansi_ makes what()
  // rebuild the text with the new clause.
  if (fault_.outcome != store::Outcome::Unsaid) return;
  fault_.outcome = outcome;
  ansi_.clear();
}

const char* ERegistryException::what() const noexcept {
  try {
    // If building the text throws, the bare template is returned instead.
    if (ansi_.empty()) ansi_ = codepage::Narrow(Text(), CP_ACP);
    return ansi_.c_str();
  } catch (...) {
    return fault_.templ;  // no memory left to spell it
  }
}
