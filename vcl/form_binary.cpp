/*
 * Converts object descriptions (a tree of TObjectDesc with named properties and children) to and
 * from a binary form. The form is the signature, then each object as its class name, its name, its
 * properties as name and tagged value, an end byte, its children, and another end byte. Writer
 * appends to one string recursively. Reader walks a string_view with a position and throws
 * EReadError, naming the byte offset, on any malformed input. BinaryFromText is the text parser
 * followed by the writer.
 */
#include "vcl/form_binary.h"

#include <cstdint>
#include <limits>

namespace vcl {

namespace {

constexpr std::string_view kSignature = "TPF0";

// Value tags (the numbers the platform's own binary form uses for the same kinds).
enum Tag : unsigned char {
  kEnd = 0,
  kInt8 = 2,
  kInt16 = 3,
  kInt32 = 4,
  kString = 6,
  kIdent = 7,
  kFalse = 8,
  kTrue = 9,
  kBinary = 10,
  kSet = 11,
  kLongString = 12,
  kInt64 = 19,
};

class Writer {
public:
  std::string Root(const TObjectDesc& root) {
    out_ = kSignature;
    Object(root);
    return std::move(out_);
  }

private:
  // Little-endian, low byte first: 300 in 2 bytes gives 0x2C then 0x01. A negative value converts
  // to uint64 as two's complement, so -1 in 1 byte gives 0xFF.
  void Number(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out_ += char(v >> (8 * i) & 0xFF);
  }

  // A length byte and then the bytes; callers keep s to 255 bytes, since char(s.size()) would
  // wrap.
  void ShortString(std::string_view s) {
    out_ += char(s.size());
    out_ += s;
  }

  // Non-empty because the reader takes an empty short string as the end of a list.
  void Name(const std::string& s) {
    if (s.empty() || s.size() > 255)
      throw EReadError("the name '" + s.substr(0, 40) + "' is empty or over 255 bytes");
    ShortString(s);
  }

  void Bytes(std::string_view s) {
    if (s.size() > std::numeric_limits<std::uint32_t>::max())
      throw EReadError("a value of more than 4 GB");
    Number(s.size(), 4);
    out_ += s;
  }

  void Value(const TValue& v) {
    switch (v.kind) {
      case TValue::Kind::Integer:
        // Chooses the smallest tag that holds the value: 200 is too big for kInt8, so it takes
        // kInt16 and three bytes in all. The reader sign-extends it back.
        if (v.integer >= -128 && v.integer <= 127) out_ += char(kInt8), Number(v.integer, 1);
        else if (v.integer >= -32768 && v.integer <= 32767) out_ += char(kInt16), Number(v.integer, 2);
        else if (v.integer >= std::numeric_limits<std::int32_t>::min() &&
                 v.integer <= std::numeric_limits<std::int32_t>::max())
          out_ += char(kInt32), Number(v.integer, 4);
        else out_ += char(kInt64), Number(v.integer, 8);
        break;
      case TValue::Kind::String:
        if (v.text.size() <= 255) {
          out_ += char(kString);
          ShortString(v.text);
        } else {
          out_ += char(kLongString);
          Bytes(v.text);
        }
        break;
      case TValue::Kind::Ident:
        // True and False are a bare tag with no name; the reader turns them back into Ident
        // values.
        if (v.text == "False") out_ += char(kFalse);
        else if (v.text == "True") out_ += char(kTrue);
        else out_ += char(kIdent), Name(v.text);
        break;
      case TValue::Kind::Set:
        out_ += char(kSet);
        for (const std::string& item : v.items) Name(item);
        // This end byte reads back as an empty short string, which is why each set item goes
        // through Name.
        out_ += char(kEnd);
        break;
      case TValue::Kind::Binary:
        out_ += char(kBinary);
        Bytes(std::string_view(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size()));
        break;
    }
  }

