// Type-ahead in the command list, driven by an injected clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "vcl/autocomplete.h"

namespace {

const std::vector<std::string> kItems = {"notepad.EXE", "Note.exe", "paint.exe", "PBrush.exe"};

// What the list does with a prefix: picks the first item beginning with it, any case.
int FirstWithPrefix(const std::string& prefix) {
  for (std::size_t i = 0; i < kItems.size(); ++i) {
    const std::string& item = kItems[i];
    if (item.size() >= prefix.size() &&
        std::equal(prefix.begin(), prefix.end(), item.begin(), [](char a, char b) {
          return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
        }))
      return int(i);
  }
  return -1;
}

struct Step {
  char key;  // '\b' is Backspace
  std::uint32_t at;
  const char* prefix;  // afterwards
  int picked;          // item picked afterwards
};

}  // namespace

TEST(AutoComplete, LettersAddUpBackspaceTakesAwayAndAPauseStartsAfresh) {
  const Step kSteps[] = {
      {'n', 1000, "n", 0},
      {'O', 1100, "nO", 0},       // any case
      {'t', 1200, "nOt", 0},
      {'e', 1300, "nOte", 0},
      {'.', 1400, "nOte.", 1},    // only Note.exe goes on with a dot
      {'p', 1899, "nOte.", 1},    // 499 ms later: "nOte.p" picks nothing, so the p is dropped
      {'p', 2399, "p", 2},        // 500 ms after the previous key: a new prefix
      {'b', 2500, "pb", 3},
      {'\b', 2600, "p", 3},       // Backspace shortens; the pick stays
      {'z', 2700, "p", 3},        // nothing begins with "pz": the letter is dropped
      {'a', 2800, "pa", 2},
      {'n', 3300, "n", 0},
      {'\b', 3400, "", 0},
      {'\b', 3500, "", 0},        // nothing left to take away
      {'N', 3600, "N", 0},
      {'\b', 4100, "", 0},        // a late Backspace starts afresh, then has nothing to drop
      {'p', 4200, "p", 2},
  };
  vcl::TAutoCompletePrefix prefix;
  int picked = -1;
  std::vector<std::string> asked;
  for (const Step& s : kSteps) {
    SCOPED_TRACE(std::string("key '") + s.key + "' at " + std::to_string(s.at));
    if (s.key == '\b') {
      prefix.Backspace(s.at);
    } else {
      prefix.Letter(std::string(1, s.key), s.at, [&](const std::string& p) {
        asked.push_back(p);
        int i = FirstWithPrefix(p);
        if (i < 0) return false;
        picked = i;
        return true;
      });
    }
    EXPECT_EQ(prefix.Prefix(), s.prefix);
    EXPECT_EQ(picked, s.picked);
  }
  // The list is asked about the whole prefix each time, never about a letter alone.
  EXPECT_EQ(asked[3], "nOte");
  EXPECT_EQ(asked[5], "nOte.p");
}

TEST(AutoComplete, ThePauseIsMeasuredAcrossTheTickCountWrapping) {
  vcl::TAutoCompletePrefix prefix;
  auto any = [](const std::string&) { return true; };
  prefix.Letter("a", 0xFFFFFF00u, any);
  prefix.Letter("b", 0x00000010u, any);  // 272 ms later, after the counter wrapped
  EXPECT_EQ(prefix.Prefix(), "ab");
  prefix.Letter("c", 0x00000010u + 500, any);
  EXPECT_EQ(prefix.Prefix(), "c");
}

// Typed bytes as an ANSI window gets them: in a double-byte code page a character's two
// bytes reach the list as one letter, and Backspace takes both away.
TEST(AutoComplete, TypedBytesMakeWholeCharactersOfTheirCodePage) {
  struct Case {
    const char* what;
    unsigned codePage;
    std::string typed;  // '\b' is Backspace
    std::vector<std::string> asked;
    std::string prefix;
  };
  const Case cases[] = {
      {"one Big5 character", 950, "\xA4\x40", {"\xA4\x40"}, "\xA4\x40"},
      {"the same bytes in 1252 are two letters", 1252, "\xA4\x40", {"\xA4", "\xA4\x40"}, "\xA4\x40"},
      {"one GBK character, then a letter", 936, "\xD6\xD0" "a", {"\xD6\xD0", "\xD6\xD0" "a"}, "\xD6\xD0" "a"},
      {"a lead byte forgotten by Backspace", 950, "\xA4\b" "a", {"a"}, "a"},
      {"Backspace takes a whole character whose trail byte is a backslash", 950, "\xA4\x40\xA5\x5C\b",
       {"\xA4\x40", "\xA4\x40\xA5\x5C"}, "\xA4\x40"},
      {"in 1252 it takes one byte", 1252, "\xA5\x5C\b", {"\xA5", "\xA5\x5C"}, "\xA5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vcl::TTypeAhead typeAhead(c.codePage);
    std::vector<std::string> asked;
    std::uint32_t now = 1000;
    for (char ch : c.typed) {
      if (ch == '\b') {
        typeAhead.Backspace(++now);
      } else {
        typeAhead.Byte((unsigned char)ch, ++now, [&](const std::string& p) {
          asked.push_back(p);
          return true;
        });
      }
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(typeAhead.Prefix().Prefix(), c.prefix);
  }
}
