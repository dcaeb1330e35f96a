#include "cli/findings.h"

#include <windows.h>

#include <algorithm>

#include "store/launcher_copies.h"
#include "text/case_blind.h"

namespace cli {

namespace {

bool Blank(std::wstring_view s) { return s.find_first_not_of(L" \t") == std::wstring_view::npos; }

std::wstring_view Trimmed(std::wstring_view s) {
  const std::size_t first = s.find_first_not_of(L" \t");
  if (first == std::wstring_view::npos) return {};
  return s.substr(first, s.find_last_not_of(L" \t") - first + 1);
}

// %VARIABLES% as the shell expands them; the text as it stands where that fails.
std::wstring Expanded(std::wstring_view text) {
  std::wstring path(text);
  if (path.find(L'%') == std::wstring::npos) return path;
  const DWORD n = ExpandEnvironmentStringsW(path.c_str(), nullptr, 0);
  if (n == 0) return path;
  std::wstring expanded(n, L'\0');
  const DWORD got = ExpandEnvironmentStringsW(path.c_str(), expanded.data(), n);
  if (got == 0 || got > n) return path;
  expanded.resize(got - 1);
  return expanded;
}

// "X:\..." or a UNC path ("\\server\share", "\\?\X:\"); "bin\x", "C:bin\x" and "\bin\x"
// depend on the caller's folder or drive.
bool IsFullPath(std::wstring_view p) {
  if (p.size() >= 3 && ((p[0] | 0x20) >= L'a' && (p[0] | 0x20) <= L'z') && p[1] == L':' &&
      (p[2] == L'\\' || p[2] == L'/'))
    return true;
  return p.size() > 2 && (p[0] == L'\\' || p[0] == L'/') && (p[1] == L'\\' || p[1] == L'/');
}

// A device rather than a file: "NUL", "C:\dir\con.txt", "\\.\pipe\x". Windows takes the
// reserved names in any folder and with any extension.
bool IsDevice(std::wstring_view p) {
  if (p.size() >= 4 && (p.substr(0, 4) == L"\\\\.\\" || p.substr(0, 4) == L"//./")) return true;
  std::size_t start = p.find_last_of(L"\\/");
  start = start == std::wstring_view::npos ? (p.size() >= 2 && p[1] == L':' ? 2 : 0) : start + 1;
  std::wstring_view base = p.substr(start);
  base = base.substr(0, base.find(L'.'));
  while (!base.empty() && (base.back() == L' ' || base.back() == L':')) base.remove_suffix(1);
  for (const wchar_t* name : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
    if (text::SameCaseBlind(base, name)) return true;
  if (base.size() == 4 && base[3] >= L'0' && base[3] <= L'9' &&
      (text::SameCaseBlind(base.substr(0, 3), L"COM") || text::SameCaseBlind(base.substr(0, 3), L"LPT")))
    return true;
  return false;
}

// The file's attributes as a 64-bit process sees them: a 32-bit build on 64-bit Windows
// would otherwise look in SysWOW64 for System32.
DWORD Attributes(std::wstring path) {
  // A full path over MAX_PATH is reached through the \\?\ form.
  if (path.size() >= MAX_PATH && path[1] == L':') path.insert(0, L"\\\\?\\");
#ifdef _WIN64
  return GetFileAttributesW(path.c_str());
#else
  void* old = nullptr;
  const BOOL off = Wow64DisableWow64FsRedirection(&old);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (off) Wow64RevertWow64FsRedirection(old);
  return attributes;
#endif
}

// The file a default value names, unquoted and expanded, if its form is a full path's;
// otherwise the finding.
bool JudgeForm(std::wstring_view value, Finding& finding, std::wstring& expanded) {
  std::wstring_view path = value;
  if (!path.empty() && path.front() == L'"') {
    const std::size_t close = path.find(L'"', 1);
    // The shell takes what the quotes hold as the file; anything after it is no part of it.
    if (close == std::wstring_view::npos || !Blank(path.substr(close + 1))) {
      finding = Finding::NotAPath;
      return false;
    }
    path = path.substr(1, close - 1);
  }
  expanded = Expanded(path);
  if (Blank(expanded)) {
    finding = Finding::Empty;
    return false;
  }
  if (IsDevice(expanded)) {
    finding = Finding::NotAPath;
    return false;
  }
  if (!IsFullPath(expanded)) {
    finding = Finding::Relative;
    return false;
  }
  return true;
}

// What the default value names: nothing wrong, or the finding.
bool JudgeProgram(std::wstring_view value, Finding& finding) {
  std::wstring expanded;
  if (!JudgeForm(value, finding, expanded)) return false;
  const DWORD attributes = Attributes(expanded);
  if (attributes == INVALID_FILE_ATTRIBUTES) finding = Finding::Missing;
  else if (attributes & FILE_ATTRIBUTE_DIRECTORY) finding = Finding::Folder;
  else return true;
  return false;
}

// Every folder of a ";"-separated Path value exists; empty entries put nothing in front.
bool FoldersExist(std::wstring_view dirs) {
  for (std::size_t pos = 0; pos <= dirs.size();) {
    std::size_t end = dirs.find(L';', pos);
    if (end == std::wstring_view::npos) end = dirs.size();
    std::wstring_view folder = Trimmed(dirs.substr(pos, end - pos));
    pos = end + 1;
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') folder = folder.substr(1, folder.size() - 2);
    if (folder.empty()) continue;
    const std::wstring expanded = Expanded(folder);
    if (IsDevice(expanded) || !IsFullPath(expanded)) return false;
    const DWORD attributes = Attributes(expanded);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  }
  return true;
}

}  // namespace

const wchar_t* KindText(Finding finding) {
  switch (finding) {
    case Finding::Missing: return L"missing";
    case Finding::Folder: return L"folder";
    case Finding::Empty: return L"empty";
    case Finding::NotText: return L"not-text";
    case Finding::Unreadable: return L"unreadable";
    case Finding::NotAPath: return L"not-a-path";
    case Finding::Relative: return L"relative";
    case Finding::PathMissing: return L"path-missing";
    case Finding::Shadowed: return L"shadowed";
    case Finding::LauncherMissing: return L"launcher-missing";
    case Finding::LauncherStale: return L"launcher-stale";
    case Finding::TargetMissing: return L"target-missing";
  }
  return L"?";
}

std::optional<Finding> FormFault(std::wstring_view value) {
  Finding finding;
  std::wstring expanded;
  if (JudgeForm(value, finding, expanded)) return std::nullopt;
  return finding;
}

void FindingsOf(const store::Command& c, std::vector<Finding>& out) {
  if (c.unreadable) {
    out.push_back(Finding::Unreadable);
    return;
  }
  Finding finding;
  if (!c.path) out.push_back(c.pathError ? Finding::NotText : Finding::Empty);
  else if (!JudgeProgram(*c.path, finding)) out.push_back(finding);
  if (c.dir && !FoldersExist(*c.dir)) out.push_back(Finding::PathMissing);
}

bool IsAliasCommand(store::Scope scope, const store::Command& c) {
  return c.target && c.path && store::NamesItsCopy(scope, c.name, *c.path);
}

void AliasFindingsOf(store::Scope scope, const store::Command& c, const std::wstring& launcher,
                     std::vector<Finding>& out) {
  switch (store::JudgeCopy(store::CopyPath(scope, c.name), launcher)) {
    case store::CopyState::Missing: out.push_back(Finding::LauncherMissing); break;
    case store::CopyState::Stale: out.push_back(Finding::LauncherStale); break;
    case store::CopyState::Current: break;
  }
  // A program named bare (found on PATH or in App Paths) and a URL are not judged here.
  std::wstring_view target = Trimmed(*c.target);
  if (target.size() >= 2 && target.front() == L'"' && target.back() == L'"') target = target.substr(1, target.size() - 2);
  if (Blank(target)) out.push_back(Finding::Empty);
  else if (!store::IsUrl(target)) {
    const std::wstring expanded = Expanded(target);
    if (!IsDevice(expanded) && IsFullPath(expanded) && Attributes(expanded) == INVALID_FILE_ATTRIBUTES)
      out.push_back(Finding::TargetMissing);
  }
  if (c.dir && !FoldersExist(*c.dir)) out.push_back(Finding::PathMissing);
}

namespace {
// The file a default value names, as JudgeProgram reads it: unquoted, variables expanded.
std::wstring TargetOf(std::wstring_view value) {
  if (value.size() >= 2 && value.front() == L'"') {
    const std::size_t close = value.find(L'"', 1);
    if (close != std::wstring_view::npos && Blank(value.substr(close + 1))) value = value.substr(1, close - 1);
  }
  return Expanded(Trimmed(value));
}
}  // namespace

bool SameTarget(const store::Command& a, const store::Command& b) {
  if (!a.path || !b.path) return !a.path && !b.path;
  return text::SameCaseBlind(TargetOf(*a.path), TargetOf(*b.path));
}

namespace {

// The indexes of a listing, sorted as the registry orders key names: ordinal, case-blind.
std::vector<std::size_t> ByName(const std::vector<store::Command>& commands) {
  std::vector<std::size_t> order(commands.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return text::CompareCaseBlind(commands[a].name, commands[b].name) < 0;
  });
  return order;
}

// A command in both scopes whose targets differ. Which of the two the shell takes is not
// documented, so both are marked.
void MarkShadowed(const std::vector<store::Command>& machine, const std::vector<store::Command>& user,
                  std::vector<bool>& inMachine, std::vector<bool>& inUser) {
  const auto m = ByName(machine), u = ByName(user);
  for (std::size_t i = 0, k = 0; i < m.size() && k < u.size();) {
    const store::Command &a = machine[m[i]], &b = user[u[k]];
    const int order = text::CompareCaseBlind(a.name, b.name);
    if (order == 0 && !SameTarget(a, b)) inMachine[m[i]] = inUser[u[k]] = true;
    if (order <= 0) ++i;
    if (order >= 0) ++k;
  }
}

}  // namespace

std::vector<Judged> Judge(const std::vector<store::Scope>& scopes,
                          const std::vector<std::vector<store::Command>>& read, const std::wstring& launcher) {
  std::vector<std::vector<bool>> shadowed(read.size());
  for (std::size_t i = 0; i < read.size(); ++i) shadowed[i].assign(read[i].size(), false);
  if (read.size() == 2) MarkShadowed(read[0], read[1], shadowed[0], shadowed[1]);
  std::vector<Judged> judged;
  std::vector<Finding> findings;
  for (std::size_t i = 0; i < read.size(); ++i) {
    for (std::size_t k = 0; k < read[i].size(); ++k) {
      const store::Command& c = read[i][k];
      findings.clear();
      if (IsAliasCommand(scopes[i], c)) AliasFindingsOf(scopes[i], c, launcher, findings);
      else FindingsOf(c, findings);
      if (shadowed[i][k]) findings.push_back(Finding::Shadowed);
      if (!findings.empty()) judged.push_back({i, k, findings});
    }
  }
  return judged;
}

As64BitShell::As64BitShell() {
#ifndef _WIN64
  BOOL wow64 = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) return;
  // Each variable WOW64 changes, and where the 64-bit value is kept for 32-bit processes.
  const wchar_t* const kVariables[][2] = {
      {L"ProgramFiles", L"ProgramW6432"},
      {L"CommonProgramFiles", L"CommonProgramW6432"},
      {L"PROCESSOR_ARCHITECTURE", L"PROCESSOR_ARCHITEW6432"},
  };
  for (const auto& [name, native] : kVariables) {
    wchar_t value[512], mine[512];
    const DWORD n = GetEnvironmentVariableW(native, value, 512);
    if (n == 0 || n >= 512) continue;
    const DWORD had = GetEnvironmentVariableW(name, mine, 512);
    saved_.push_back({name, had && had < 512 ? std::wstring(mine, had) : std::wstring(), had > 0 && had < 512});
    SetEnvironmentVariableW(name, value);
  }
#endif
}

As64BitShell::~As64BitShell() {
  for (const Saved& s : saved_) SetEnvironmentVariableW(s.name.c_str(), s.had ? s.value.c_str() : nullptr);
}

}  // namespace cli