  void Object(const TObjectDesc& obj) {
    Name(obj.className);
    Name(obj.name);
    for (const TPropertyDesc& p : obj.properties) {
      Name(p.name);
      Value(p.value);
    }
    // Ends the properties; the reader sees it as an empty property name.
    out_ += char(kEnd);
    for (const TObjectDesc& child : obj.children) Object(child);
    out_ += char(kEnd);
  }

  std::string out_;
};

class Reader {
public:
  explicit Reader(std::string_view bytes) : s_(bytes) {}

  TObjectDesc Root() {
    if (s_.substr(0, kSignature.size()) != kSignature) Fail("not a binary description");
    pos_ = kSignature.size();
    TObjectDesc root = Object(0);
    // Rejects trailing bytes, so a description followed by data is not accepted silently.
    if (pos_ != s_.size()) Fail("bytes after the end of the description");
    return root;
  }

private:
  // Deeper than any form; keeps a crafted resource from exhausting the stack.
  static constexpr int kMaxDepth = 64;

  [[noreturn]] void Fail(const char* what) const {
    throw EReadError("byte " + std::to_string(pos_) + ": " + what);
  }

  std::string_view Take(std::size_t n) {
    // Compares n with what remains rather than pos_ + n with the size, so a huge length from
    // Number(4) cannot overflow the check.
    if (n > s_.size() - pos_) Fail("the description ends early");
    std::string_view part = s_.substr(pos_, n);
    pos_ += n;
    return part;
  }

  unsigned char Byte() { return static_cast<unsigned char>(Take(1)[0]); }

  std::uint64_t Number(int bytes) {
    std::string_view b = Take(bytes);
    std::uint64_t v = 0;
    // Folds from the last byte down, undoing Writer::Number.
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[i]);
    return v;
  }

  std::string ShortString() { return std::string(Take(Byte())); }

  std::string Name() {
    std::string name = ShortString();
    if (name.empty()) Fail("empty name");
    return name;
  }

  TValue Value() {
    TValue v;
    switch (Byte()) {
      case kInt8: v.integer = static_cast<std::int8_t>(Number(1)); break;
      case kInt16: v.integer = static_cast<std::int16_t>(Number(2)); break;
      case kInt32: v.integer = static_cast<std::int32_t>(Number(4)); break;
      case kInt64: v.integer = static_cast<std::int64_t>(Number(8)); break;
      case kString: v.kind = TValue::Kind::String, v.text = ShortString(); break;
      case kLongString: v.kind = TValue::Kind::String, v.text = Take(Number(4)); break;
      case kIdent: v.kind = TValue::Kind::Ident, v.text = Name(); break;
      case kFalse: v.kind = TValue::Kind::Ident, v.text = "False"; break;
      case kTrue: v.kind = TValue::Kind::Ident, v.text = "True"; break;
      case kSet:
        v.kind = TValue::Kind::Set;
        for (std::string item; !(item = ShortString()).empty();) v.items.push_back(std::move(item));
        break;
      case kBinary: {
        v.kind = TValue::Kind::Binary;
        std::string_view b = Take(Number(4));
        v.bytes.assign(b.begin(), b.end());
        break;
      }
      // Steps back so the error names the offset of the tag itself.
      default: --pos_, Fail("unknown value tag");
    }
    return v;
  }

  TObjectDesc Object(int depth) {
    // The root is depth 0, so the 65th level of nesting fails.
    if (depth > kMaxDepth) Fail("objects nested too deeply");
    TObjectDesc obj;
    obj.className = Name();
    obj.name = Name();
    for (std::string name; !(name = ShortString()).empty();)
      obj.properties.push_back({std::move(name), Value()});
    while (pos_ < s_.size() && s_[pos_] != kEnd) obj.children.push_back(Object(depth + 1));
    Byte();  // the end of the children
    return obj;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string WriteBinaryDescription(const TObjectDesc& root) { return Writer().Root(root); }

std::string BinaryFromText(std::string_view text) {
  return WriteBinaryDescription(ParseDescription(text));
}

TObjectDesc ReadBinaryDescription(std::string_view bytes) { return Reader(bytes).Root(); }

}  // namespace vcl
