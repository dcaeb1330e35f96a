// The one UTF-8/UTF-16 codec, the surrogate tests and the hex digits. Built natively (with
// the .reg reader) and for Windows, where wchar_t is a UTF-16 unit too.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "text/hex.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace {

// One encoding check: a label printed when an expectation fails, the UTF-16 input, and the UTF-8
// bytes expected from it.
struct EncodeCase {
  const char* what;
  std::u16string in;
  std::string out;
};

TEST(Utf8, EncodesEveryLengthAndReplacesUnpairedSurrogates) {
  const EncodeCase cases[] = {
      {"empty", u"", ""},
      {"ASCII", u"a\\b", "a\\b"},
      {"two bytes", u"\u00e9\u07ff", "\xc3\xa9\xdf\xbf"},
      {"three bytes", u"\u0800\u20ac\uffff", "\xe0\xa0\x80\xe2\x82\xac\xef\xbf\xbf"},
      {"a pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
      {"the last character", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
      {"a high surrogate at the end", u"a\xd83d", "a\xef\xbf\xbd"},
      {"a low surrogate alone", u"\xde00z", "\xef\xbf\xbdz"},
      {"a high surrogate before a letter", u"\xd83dx", "\xef\xbf\xbdx"},
      {"a pair the wrong way round", u"\xde00\xd83d", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"two highs, then a low", u"\xd83d\xd83d\xde00", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
  };
  // Each case goes through both entry points, so `ToUtf8` and `AppendUtf8` must agree on every
  // replacement.
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(text::ToUtf8(c.in), c.out) << c.what;
    // Starting from "<" proves that `AppendUtf8` adds after the existing text rather than
    // replacing it.
    std::string appended = "<";
    text::AppendUtf8(appended, c.in);
    EXPECT_EQ(appended, "<" + c.out) << c.what;
  }
}

TEST(Utf8, FindsTheFirstUnpairedSurrogate) {
  const struct {
    std::u16string in;
    std::size_t at;
  } cases[] = {
      {u"", std::u16string::npos},
      {u"plain", std::u16string::npos},
      {u"\U0001F600\U0001F600", std::u16string::npos},
      {u"ab\xd83d", 2},
      {u"\xde00", 0},
      {u"\U0001F600\xde00", 2},
      {u"x\xd83d\xd83d\xde00", 1},
  };
  // The index is that of the first offending unit. In "x", high, high, low, the first high is
  // followed by another high, so it is unpaired and the result is 1. The second high pairs with
  // the low.
  for (const auto& c : cases) EXPECT_EQ(text::FindUnpaired(std::u16string_view(c.in)), c.at) << text::ToUtf8(c.in);
}

TEST(Utf8, DecodesStrictlyOrReplacesForShow) {
  const struct {
    const char* what;
    std::string in;
    std::optional<std::u16string> strict;
  } cases[] = {
      {"ASCII", "abc", u"abc"},
      {"every length", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", u"\u00e9\u20ac\U0001F600"},
      {"the last character", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
      {"an overlong slash", "\xc0\xaf", std::nullopt},
      {"an overlong three-byte form", "\xe0\x80\xaf", std::nullopt},
      {"an overlong four-byte form", "\xf0\x80\x80\xaf", std::nullopt},
      {"an encoded surrogate", "\xed\xa0\x80", std::nullopt},
      {"past U+10FFFF", "\xf4\x90\x80\x80", std::nullopt},
      {"a lone continuation byte", "a\x80", std::nullopt},
      {"a truncated character", "a\xe2\x82", std::nullopt},
      {"a bad continuation", "\xe2(\xac", std::nullopt},
      {"a byte never in UTF-8", "\xff", std::nullopt},
  };
  // Strict decoding gives `std::nullopt` for any malformed input rather than a partial string.
  // Every rejected case therefore compares against an empty optional.
  for (const auto& c : cases) EXPECT_EQ(text::Utf16FromUtf8(c.in), c.strict) << c.what;
}

TEST(Utf8, RoundTripsWhatHasNoUnpairedSurrogate) {
  // The string holds the units on each side of every UTF-8 length boundary and on each side of the
  // surrogate range. It leaves out lone surrogates, which encode as a replacement and so would not
  // come back unchanged.
  const std::u16string all = u"\u0001~\u0080\u07ff\u0800\ud7ff\ue000\uffff\U00010000\U0010FFFF";
  EXPECT_EQ(text::Utf16FromUtf8(text::ToUtf8(all)), all);
}

#if WCHAR_MAX == 0xFFFF
// This test runs only where `wchar_t` holds one UTF-16 unit, so wide and UTF-16 text share the
// codec.
TEST(Utf8, WideTextFollowsTheSameRules) {
  EXPECT_EQ(text::ToUtf8(std::wstring_view(L"\u20ac\xd83d")), "\xe2\x82\xac\xef\xbf\xbd");
  EXPECT_EQ(text::WideFromUtf8("\xe2\x82\xac"), std::wstring(L"\u20ac"));
  EXPECT_EQ(text::WideFromUtf8("\xe2\x82"), std::nullopt);
  // Shown text keeps what it can and marks each bad byte.
  EXPECT_EQ(text::WideFromUtf8Shown("a\xff" "b\xe2\x82"), L"a\ufffdb\ufffd\ufffd");
  // Valid input passes through the shown-text decoder unchanged.
  EXPECT_EQ(text::WideFromUtf8Shown("ok \xe2\x82\xac"), L"ok \u20ac");
}
#endif

TEST(Hex, ReadsEitherCaseAndWritesLowerCase) {
  const struct {
    char32_t c;
    int value;
  } digits[] = {{U'0', 0}, {U'9', 9}, {U'a', 10}, {U'f', 15}, {U'A', 10}, {U'F', 15},
                {U'g', -1}, {U'G', -1}, {U'/', -1}, {U':', -1}, {U'@', -1}, {U'`', -1},
                {U' ', -1}, {U'\uff10', -1}};
  // The character is streamed as a `std::uint32_t`, so a failing case prints its number. The
  // full-width zero shows that only ASCII digits count.
  for (const auto& d : digits) EXPECT_EQ(text::HexValue(d.c), d.value) << std::uint32_t(d.c);
  EXPECT_EQ(text::Hex(0), "0");
  EXPECT_EQ(text::Hex(0xDEADBEEF), "deadbeef");
  // The width is a minimum: 0x1f is padded with zeros to 8 digits.
  EXPECT_EQ(text::Hex(0x1f, 8), "0000001f");
  // A width below the digit count does not truncate, so all 8 digits remain.
  EXPECT_EQ(text::Hex(0xFFFFFFFF, 4), "ffffffff");
}

TEST(Utf16, PairsOnlyAHighThenALowSurrogate) {
  const std::u16string s = u"\xd83d\xde00\xde00\xd83d";
  // Only an index holding a high surrogate that is immediately followed by a low one counts as a
  // pair.
  EXPECT_TRUE(text::PairAt(std::u16string_view(s), 0));
  EXPECT_FALSE(text::PairAt(std::u16string_view(s), 1));  // the low half of the pair
  EXPECT_FALSE(text::PairAt(std::u16string_view(s), 2));  // low, then high
  EXPECT_FALSE(text::PairAt(std::u16string_view(s), 3));  // high at the end
}

}  // namespace
