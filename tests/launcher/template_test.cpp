// The launcher's handling of typed words, in-process: the command line's tail, the words by
// the Windows rules, templates, URL encoding, and which targets are command interpreters.
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "launcher/template.h"

namespace {

using launcher::Text;

struct Split {
  std::vector<std::wstring> words;
  unsigned count = 0;
};

Split SplitOf(const std::wstring& tail) {
  static wchar_t buf[4096];
  Text text(buf, 4096);
  launcher::Words words;
  EXPECT_TRUE(launcher::SplitWords(tail.c_str(), text, words));
  Split s;
  s.count = words.count;
  for (unsigned i = 0; i < words.count && i < launcher::Words::kKept; ++i) s.words.emplace_back(buf + words.at[i]);
  return s;
}

// A template expanded for what was typed; url says how.
std::wstring Expanded(const std::wstring& tmpl, const std::wstring& tail, bool url, bool* used = nullptr) {
  static wchar_t wordBuf[4096], outBuf[4096];
  Text text(wordBuf, 4096), out(outBuf, 4096);
  launcher::Words words;
  launcher::SplitWords(tail.c_str(), text, words);
  const launcher::Typed typed{tail.c_str(), unsigned(tail.size()), &text, &words};
  if (url) {
    const bool u = launcher::Expand(tmpl.c_str(), typed, true, out);
    if (used) *used = u;
  } else {
    launcher::Parameters(tmpl.c_str(), typed, out);
  }
  EXPECT_FALSE(out.over);
  return std::wstring(outBuf, out.len);
}

// Words typed so that the parser gives exactly them back: each quoted, its quotes escaped.
std::wstring Typed(const std::vector<std::wstring>& words) {
  std::wstring typed;
  for (const auto& w : words) {
    std::wstring q = L"\"";
    unsigned slashes = 0;
    for (wchar_t c : w) {
      if (c == L'\\') {
        ++slashes;
        continue;
      }
      q.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
      slashes = 0;
      q += c;
    }
    q.append(slashes * 2, L'\\');
    typed += q + L"\" ";
  }
  return typed;
}

TEST(CommandTail, EndsTheProgramNameAsCommandLineToArgvWDoes) {
  const struct {
    const wchar_t* line;
    const wchar_t* tail;
  } cases[] = {
      {LR"("C:\Program Files\x.exe" one  two )", L"one  two "},
      {L"x.exe   a", L"a"},
      {L"x.exe\t\tb c", L"b c"},
      {LR"("a"b c)", L"b c"},  // the name ends at its closing quote
      {LR"(C:\a"b c" d)", LR"(c" d)"},  // unquoted: a quote does not keep a blank in the name
      {L"x.exe", L""},
      {L"x.exe   ", L""},
      {LR"("unterminated name)", L""},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(std::wstring(launcher::CommandTail(c.line)), c.tail) << c.line;
}

TEST(SplitWords, FollowsTheWindowsRules) {
  const struct {
    const wchar_t* tail;
    std::vector<std::wstring> words;
  } cases[] = {
      {L"a b", {L"a", L"b"}},
      {L"  a \t b  ", {L"a", L"b"}},
      {LR"("a b" c)", {L"a b", L"c"}},
      {LR"(a\"b)", {LR"(a"b)"}},
      {LR"(a\\"b c")", {LR"(a\b c)"}},
      {LR"(a\\\"b)", {LR"(a\"b)"}},
      {LR"(a\b\\c\)", {LR"(a\b\\c\)"}},  // backslashes count only before a quote
      {LR"("")", {L""}},
      {LR"(x "" y)", {L"x", L"", L"y"}},
      {LR"("a""b")", {LR"(a"b)"}},  // "" inside quotes is a quote
      {LR"("say ""hi"" now")", {LR"(say "hi)", L"now"}},  // and the quotes closed by the pair
      {LR"(a"b c"d e)", {L"ab cd", L"e"}},
      {L"x&y ^ %PATH% é 中文", {L"x&y", L"^", L"%PATH%", L"é", L"中文"}},
      {L"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitOf(c.tail).words, c.words) << c.tail;
}

// The same words as the system's own parser finds after a program's name.
TEST(SplitWords, AgreesWithCommandLineToArgvW) {
  const wchar_t* const tails[] = {
      LR"(a b)", LR"("a b" c)", LR"(a\"b c")", LR"(a\\"b)", LR"("""a""")", LR"(""""""x)", LR"("a"""b" c)",
      LR"(x""y z)", LR"("\\" q)", LR"(\\server\share\ "x\")", LR"(a"b"c"d e)", LR"(" a )", L"\t x\t",
  };
  for (const wchar_t* tail : tails) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW((L"prog.exe " + std::wstring(tail)).c_str(), &argc);
    ASSERT_NE(argv, nullptr);
    std::vector<std::wstring> system(argv + 1, argv + argc);
    LocalFree(argv);
    EXPECT_EQ(SplitOf(tail).words, system) << tail;
  }
}

TEST(SplitWords, KeepsNineAndCountsAll) {
  const Split s = SplitOf(L"1 2 3 4 5 6 7 8 9 10 11 12");
  EXPECT_EQ(s.count, 12u);
  ASSERT_EQ(s.words.size(), 9u);
  EXPECT_EQ(s.words[8], L"9");
}

TEST(Template, PlaceholdersForAProgram) {
  const struct {
    const wchar_t* tmpl;
    const wchar_t* tail;
    const wchar_t* params;
  } cases[] = {
      {L"-multiInst -nosession", L"", L"-multiInst -nosession"},
      {L"-multiInst -nosession", L"a.txt", L"-multiInst -nosession a.txt"},  // appended after a space
      {L"", L"a  \"b c\"", L"a  \"b c\""},
      {L"", L"", L""},
      {L"--all %* --end", LR"(a "b c" ^&)", LR"(--all a "b c" ^& --end)"},  // %* exactly as received
      {L"-x %2 -y %1", LR"(one "two three")", LR"(-x "two three" -y one)"},
      {L"-x %2 -y %1", L"one", L"-x  -y one"},  // a word not typed is nothing
      {L"-x %1", LR"("")", LR"(-x "")"},       // an empty word stays one
      {L"-a %1", LR"("say \"hi\"")", LR"(-a "say \"hi\"")"},
      {L"-a %1", LR"("a b\\")", LR"(-a "a b\\")"},
      {L"-a %1", LR"(a\b\)", LR"(-a a\b\)"},
      {L"-a \"%1\"", LR"("a\"b\\")", LR"(-a "a\"b\\")"},  // inside the template's quotes
      {L"-a \"%1 x\"", LR"("b\\")", LR"(-a "b\ x")"},
      {L"100%% %1%", L"a", L"100% a%"},  // %% is a percent; a lone one stays
      {L"%0 %x %", L"a", L"%0 %x % a"},  // no placeholder: the typed text is appended
      {L"%9", L"1 2 3 4 5 6 7 8 nine 10", L"nine"},
  };
  for (const auto& c : cases) EXPECT_EQ(Expanded(c.tmpl, c.tail, false), c.params) << c.tmpl << L" | " << c.tail;
}

// Whatever the words, %1..%3 reach a program that parses by the Windows rules as those words.
TEST(Template, WordsArriveWhole) {
  const std::vector<std::wstring> words = {L"plain",   L"two words", LR"(say "hi")", LR"(end\)",  LR"(a b\)",
                                           LR"(\\srv\x y\)", L"",   LR"(q"\"q)",     L"x&y^z",   L"中文 é"};
  for (const auto& a : words)
    for (const auto& b : words) {
      // The words as a console would pass them: each quoted for the parser.
      const std::wstring typed = Typed({a, b});
      ASSERT_EQ(SplitOf(typed).words, (std::vector<std::wstring>{a, b})) << typed;
      const std::wstring params = Expanded(L"-p %2 \"%1\" %1", typed, false);
      EXPECT_EQ(SplitOf(params).words, (std::vector<std::wstring>{L"-p", b, a, a})) << params;
    }
}

// Wherever the template's quotes leave a placeholder (runs of quotes, "" empty words, quotes
// right before or after it, backslashes), the target's parser reads the word back as it reads
// a plain marker in its place: quote tracking agrees with SplitWords.
// Templates with quotes wherever they can stand next to a placeholder.
const wchar_t* const kQuotedTemplates[] = {
    L"-a %1",      L"-a \"%1\"",   L"\"\" %1",        L"\"\"%1",         L"%1\"\"",       L"\"x\"\"%1\"",
    L"\"x\"\"\"%1\"", L"\"\"\"%1",      L"\"\"\"\"%1 y",    L"%1\"x\" y",      L"\"x\"%1 y",     L"\"x\"%1\"y\" z",
    L"%1%2",       L"\"%1\"\"%2\"",  L"a\\%1",         L"\"a\\%1\"",      L"%1\\\"x",      L"%1\"\"\"x\" y",
    L"\\\"\"%1\"",   L"\"a\"\" %1",     L"-x \"\" %1 \"\"", L"%1\" \"%2",      L"\"%1\"%2\"\"",   L"%1\"\"%2",
    L"%1\\\\\"%2",   L"\"%1\\\\\"%2\"",
};

TEST(Template, WordsMeanWhatAMarkerWouldMeanWhereverTheQuotesStand) {
  const auto& templates = kQuotedTemplates;
  const std::wstring words[] = {L"plain", L"two words", L"", LR"(say "hi")", LR"(end\)", LR"(a b\)", L" ", LR"(\")"};
  const auto typed = [](const std::wstring& a, const std::wstring& b) { return Typed({a, b}); };
  for (const wchar_t* tmpl : templates)
    for (const auto& a : words)
      for (const auto& b : {std::wstring(L"x y"), std::wstring(L"")}) {
        // The marker way: what the template's own words are with a plain marker per
        // placeholder, and the words put in place of the markers.
        std::wstring marked = tmpl;
        for (std::size_t at; (at = marked.find(L"%1")) != std::wstring::npos;) marked.replace(at, 2, L"\x01");
        for (std::size_t at; (at = marked.find(L"%2")) != std::wstring::npos;) marked.replace(at, 2, L"\x02");
        std::vector<std::wstring> want = SplitOf(marked).words;
        for (auto& w : want) {
          for (std::size_t at; (at = w.find(L'\x01')) != std::wstring::npos;) w.replace(at, 1, a);
          for (std::size_t at; (at = w.find(L'\x02')) != std::wstring::npos;) w.replace(at, 1, b);
        }
        const std::wstring params = Expanded(tmpl, typed(a, b), false);
        EXPECT_EQ(SplitOf(params).words, want) << tmpl << L" | [" << a << L"] [" << b << L"] -> " << params;
      }
}

// The C run time's rules (msvcrt and ucrt since 2008), which most programs parse with: the
// same as CommandLineToArgvW's but for runs of quotes (inside quotes, "" is a quote).
std::vector<std::wstring> RunTimeWords(const std::wstring& line) {
  std::vector<std::wstring> words;
  const wchar_t* p = line.c_str();
  bool inside = false;
  for (;;) {
    while (*p == L' ' || *p == L'\t') ++p;
    if (!*p) break;
    std::wstring w;
    for (;;) {
      bool copy = true;
      unsigned slashes = 0;
      while (*p == L'\\') ++p, ++slashes;
      if (*p == L'"') {
        if (slashes % 2 == 0) {
          if (inside && p[1] == L'"') ++p;
          else copy = false, inside = !inside;
        }
        slashes /= 2;
      }
      w.append(slashes, L'\\');
      if (!*p || (!inside && (*p == L' ' || *p == L'\t'))) break;
      if (copy) w += *p;
      ++p;
    }
    words.push_back(w);
  }
  return words;
}

bool ReadAlikeFor(const std::wstring& tmpl, const std::wstring& tail) {
  static wchar_t wordBuf[4096];
  Text text(wordBuf, 4096);
  launcher::Words words;
  launcher::SplitWords(tail.c_str(), text, words);
  return launcher::ReadAlike(tmpl.c_str(), {tail.c_str(), unsigned(tail.size()), &text, &words});
}

// Where the template's quotes leave both rule sets in the same state, each word reaches a
// run-time program as it reaches one that uses CommandLineToArgvW; where they do not, and a
// word needs quotes, the launcher refuses, since the word could reach it as other words.
TEST(Template, WordsReadAlikeByBothRuleSetsOrAreRefused) {
  const struct {
    const wchar_t* tmpl;
    const wchar_t* tail;
    bool alike;
  } cases[] = {
      {L"--title \"My \"\"best\"\" %1\"", L"\"x --evil\"", false},  // the run time: "My \"best\" x", "--evil"
      {L"--title \"My \"\"best\"\" %1\"", L"x", true},              // a plain word changes no state
      {L"--title \"My \"\"best\"\"\"", L"\"x y\"", true},             // no placeholder gets it
      {L"\"%1\"\"%2\"", L"\"a b\" c", false},
      {L"\"\"\"%1", L"\"a b\"", false},
      {L"\"\"\"\"\"\"%1", L"\"a b\"", false},  // read alike, until the word's quote joins the run
      {L"%1\"\"\"\"\"\"", L"\"a b\"", false},
      {L"%* \"%1\"", L"\"a b\" c", false},  // %*'s own quotes shift the states
      {L"%* %1", L"a b", true},
      {L"-a \"%1\" -b %2 \"\" %1", L"\"a b\" \"\"", true},
      {L"\"\"%1", L"\"a b\"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAlikeFor(c.tmpl, c.tail), c.alike) << c.tmpl << L" | " << c.tail;

  const std::wstring words[] = {L"plain", L"two words", L"", LR"(say "hi")", LR"(end\)", LR"(a b\)", L" ", LR"(\")"};
  unsigned refused = 0;
  for (const wchar_t* tmpl : kQuotedTemplates)
    for (const auto& a : words)
      for (const auto& b : {std::wstring(L"x y"), std::wstring(L"")}) {
        const std::wstring typed = Typed({a, b});
        if (!ReadAlikeFor(tmpl, typed)) {
          ++refused;
          continue;
        }
        std::wstring marked = tmpl;
        for (std::size_t at; (at = marked.find(L"%1")) != std::wstring::npos;) marked.replace(at, 2, L"\x01");
        for (std::size_t at; (at = marked.find(L"%2")) != std::wstring::npos;) marked.replace(at, 2, L"\x02");
        std::vector<std::wstring> want = RunTimeWords(marked);
        for (auto& w : want) {
          for (std::size_t at; (at = w.find(L'\x01')) != std::wstring::npos;) w.replace(at, 1, a);
          for (std::size_t at; (at = w.find(L'\x02')) != std::wstring::npos;) w.replace(at, 1, b);
        }
        const std::wstring params = Expanded(tmpl, typed, false);
        EXPECT_EQ(RunTimeWords(params), want) << tmpl << L" | [" << a << L"] [" << b << L"] -> " << params;
      }
  // Most of them are read alike; the rest are the templates with runs the two read apart.
  EXPECT_GT(refused, 0u);
  EXPECT_LT(refused, std::size(kQuotedTemplates) * std::size(words) * 2 / 2);
}

TEST(Template, UrlsCarryTheTypedTextEncoded) {
  const struct {
    const wchar_t* url;
    const wchar_t* tail;
    const wchar_t* result;
    bool used;
  } cases[] = {
      {L"https://www.google.com/search?q=%*", L"tea & kettle", L"https://www.google.com/search?q=tea%20%26%20kettle",
       true},
      {L"https://x/?q=%*", L"a=b&c=d #f+g", L"https://x/?q=a%3Db%26c%3Dd%20%23f%2Bg", true},
      {L"https://x/?q=%*", L"é 中文 \U0001F600", L"https://x/?q=%C3%A9%20%E4%B8%AD%E6%96%87%20%F0%9F%98%80", true},
      {L"https://x/?q=%*", L"AZaz09-._~", L"https://x/?q=AZaz09-._~", true},
      {L"https://x/?q=%*", L"\"quoted words\"", L"https://x/?q=%22quoted%20words%22", true},
      {L"https://x/%1/%2?lit=%%20", LR"(a/b "c d")", L"https://x/a%2Fb/c%20d?lit=%20", true},
      {L"https://x/home", L"typed words", L"https://x/home", false},  // opens as it is
      {L"https://x/?q=%*", L"", L"https://x/?q=", true},
      // A character beyond U+FFFF whose low 16 bits are a letter is still encoded.
      {L"https://x/?q=%*", L"\U00020041", L"https://x/?q=%F0%A0%81%81", true},
  };
  for (const auto& c : cases) {
    bool used = false;
    EXPECT_EQ(Expanded(c.url, c.tail, true, &used), c.result) << c.url << L" | " << c.tail;
    EXPECT_EQ(used, c.used) << c.url;
  }
}

TEST(Template, HalfASurrogatePairIsEncodedAsTheReplacementCharacter) {
  const std::wstring tail = {L'a', wchar_t(0xD800), L'b', wchar_t(0xDC00)};
  EXPECT_EQ(Expanded(L"u:%*", tail, true), L"u:a%EF%BF%BDb%EF%BF%BD");
}

TEST(Template, OutputThatDoesNotFitIsMarked) {
  wchar_t wordBuf[64], outBuf[8];
  Text text(wordBuf, 64), out(outBuf, 8);
  launcher::Words words;
  launcher::SplitWords(L"abcdefghij", text, words);
  const launcher::Typed typed{L"abcdefghij", 10, &text, &words};
  launcher::Parameters(L"%*", typed, out);
  EXPECT_TRUE(out.over);
  EXPECT_EQ(out.len, 7u);
  EXPECT_EQ(outBuf[7], L'\0');
}

TEST(Targets, UrlOrPath) {
  for (const wchar_t* url : {L"https://x", L"ms-settings:display", L"mailto:a@b", L"a1+.-:x", L"ab:"})
    EXPECT_TRUE(launcher::IsUrl(url)) << url;
  for (const wchar_t* path : {LR"(C:\x)", L"c:", L"1a:x", L"ab", L"", LR"(\\srv\share)", L"a b:c", L"-a:b"})
    EXPECT_FALSE(launcher::IsUrl(path)) << path;
}

TEST(Targets, FullyQualifiedOrNot) {
  for (const wchar_t* full : {LR"(C:\x\a.exe)", L"c:/x", LR"(\\srv\share\d)", LR"(\\?\C:\x)", LR"(\\.\pipe\x)",
                              LR"("C:\p q\x.exe")", L"C:\\"})
    EXPECT_TRUE(launcher::IsFullyQualified(full)) << full;
  for (const wchar_t* relative : {L"notepad.exe", L"C:x.exe", LR"(\x\a.exe)", LR"(.\a.exe)", LR"(..\a)", L"/x", L"", L"\"x\"",
                                  L"1:\\x"})
    EXPECT_FALSE(launcher::IsFullyQualified(relative)) << relative;
}

TEST(Targets, CommandInterpreters) {
  for (const wchar_t* t : {LR"(C:\x\a.BAT)", L"b.cmd", L"cmd", LR"(C:\Windows\System32\CMD.EXE)", L"a.bat. ",
                           L"C:/x/run.Cmd", LR"("C:\t\a.bat")", LR"("C:\Windows\System32\cmd.exe" )", LR"("cmd")"})
    EXPECT_TRUE(launcher::IsCommandInterpreter(t)) << t;
  for (const wchar_t* t : {LR"(C:\x\cmdx.exe)", L"a.bat.txt", LR"(C:\bat)", L"notepad.exe"})
    EXPECT_FALSE(launcher::IsCommandInterpreter(t)) << t;
}

TEST(Targets, Shortcuts) {
  for (const wchar_t* t : {LR"(C:\x\a.lnk)", LR"(C:\x\My Tool.LNK)", LR"("C:\x\a.lnk")", L"a.lnk. ", L"C:/x/a.Lnk", LR"(C:\x\dos.PIF)"})
    EXPECT_TRUE(launcher::IsShortcut(t)) << t;
  for (const wchar_t* t : {LR"(C:\x\a.lnk.exe)", LR"(C:\lnk)", L".lnk", L"a.lnkx", LR"(C:\x.lnk\a.txt)", LR"(C:\x\a.pif.exe)"})
    EXPECT_FALSE(launcher::IsShortcut(t)) << t;
}

}  // namespace
