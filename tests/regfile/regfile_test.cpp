// The .reg reader and writer on their own, natively: refusals with their lines, regedit's
// exact format, and round trips that keep every type and byte.
#include "regfile/regfile.h"
#include "hostile_cases.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <iterator>

namespace {

using regfile::Key;
using regfile::Value;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadSample(const char* name) {
  std::ifstream in(std::string(REGFILE_SAMPLES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Le16(std::u16string_view s, bool nul = true) {
  Bytes b;
  for (const char16_t c : s) {
    b.push_back(std::uint8_t(c));
    b.push_back(std::uint8_t(c >> 8));
  }
  if (nul) b.insert(b.end(), {0, 0});
  return b;
}

Value V(std::u16string name, std::uint32_t type, Bytes data) {
  Value v;
  v.name = std::move(name);
  v.type = type;
  v.data = std::move(data);
  return v;
}

std::vector<Key> RoundTrip(const std::vector<Key>& keys) {
  return regfile::Parse(regfile::EncodeUtf16(regfile::Write(keys)));
}

std::string U8(std::u16string_view s) { return regfile::ToUtf8(s); }

void ExpectSame(const std::vector<Key>& a, const std::vector<Key>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].path, b[i].path);
    EXPECT_EQ(a[i].deleted, b[i].deleted);
    ASSERT_EQ(a[i].values.size(), b[i].values.size()) << U8(a[i].path);
    for (std::size_t j = 0; j < a[i].values.size(); ++j) {
      const Value &x = a[i].values[j], &y = b[i].values[j];
      EXPECT_EQ(x.name, y.name);
      EXPECT_EQ(x.deleted, y.deleted) << U8(x.name);
      EXPECT_EQ(x.type, y.type) << U8(x.name);
      EXPECT_EQ(x.data, y.data) << U8(x.name);
    }
  }
}

const std::u16string kAppPaths = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";

TEST(RegFileHostile, EveryFileIsRefusedNamingItsLine) {
  for (const auto& c : regfile_cases::HostileFiles()) {
    try {
      regfile::Parse(c.bytes);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const regfile::Error& e) {
      EXPECT_EQ(e.Line(), c.line) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << e.what();
    }
  }
}

// Wine's regedit writes what Windows' does; our writer must give the same bytes back.
TEST(RegFileFormat, WineExportsAreWrittenBackByteForByte) {
  for (const char* name : {"wine-export-types.reg", "wine-export-app-paths.reg"}) {
    const Bytes file = ReadSample(name);
    ASSERT_FALSE(file.empty());
    const auto keys = regfile::Parse(file);
    EXPECT_EQ(regfile::EncodeUtf16(regfile::Write(keys)), file) << name;
  }
}

// Wine writes a line break in a string as \n, which Windows' regedit may not read so; we
// read it, and write such data as hex(1): instead, which every regedit reads the same.
TEST(RegFileFormat, WineEscapesAreReadAndDataWithLineBreaksWrittenAsHex) {
  const auto keys = regfile::Parse(ReadSample("wine-export-escapes.reg"));
  ASSERT_EQ(keys.size(), 1u);
  ASSERT_EQ(keys[0].values.size(), 2u);
  EXPECT_EQ(keys[0].values[0].name, u"new\nline");
  EXPECT_EQ(keys[0].values[0].data, Le16(u"da\nta\ttab"));
  EXPECT_EQ(keys[0].values[1].name, u"Łódź");
  const std::u16string text = regfile::Write(keys);
  EXPECT_NE(text.find(u"\r\n\"new\\nline\"=hex(1):64,00,61,00,0a,00,"), std::u16string::npos);
  ExpectSame(regfile::Parse(regfile::EncodeUtf16(text)), keys);
}

TEST(RegFileFormat, SampleValuesAreReadWithTheirTypesAndBytes) {
  const auto keys = regfile::Parse(ReadSample("wine-export-types.reg"));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].path, u"HKEY_CURRENT_USER\\Software\\RegSample");
  EXPECT_EQ(keys[1].path, u"HKEY_CURRENT_USER\\Software\\RegSample\\sub");
  std::map<std::u16string, const Value*> by;
  for (const auto& v : keys[0].values) by[v.name] = &v;
  EXPECT_EQ(by.at(u"")->type, regfile::kSz);
  EXPECT_EQ(by.at(u"")->data, Le16(u"C:\\a \"q\" \\x.exe"));
  EXPECT_EQ(by.at(u"dw")->data, (Bytes{0x2a, 0, 0, 0}));
  EXPECT_EQ(by.at(u"qw")->type, regfile::kQword);
  EXPECT_EQ(by.at(u"qw")->data, (Bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(by.at(u"multi")->type, regfile::kMultiSz);
  EXPECT_EQ(by.at(u"multi")->data, Le16(std::u16string(u"a\0bb\0ccc\0", 9)));
  EXPECT_EQ(by.at(u"ex")->type, regfile::kExpandSz);
  EXPECT_EQ(by.at(u"ex")->data, Le16(u"%SystemRoot%\\system32\\notepad.exe;more text here to wrap the line"));
  EXPECT_EQ(by.at(u"bin")->data.size(), 64u);
  EXPECT_EQ(by.at(u"bin")->data[63], 0x3f);
  EXPECT_TRUE(by.at(u"bin0")->data.empty());
  EXPECT_EQ(by.at(u"none")->type, regfile::kNone);
}

TEST(RegFileFormat, WriterLayoutIsRegedits) {
  Key k;
  k.path = kAppPaths + u"\\tool.exe";
  k.values = {V(u"", regfile::kSz, Le16(u"C:\\Tools\\tool.exe")),
              V(u"say \"hi\"", regfile::kDword, {1, 0, 0, 0x80}),
              V(u"b", regfile::kBinary, Bytes(26, 0xab))};
  Key gone;
  gone.path = kAppPaths + u"\\old.exe";
  gone.deleted = true;
  Key partial;
  partial.path = kAppPaths + u"\\x.exe";
  Value del;
  del.name = u"Path";
  del.deleted = true;
  partial.values = {del};
  const std::u16string expected =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tool.exe]\r\n"
      u"@=\"C:\\\\Tools\\\\tool.exe\"\r\n"
      u"\"say \\\"hi\\\"\"=dword:80000001\r\n"
      u"\"b\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\r\n"
      u"  ab,ab,ab\r\n"
      u"\r\n"
      u"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\old.exe]\r\n"
      u"\r\n"
      u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\x.exe]\r\n"
      u"\"Path\"=-\r\n"
      u"\r\n";
  EXPECT_EQ(regfile::Write({k, gone, partial}), expected);
  ExpectSame(RoundTrip({k, gone, partial}), {k, gone, partial});
}

