#include "template.h"

namespace launcher {

void Text::Put(wchar_t c) {
  if (len + 1 >= cap) {
    over = true;
    return;
  }
  data[len++] = c;
  data[len] = 0;
}

void Text::Put(const wchar_t* s, unsigned n) {
  for (unsigned i = 0; i < n; ++i) Put(s[i]);
}

void Text::Put(const wchar_t* s) { Put(s, Length(s)); }

unsigned Length(const wchar_t* s) {
  unsigned n = 0;
  while (s[n]) ++n;
  return n;
}

static wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c + (L'a' - L'A')) : c; }

bool SameAscii(const wchar_t* a, unsigned an, const wchar_t* b, unsigned bn) {
  if (an != bn) return false;
  for (unsigned i = 0; i < an; ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

static bool Blank(wchar_t c) { return c == L' ' || c == L'\t'; }

const wchar_t* CommandTail(const wchar_t* s) {
  if (*s == L'"') {
    ++s;
    while (*s && *s++ != L'"') {
    }
  } else {
    while (*s && !Blank(*s)) ++s;
  }
  while (Blank(*s)) ++s;
  return s;
}

bool SplitWords(const wchar_t* s, Text& text, Words& words) {
  words = Words{};
  while (Blank(*s)) ++s;
  while (*s) {
    // One word: backslashes count only before a quote; "" inside quotes is a quote.
    if (words.count < Words::kKept) words.at[words.count] = text.len;
    const bool kept = words.count < Words::kKept;
    unsigned quotes = 0, slashes = 0;
    for (; *s && !(Blank(*s) && quotes == 0); ++s) {
      if (*s == L'\\') {
        ++slashes;
        continue;
      }
      if (*s == L'"') {
        for (unsigned i = 0; kept && i < slashes / 2; ++i) text.Put(L'\\');
        if (slashes % 2) {
          if (kept) text.Put(L'"');
        } else {
          ++quotes;
          // A run of quotes: the third of each three, counting the opening one, is a quote.
          while (s[1] == L'"') {
            ++s;
            if (++quotes == 3) {
              if (kept) text.Put(L'"');
              quotes = 0;
            }
          }
          if (quotes == 2) quotes = 0;
        }
        slashes = 0;
        continue;
      }
      for (unsigned i = 0; kept && i < slashes; ++i) text.Put(L'\\');
      slashes = 0;
      if (kept) text.Put(*s);
    }
    for (unsigned i = 0; kept && i < slashes; ++i) text.Put(L'\\');
    if (kept) text.Put(L'\0');
    ++words.count;
    while (Blank(*s)) ++s;
  }
  return !text.over;
}

static bool Letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
static bool Digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool IsUrl(const wchar_t* s) {
  if (!Letter(s[0])) return false;
  unsigned n = 1;
  while (Letter(s[n]) || Digit(s[n]) || s[n] == L'+' || s[n] == L'-' || s[n] == L'.') ++n;
  return n >= 2 && s[n] == L':';
}

bool IsFullyQualified(const wchar_t* p) {
  if (*p == L'"') ++p;
  const auto slash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  return (Letter(p[0]) && p[1] == L':' && slash(p[2])) || (slash(p[0]) && slash(p[1]));
}

namespace {

// The target's file name, as the file system trims it, and without the quotes the shell drops.
struct FileName {
  const wchar_t* at;
  unsigned len;

  explicit FileName(const wchar_t* target) {
    unsigned n = Length(target);
    while (n > 0 && (target[n - 1] == L' ' || target[n - 1] == L'.' || target[n - 1] == L'"')) --n;
    unsigned name = n;
    while (name > 0 && target[name - 1] != L'\\' && target[name - 1] != L'/' && target[name - 1] != L':') --name;
    at = target + name;
    len = n - name;
    if (len > 0 && at[0] == L'"') ++at, --len;  // "cmd" as well as "C:\...\cmd.exe"
  }
  bool EndsWith(const wchar_t* ext) const {
    const unsigned e = Length(ext);
    return len > e && SameAscii(at + len - e, e, ext, e);
  }
  bool Is(const wchar_t* name) const { return SameAscii(at, len, name, Length(name)); }
};

}  // namespace

bool IsCommandInterpreter(const wchar_t* target) {
  const FileName file(target);
  return file.EndsWith(L".bat") || file.EndsWith(L".cmd") || file.Is(L"cmd") || file.Is(L"cmd.exe");
}

bool IsShortcut(const wchar_t* target) {
  const FileName file(target);
  return file.EndsWith(L".lnk") || file.EndsWith(L".pif");  // a .pif is the shell's shortcut to a DOS program
}

// Typed text as a URL carries it: UTF-8, every byte but the unreserved ones as %XX.
static void PutEncoded(const wchar_t* s, unsigned n, Text& out) {
  static const wchar_t hex[] = L"0123456789ABCDEF";
  for (unsigned i = 0; i < n; ++i) {
    unsigned c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unsigned(s[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // half a pair stands for nothing
    }
    // Tested on the code point, not its low 16 bits: U+20041 is no "A".
    if (c < 0x80 && (Letter(wchar_t(c)) || Digit(wchar_t(c)) || c == L'-' || c == L'.' || c == L'_' || c == L'~')) {
      out.Put(wchar_t(c));
      continue;
    }
    unsigned char bytes[4];
    unsigned count;
    if (c < 0x80) {
      bytes[0] = static_cast<unsigned char>(c);
      count = 1;
    } else if (c < 0x800) {
      bytes[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
      bytes[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      count = 2;
    } else if (c < 0x10000) {
      bytes[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
      bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      count = 3;
    } else {
      bytes[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
      bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      bytes[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      count = 4;
    }
    for (unsigned b = 0; b < count; ++b) {
      out.Put(L'%');
      out.Put(hex[bytes[b] >> 4]);
      out.Put(hex[bytes[b] & 0xF]);
    }
  }
}

// Parameters as the target's parser (CommandLineToArgvW's rules, as SplitWords follows them)
// will read them, tracked while they are written: whether it is inside quotes, the quotes of
// the run just written, and the backslashes before the next character. The template's own
// text is written as it is; a word is written so that the parser reads it back whole in
// whatever state the template left, and leaves that state as a plain word would.
// Whether a typed word would be written with quotes of its own (an empty word, a blank or a quote).
static bool NeedsQuotes(const wchar_t* w) {
  if (!*w) return true;
  for (; *w; ++w)
    if (Blank(*w) || *w == L'"') return true;
  return false;
}

class Params {
public:
  explicit Params(Text& out) : out_(out) {}

  // The template's (or %*'s) own character.
  void Raw(wchar_t c) {
    if (c == L'"') {
      // The word's backslashes before it are the word's own, not an escape.
      Slashes(literal_);
      if ((slashes_ - literal_) % 2 == 0) {
        if (!run_) extra_ = literal_, halved_ = (slashes_ - literal_) / 2;
        ++run_;
      } else {
        Settle();  // \" is a quote character; the run starts after it
      }
      slashes_ = literal_ = 0;
      out_.Put(c);
      return;
    }
    Settle();
    if (c == L'\\') ++slashes_;
    else slashes_ = literal_ = 0;
    out_.Put(c);
  }

  // A typed word, read back whole; nextIsQuote when the template goes on with a quote.
  // Returns whether that quote was taken into the word's own quotes (the caller skips it).
  bool Word(const wchar_t* w, bool nextIsQuote) {
    const unsigned n = Length(w);
    const bool plain = !NeedsQuotes(w);
    // Backslashes written before the word are plain characters to it.
    literal_ = slashes_;
    if (Inside() || plain) {
      for (unsigned i = 0; i < n; ++i) Literal(w[i]);
      return false;
    }
    Open();
    for (unsigned i = 0; i < n; ++i) Literal(w[i]);
    // Closed by the template's own quote when one follows: ours and its would make a run.
    if (nextIsQuote) {
      Settle();
      return true;
    }
    Quote();
    return false;
  }

private:
  bool Inside() const { return (state_ + run_) % 3 == 1; }
  // A run of quotes ends: the parser counts it from the state before it.
  void Settle() {
    if (run_) state_ = Inside() ? 1 : 0, run_ = 0;
  }
  void Slashes(unsigned n) {
    for (; n; --n) out_.Put(L'\\');
  }
  // Into quotes from outside: a run just written is joined so that the parser reads the
  // same quote characters, then is inside; else backslashes before it are doubled.
  void Open() {
    if (run_ && (state_ + run_) % 3 == 2) {
      // Its last quote closed; without it the run leaves the parser inside. A lone quote
      // takes the doubling before it along, and the backslashes are plain characters again.
      unsigned cut = 1;
      if (run_ == 1) cut += extra_ + halved_, slashes_ = literal_ = extra_ + halved_;
      --run_;
      out_.len -= cut;
      out_.data[out_.len] = 0;
      return;
    }
    Quote();
  }
  // A quote of our own, the backslashes before it doubled.
  void Quote() {
    if (!run_) extra_ = slashes_, halved_ = 0;
    Slashes(slashes_);
    slashes_ = literal_ = 0;
    ++run_;
    out_.Put(L'"');
  }
  // One of the word's characters, read back as itself where the parser stands.
  void Literal(wchar_t c) {
    Settle();
    if (c == L'\\') {
      ++slashes_, ++literal_;
      out_.Put(c);
      return;
    }
    if (c == L'"') Slashes(slashes_ + 1);  // each backslash doubled, and one for the quote
    slashes_ = literal_ = 0;
    out_.Put(c);
  }

  Text& out_;
  unsigned state_ = 0;    // 1 inside quotes, before the run
  unsigned run_ = 0;      // quotes just written, not yet counted
  unsigned slashes_ = 0;  // backslashes just written
  unsigned literal_ = 0;  // of those, the word's own (doubled before a quote)
  unsigned extra_ = 0;    // backslashes added before the run's first quote, to double some
  unsigned halved_ = 0;   // and the template's own there that the parser halves
};

bool Expand(const wchar_t* t, const Typed& typed, bool url, Text& out) {
  bool used = false;
  Params params(out);
  for (unsigned i = 0; t[i]; ++i) {
    const wchar_t c = t[i];
    if (c == L'%' && t[i + 1] == L'%') {
      if (url) out.Put(L'%');
      else params.Raw(L'%');
      ++i;
    } else if (c == L'%' && t[i + 1] == L'*') {
      used = true;
      if (url) PutEncoded(typed.tail, typed.tailLen, out);
      else
        for (unsigned k = 0; k < typed.tailLen; ++k) params.Raw(typed.tail[k]);
      ++i;
    } else if (c == L'%' && t[i + 1] >= L'1' && t[i + 1] <= L'9') {
      used = true;
      const unsigned n = unsigned(t[i + 1] - L'1');
      // A word not typed is nothing at all; one typed empty ("") stays an empty word.
      if (n < typed.words->count) {
        const wchar_t* w = typed.text->data + typed.words->at[n];
        if (url) PutEncoded(w, Length(w), out);
        else if (params.Word(w, t[i + 2] == L'"')) ++i;  // that quote is the word's now
      }
      ++i;
    } else if (url) {
      out.Put(c);
    } else {
      params.Raw(c);
    }
  }
  return used;
}

// The length of the run of quotes that starts at s.
static unsigned QuoteRun(const wchar_t* s) {
  unsigned n = 0;
  while (s[n] == L'"') ++n;
  return n;
}

bool ReadAlike(const wchar_t* t, const Typed& typed) {
  bool quotedWord = false, differ = false;
  bool api = false, crt = false;  // inside quotes, by each rule set
  unsigned slashes = 0, before = 0;  // the run of quotes just before
  bool tailQuoted = false;  // %* put in, with quotes of its own that shift the states
  for (unsigned k = 0; k < typed.tailLen; ++k) tailQuoted = tailQuoted || typed.tail[k] == L'"';
  for (unsigned i = 0; t[i]; ++i) {
    if (t[i] == L'%' && (t[i + 1] == L'%' || t[i + 1] == L'*')) {
      differ = differ || (t[i + 1] == L'*' && tailQuoted);
      ++i, slashes = before = 0;
      continue;
    }
    if (t[i] == L'%' && t[i + 1] >= L'1' && t[i + 1] <= L'9') {
      const unsigned n = unsigned(t[i + 1] - L'1');
      if (n < typed.words->count && NeedsQuotes(typed.text->data + typed.words->at[n])) {
        quotedWord = true;
        // Its own quotes would join a long run of the template's, which the two read apart.
        differ = differ || before >= 3 || QuoteRun(t + i + 2) >= 3;
      }
      ++i, slashes = before = 0;
      continue;
    }
    before = 0;
    if (t[i] == L'\\') {
      ++slashes;
      continue;
    }
    if (t[i] == L'"' && slashes % 2 == 0) {
      unsigned run = 1;
      while (t[i + 1] == L'"') ++run, ++i;
      // CommandLineToArgvW counts the run from the opening quote; each third is a quote.
      unsigned q = api ? 1 : 0;
      q = (q + run) % 3;
      api = q == 1;
      // The run time: inside, "" is a quote; anything else opens or closes.
      for (unsigned k = run; k > 0;) {
        if (crt && k >= 2) k -= 2;
        else crt = !crt, --k;
      }
      differ = differ || api != crt;
      before = run;
      slashes = 0;
      continue;
    }
    slashes = 0;
  }
  return !(differ && quotedWord);
}

void Parameters(const wchar_t* tmpl, const Typed& typed, Text& out) {
  if (Expand(tmpl, typed, false, out) || typed.tailLen == 0) return;
  if (out.len) out.Put(L' ');
  out.Put(typed.tail, typed.tailLen);
}

}  // namespace launcher
