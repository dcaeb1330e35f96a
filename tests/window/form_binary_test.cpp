// The binary form of a description: it holds every value the text can, and the reader
// refuses bytes that are no description without reading past them.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "test_form.h"
#include "vcl/form_binary.h"
#include "vcl/stdctrls.h"

using namespace window_test;

namespace {

// Every kind of value, at the edges of each integer width and of the short string.
const std::string kEveryValue =
    "object Root: TRoot\n"
    "  Zero = 0\n  Small = -1\n  Int8Top = 127\n  Int16Low = 128\n  Int8Bottom = -128\n"
    "  Int16High = -129\n  Int16Top = 32767\n  Int32Low = 32768\n  Int16Bottom = -32768\n"
    "  Int32High = -32769\n  Int32Top = 2147483647\n  Int32Bottom = -2147483648\n"
    "  Beyond = 2147483648\n"
    "  Empty = ''\n  Quoted = 'it''s' + #0 + #255\n"
    "  Short = '" + std::string(255, 's') + "'\n"
    "  Long = '" + std::string(256, 'l') + "'\n"
    "  Yes = True\n  No = False\n  Lower = true\n  Colour = clBtnFace\n"
    "  None = []\n  Some = [biSystemMenu, biMinimize]\n"
    "  NoBytes = {}\n  Bytes = {00FF10}\n"
    "  Font.Name = 'MS Sans Serif'\n"
    "  object A: TChild\n"
    "    object B: TGrandChild\n      Left = 1\n    end\n"
    "  end\n"
    "  object C: TChild\n  end\n"
    "end\n";

// Lengths beyond two bytes.
const std::string kLongValues = "object Root: TRoot\n  Big = {" + std::string(2 * 70000, 'A') +
                                "}\n  Huge = '" + std::string(70000, 'h') + "'\nend\n";

// Compares two descriptions field by field and recurses into the children in order. A count
// mismatch ends only this level, because ASSERT returns from this function.
void ExpectSame(const vcl::TObjectDesc& a, const vcl::TObjectDesc& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.className, b.className);
  ASSERT_EQ(a.properties.size(), b.properties.size()) << a.name;
  for (std::size_t i = 0; i < a.properties.size(); ++i) {
    const vcl::TPropertyDesc& p = a.properties[i];
    const vcl::TPropertyDesc& q = b.properties[i];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.name, q.name);
    EXPECT_EQ(p.value.kind, q.value.kind);
    EXPECT_EQ(p.value.integer, q.value.integer);
    EXPECT_EQ(p.value.text, q.value.text);
    EXPECT_EQ(p.value.items, q.value.items);
    EXPECT_EQ(p.value.bytes, q.value.bytes);
  }
  ASSERT_EQ(a.children.size(), b.children.size()) << a.name;
  for (std::size_t i = 0; i < a.children.size(); ++i) ExpectSame(a.children[i], b.children[i]);
}

// Returns the first property with that name. A missing one throws logic_error, which gtest reports
// as a failure of the running test.
const vcl::TValue& ValueOf(const vcl::TObjectDesc& desc, std::string_view name) {
  for (const vcl::TPropertyDesc& p : desc.properties)
    if (p.name == name) return p.value;
  throw std::logic_error("no property " + std::string(name));
}

}  // namespace

TEST(FormBinary, HoldsEveryValueTheTextCan) {
  // Text converted to bytes and read back must equal the same text parsed directly.
  const vcl::TObjectDesc read = vcl::ReadBinaryDescription(vcl::BinaryFromText(kEveryValue));
  ExpectSame(read, vcl::ParseDescription(kEveryValue));
  // What came back is what the text says, not an empty copy of an empty parse.
  EXPECT_EQ(ValueOf(read, "Int32Bottom").integer, -2147483648LL);
  // 2147483648 is one past the int32 maximum, so the value must come back as a 64-bit integer and
  // not be cut.
  EXPECT_EQ(ValueOf(read, "Beyond").integer, 2147483648LL);
  // The length 6 is given explicitly because the embedded NUL would end a plain literal. #0 and
  // #255 in the text are character codes joined to the quoted part.
  EXPECT_EQ(ValueOf(read, "Quoted").text, std::string("it's\0\xFF", 6));
  EXPECT_EQ(ValueOf(read, "Long").text, std::string(256, 'l'));
  EXPECT_EQ(ValueOf(read, "Yes").kind, vcl::TValue::Kind::Ident);
  // An identifier keeps its spelling: "true" is not turned into "True".
  EXPECT_EQ(ValueOf(read, "Lower").text, "true");
  EXPECT_EQ(ValueOf(read, "Some").items, (std::vector<std::string>{"biSystemMenu", "biMinimize"}));
  EXPECT_EQ(ValueOf(read, "Bytes").bytes, (std::vector<unsigned char>{0x00, 0xFF, 0x10}));

  ASSERT_EQ(read.children.size(), 2u);
  ASSERT_EQ(read.children[0].children.size(), 1u);
  EXPECT_EQ(read.children[0].children[0].className, "TGrandChild");

  // These lengths pass 65535, so they can't fit a two-byte length field.
  const vcl::TObjectDesc large = vcl::ReadBinaryDescription(vcl::BinaryFromText(kLongValues));
  // The 140000 hex digits 'A' give 70000 bytes, each 0xAA.
  EXPECT_EQ(ValueOf(large, "Big").bytes, std::vector<unsigned char>(70000, 0xAA));
  EXPECT_EQ(ValueOf(large, "Huge").text, std::string(70000, 'h'));
}