// Every value the registry can hold comes back with its type and bytes; the ones a quoted
// string or dword: would change are written as hex(N):.
TEST(RegFileRoundTrip, EveryTypeAndOddDataKeepTheirBytes) {
  struct Case {
    Value v;
    const char16_t* form;  // how its line starts after '='
  };
  const Case cases[] = {
      {V(u"sz", regfile::kSz, Le16(u"C:\\Zażółć\\x.exe")), u"\""},
      {V(u"sz_astral", regfile::kSz, Le16(u"\U0001F600 and \u4E2D")), u"\""},
      {V(u"sz_empty", regfile::kSz, Le16(u"")), u"\""},
      {V(u"sz_no_nul", regfile::kSz, Le16(u"abc", false)), u"hex(1):"},
      {V(u"sz_zero_bytes", regfile::kSz, {}), u"hex(1):"},
      {V(u"sz_odd", regfile::kSz, {'a', 0, 'b'}), u"hex(1):"},
      {V(u"sz_inner_nul", regfile::kSz, Le16(std::u16string(u"a\0b", 3))), u"hex(1):"},
      {V(u"sz_newline", regfile::kSz, Le16(u"a\r\nb")), u"hex(1):"},
      {V(u"sz_lone_surrogate", regfile::kSz, Le16(u"a\xD800z")), u"hex(1):"},
      {V(u"expand", regfile::kExpandSz, Le16(u"%ProgramFiles%\\x")), u"hex(2):"},
      {V(u"multi", regfile::kMultiSz, Le16(std::u16string(u"a\0b\0", 4))), u"hex(7):"},
      {V(u"dword", regfile::kDword, {0xff, 0xff, 0xff, 0xff}), u"dword:ffffffff"},
      {V(u"dword_short", regfile::kDword, {1, 2, 3}), u"hex(4):"},
      {V(u"dword_long", regfile::kDword, {1, 2, 3, 4, 5}), u"hex(4):"},
      {V(u"big_endian", 5, {0, 0, 0, 1}), u"hex(5):"},
      {V(u"qword", regfile::kQword, {1, 2, 3, 4, 5, 6, 7, 8}), u"hex(b):"},
      {V(u"none_empty", regfile::kNone, {}), u"hex(0):"},
      {V(u"binary_big", regfile::kBinary, Bytes(5000, 0x5a)), u"hex:"},
      {V(u"odd_type", 0x12345678, {9}), u"hex(12345678):"},
      {V(u"max_type", 0xffffffff, {}), u"hex(ffffffff):"},
      {V(u"", regfile::kSz, Le16(u"default")), u"\""},
      {V(u"@", regfile::kSz, Le16(u"not the default")), u"\""},
      {V(u"quote\" back\\slash", regfile::kSz, Le16(u"\"\\\"")), u"\""},
      {V(u"line\nbreak\rname", regfile::kBinary, {1}), u"hex:"},
      {V(u"Łódź \U0001F600", regfile::kSz, Le16(u"x")), u"\""},
      {V(u"lone \xDC00 surrogate", regfile::kSz, Le16(u"x")), u"\""},
      {V(std::u16string(regfile::kMaxValueNameChars, u'n'), regfile::kBinary, Bytes(100, 1)), u"hex:"},
  };
  Key k;
  k.path = kAppPaths + u"\\tool.exe";
  for (const auto& c : cases) k.values.push_back(c.v);
  Key sub;
  sub.path = k.path + u"\\deeper\\Łódź ]odd[ name ";
  sub.values.push_back(V(u"", regfile::kSz, Le16(u"x")));
  const std::u16string text = regfile::Write({k, sub});
  for (const auto& c : cases) {
    std::u16string name = c.v.name.empty() ? u"@" : u"\"" + c.v.name + u"\"";
    if (c.v.name.find_first_of(u"\\\"\r\n") != std::u16string::npos) continue;  // escaped
    EXPECT_NE(text.find(u"\r\n" + name + u"=" + c.form), std::u16string::npos) << U8(c.form);
  }
  ExpectSame(RoundTrip({k, sub}), {k, sub});
}

