#pragma once
// What the launcher does with the words typed after a command: the command line's tail, the
// words by the Windows rules, and the template with its placeholders. Plain code over
// wchar_t with no run time and no Windows headers, so that a test links it as it is.

namespace launcher {

// Text of a fixed capacity that remembers whether anything did not fit; always ends in NUL.
struct Text {
  wchar_t* data;
  unsigned cap;  // in characters, the NUL included
  unsigned len = 0;
  bool over = false;

  Text(wchar_t* buffer, unsigned capacity) : data(buffer), cap(capacity) { data[0] = 0; }
  // Goes on after the first used characters already in the buffer.
  Text(wchar_t* buffer, unsigned capacity, unsigned used) : data(buffer), cap(capacity), len(used) {}
  void Put(wchar_t c);
  void Put(const wchar_t* s, unsigned n);
  void Put(const wchar_t* s);  // up to its NUL
};

unsigned Length(const wchar_t* s);

// Whether two strings are equal, ASCII letters compared case-blind.
bool SameAscii(const wchar_t* a, unsigned an, const wchar_t* b, unsigned bn);

// The command line after the program's name and the blanks that follow it. The name ends as
// CommandLineToArgvW ends it: at the next quote when it starts with one, else at a blank.
const wchar_t* CommandTail(const wchar_t* cmdline);

// The words of a tail by CommandLineToArgvW's rules for every word after the program's name.
// The first nine are kept (NUL-terminated, in words.data); count says how many there were.
struct Words {
  static constexpr unsigned kKept = 9;
  unsigned count = 0;
  unsigned at[kKept] = {};  // where each kept word starts in the text
};
bool SplitWords(const wchar_t* tail, Text& text, Words& words);

// A target is a URL when it starts with a scheme of two or more characters (a letter, then
// letters, digits, '+', '-' or '.') and a colon, so "C:\x" is a path.
bool IsUrl(const wchar_t* s);

// Whether a path is fully qualified: "X:\..." (or "X:/..."), or "\\..." (UNC, \\?\ and
// \\.\ alike), after an opening quote; "C:x", "\x" and "x" depend on the current folder.
bool IsFullyQualified(const wchar_t* path);

// Whether the target is run by the command interpreter (a batch file, or cmd itself), which
// would read typed words as its own syntax.
bool IsCommandInterpreter(const wchar_t* target);
// Whether the target is a shell shortcut (.lnk): the shell hands typed words on to whatever it
// leads to, a batch file included.
bool IsShortcut(const wchar_t* target);

struct Typed {
  const wchar_t* tail;  // everything typed, as received
  unsigned tailLen;
  const Text* text;     // the words, as SplitWords left them
  const Words* words;
};

// Expands a template: %* the tail, %1..%9 the words, %% a percent sign; any other percent
// stays as it is. In a URL the typed text is percent-encoded as UTF-8. Elsewhere a word is
// quoted so that the target's parser reads it back as that one word. Returns whether the
// template holds %* or %N.
bool Expand(const wchar_t* tmpl, const Typed& typed, bool url, Text& out);

// Whether the words the template's placeholders get are read back alike by both rule sets
// programs parse with: CommandLineToArgvW's (which the quoting follows) and the C run time's
// since 2008 (msvcrt, ucrt), which differ only on runs of quotes: inside quotes "" is a quote
// and stays inside for the run time. False when the template's own quotes leave the two in
// different states somewhere and a placeholder gets a word that needs quotes (a blank, a
// quote, or none at all): there a word read as one by one program is two to the other.
bool ReadAlike(const wchar_t* tmpl, const Typed& typed);

// The parameters for a target that is not a URL: the template expanded, or, without a
// placeholder, the template and the typed text after a space.
void Parameters(const wchar_t* tmpl, const Typed& typed, Text& out);

}  // namespace launcher
