#include "store/reg_error.h"

#include "text/codepage.h"
#include "text/utf8.h"

namespace store {

namespace {

// The templates are ASCII; a reason from regfile is UTF-8.
std::wstring Words(std::string_view s) { return text::WideFromUtf8Shown(s); }

// Digits by hand: std::to_wstring would link the wide printf into both programs.
void AppendNumber(std::wstring& out, std::size_t n) {
  wchar_t digits[24], *p = digits + 24;
  do *--p = wchar_t(L'0' + n % 10); while (n /= 10);
  out.append(p, digits + 24);
}

}  // namespace

std::wstring FaultText(const Fault& f) {
  std::wstring text;
  if (f.line) {
    text += L"line ";
    AppendNumber(text, f.line);
    text += L": ";
  }
  const std::string_view templ(f.templ);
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
        if (why->status != ERROR_SUCCESS) text.append(L": ").append(StatusText(static_cast<unsigned long>(why->status)));
        text += L')';
      }
      text += L", these keys are left changed: ";
      for (std::size_t i = 0; i < f.leftChanged.size(); ++i) text.append(i ? L", '" : L"'").append(f.leftChanged[i]) += L'\'';
      break;
  }
  if (!f.changedSince.empty()) {
    text += L"; changed by another writer since, and left as it left them: ";
    for (std::size_t i = 0; i < f.changedSince.size(); ++i) text.append(i ? L", " : L"").append(f.changedSince[i]);
  }
  return text;
}

std::wstring StatusText(unsigned long status) {
  wchar_t* words = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                     FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                 nullptr, status, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  std::wstring reason;
  if (n && words) reason.assign(words, n);
  if (words) LocalFree(words);
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
    reason.pop_back();
  if (reason.empty()) {
    reason = L"system error ";
    AppendNumber(reason, status);
  }
  return reason;
}

}  // namespace store

void ERegistryException::EndWith(store::Outcome outcome) {
  if (fault_.outcome != store::Outcome::Unsaid) return;
  fault_.outcome = outcome;
  ansi_.clear();
}

const char* ERegistryException::what() const noexcept {
  try {
    if (ansi_.empty()) ansi_ = codepage::Narrow(Text(), CP_ACP);
    return ansi_.c_str();
  } catch (...) {
    return fault_.templ;  // no memory left to spell it
  }
}