TEST(RegFileRoundTrip, Utf8ReadsAsUtf16Does) {
  Key k;
  k.path = kAppPaths + u"\\Łódź.exe";
  k.values = {V(u"", regfile::kSz, Le16(u"C:\\Zażółć\\x.exe")), V(u"b", regfile::kBinary, Bytes(90, 7))};
  const std::u16string text = regfile::Write({k});
  const std::string utf8 = regfile::ToUtf8(text);
  ExpectSame(regfile::Parse(Bytes(utf8.begin(), utf8.end())), {k});
  const std::string bom = "\xEF\xBB\xBF" + utf8;
  ExpectSame(regfile::Parse(Bytes(bom.begin(), bom.end())), {k});
  // Line ends as a text editor may leave them.
  std::string lf;
  for (const char c : utf8)
    if (c != '\r') lf += c;
  ExpectSame(regfile::Parse(Bytes(lf.begin(), lf.end())), {k});
}

TEST(RegFileRoundTrip, HandWrittenFormsRegeditAccepts) {
  const std::string file = regfile_cases::kHead +
                           "; a comment\r\n"
                           "  [hkcu\\Software\\x]  \r\n"
                           "\"a\" = dword:A\r\n"
                           "\"b\"=HEX(2):41,00,\\\r\n"
                           "\t42 , 00,00,00\r\n"
                           "\"c\"=hex:\r\n"
                           "@=-\r\n"
                           "\"d\"=\"x\\ny\\r\\0\"\r\n";
  const auto keys = regfile::Parse(Bytes(file.begin(), file.end()));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].path, u"hkcu\\Software\\x");
  ASSERT_EQ(keys[0].values.size(), 5u);
  EXPECT_EQ(keys[0].values[0].data, (Bytes{10, 0, 0, 0}));
  EXPECT_EQ(keys[0].values[1].type, regfile::kExpandSz);
  EXPECT_EQ(keys[0].values[1].data, Le16(u"AB"));
  EXPECT_EQ(keys[0].values[1].line, 6u);
  EXPECT_TRUE(keys[0].values[2].data.empty());
  EXPECT_TRUE(keys[0].values[3].deleted);
  EXPECT_TRUE(keys[0].values[3].name.empty());
  EXPECT_EQ(keys[0].values[4].data, Le16(std::u16string(u"x\ny\r\0", 5)));
}

TEST(RegFileWriter, RefusesWhatNoFileCanHoldOrTheReaderWouldRefuse) {
  auto refused = [](Key k) {
    try {
      regfile::Write({k});
    } catch (const regfile::Error& e) {
      EXPECT_EQ(e.Line(), 0u);
      return true;
    }
    return false;
  };
  Key dotdot;
  dotdot.path = kAppPaths + u"\\..";
  EXPECT_TRUE(refused(dotdot));
  Key newline;
  newline.path = kAppPaths + u"\\a\nb";
  EXPECT_TRUE(refused(newline));
  Key nulName;
  nulName.path = kAppPaths + u"\\a";
  nulName.values = {V(std::u16string(u"a\0b", 3), regfile::kSz, Le16(u"x"))};
  EXPECT_TRUE(refused(nulName));
  Key huge;
  huge.path = kAppPaths + u"\\a";
  huge.values = {V(u"h", regfile::kBinary, Bytes(regfile::kMaxValueBytes + 1, 0))};
  EXPECT_TRUE(refused(huge));
  // A UTF-8 file cannot hold a lone surrogate in a name; a UTF-16 one can.
  Key lone;
  lone.path = kAppPaths + u"\\a\xD800";
  EXPECT_THROW(regfile::ToUtf8(regfile::Write({lone})), regfile::Error);
  ExpectSame(RoundTrip({lone}), {lone});
}

// A string too long for one line is still written, as hex(1):, and reads back.
TEST(RegFileWriter, StringLongerThanALineGoesToHex) {
  Key k;
  k.path = kAppPaths + u"\\a";
  k.values = {V(u"long", regfile::kSz, Le16(std::u16string(regfile::kMaxLineChars, u'x')))};
  const std::u16string text = regfile::Write({k});
  EXPECT_NE(text.find(u"\"long\"=hex(1):78,00,"), std::u16string::npos);
  ExpectSame(RoundTrip({k}), {k});
}

}  // namespace