TEST(FormBinary, EveryCutShortDescriptionIsRefused) {
  const std::string bytes = vcl::BinaryFromText(kEveryValue);
  // Every proper prefix, from no bytes up to one short of the whole, must raise EReadError. Any
  // other exception escapes the catch and fails the test.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    try {
      vcl::ReadBinaryDescription(std::string_view(bytes).substr(0, n));
      ADD_FAILURE() << "read " << n << " of " << bytes.size() << " bytes";
    } catch (const vcl::EReadError&) {
    }
  }
}

TEST(FormBinary, RefusesBytesThatAreNoDescription) {
  // Four signature bytes, then a length byte with 6 class characters, then a length byte with 1
  // name character: 4 + 7 + 2 = 13.
  const std::string head = "TPF0\x06TClass\x01N";  // class and name end at byte 13
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"text", "object F: TTestForm\nend\n", "byte 0: not a binary description"},
      {"unknown tag", head + "\x04Left\x05", "byte 18: unknown value tag"},
      {"empty class name", std::string("TPF0\x00\x01N\x00\x00", 9), "byte 5: empty name"},
      {"bytes after the end", head + std::string("\x00\x00", 2) + "x",
       "byte 15: bytes after the end of the description"},
      {"a length past the end", head + "\x04" "Data\x0A\xFF\xFF\xFF\xFF", "the description ends early"},
      {"nesting without end", std::string("TPF0") + [] {
         std::string s;
         // The literal is split after "\x01" because "\x01C" would read C as another hex digit.
         // The explicit length 5 keeps the NUL. Each group opens another object inside the last
         // and none is closed, so the nesting goes 100 deep.
         for (int i = 0; i < 100; ++i) s += std::string("\x01" "C" "\x01" "N" "\x00", 5);
         return s;
       }(),
       "objects nested too deeply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      vcl::ReadBinaryDescription(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const vcl::EReadError& e) {
      // Each expected message needs to appear only as a part of what(), which may carry more text
      // around it.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(FormBinary, RefusesANameItsLengthByteCannotHold) {
  // 255 is the most a one-byte length can count, so 255 characters must pass and 256 must fail.
  const std::string n255(255, 'n'), n256(256, 'n');
  // The class name is "T" plus 254 characters, 255 in all. A component name, property name,
  // identifier value and set item all at 255 still convert.
  EXPECT_NO_THROW(vcl::BinaryFromText("object " + n255 + ": T" + std::string(254, 'c') + "\n  " +
                                      n255 + " = " + n255 + "\n  S = [" + n255 + "]\nend\n"));
  const std::string tooLong[] = {
      "object " + n256 + ": TClass\nend\n",                 // component name
      "object N: T" + n256 + "\nend\n",                     // class name
      "object N: TClass\n  " + n256 + " = 1\nend\n",       // property name
      "object N: TClass\n  P = " + n256 + "\nend\n",       // identifier value
      "object N: TClass\n  S = [" + n256 + "]\nend\n",     // set item
  };
  for (const std::string& text : tooLong) {
    SCOPED_TRACE(text.substr(0, 24));
    // Each kind of name at 256 characters must be refused by the conversion itself, before any
    // reading.
    EXPECT_THROW(vcl::BinaryFromText(text), vcl::EReadError);
  }
}

// A form read from the binary form: the same components and bindings as from the text, and
// errors that name the component and property (the bytes have no lines).
TEST(FormBinary, AFormReadFromItIsTheFormOfItsText) {
  int clicks = 0;
  // The text is turned into bytes and the form is read from those. Events are still bound by name
  // through the map, as for text.
  TTestForm form("object F: TTestForm\n  Caption = 'Both'\n  object B: TButton\n    Width = 50\n"
                 "    Height = 20\n    Caption = 'Go'\n    OnClick = Clicked\n  end\nend\n",
                 {{"Clicked", [&](vcl::TObject*) { ++clicks; }}}, TTestForm::From::Binary);
  EXPECT_EQ(form.Caption(), "Both");
  auto* button = dynamic_cast<vcl::TButton*>(form.FindComponent("B"));
  ASSERT_NE(button, nullptr);
  // BM_CLICK clicks through the button's own window and must reach the bound handler exactly once.
  SendMessageA(button->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 1);

  try {
    TTestForm bad("object F: TTestForm\n  Shape = 3\nend\n", {}, TTestForm::From::Binary);
    ADD_FAILURE() << "no error";
  } catch (const vcl::EReadError& e) {
    // The bytes carry no line numbers, so the error names the component and the property as
    // F.Shape.
    EXPECT_STREQ(e.what(), "Form description: Property F.Shape does not exist");
  }
}
