#pragma once
// Registry files as regedit reads and writes them ("Windows Registry Editor Version 5.00"):
// text in, a list of keys with typed raw values out, and back. Plain C++ with no Windows
// header, so that it builds and is tested on any host.
//
// Lossless: a value comes back with its type and every byte of its data. regedit's short
// forms are used only where they hold the data exactly: a quoted string for a REG_SZ whose
// data is whole UTF-16 units ending in its one NUL (no line break, no lone surrogate), and
// dword: for a REG_DWORD of four bytes. Any other value is written as hex(N): with its raw
// bytes, which regedit reads back to the same type and bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "regfile/limits.h"

namespace regfile {

// Value types, as the registry numbers them.
inline constexpr std::uint32_t kNone = 0, kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4,
                               kMultiSz = 7, kQword = 11;

// What the reader accepts; the writer never produces more.
inline constexpr std::size_t kMaxFileBytes = 256u << 20;
inline constexpr std::size_t kMaxLineChars = 1u << 20;    // one line as stored (UTF-16 units)
inline constexpr std::size_t kMaxValueBytes = 16u << 20;  // one value's data
// The registry's own limits (names, depth) are in regfile/limits.h.

struct Value {
  std::u16string name;  // empty: the key's default value, "@"
  bool deleted = false; // "name"=-
  std::uint32_t type = kNone;
  std::vector<std::uint8_t> data;  // exactly as the registry holds it
  std::size_t line = 0;            // where the file gave it (0 when not read from a file)
};

struct Key {
  std::u16string path;   // full path, root name first, as the file spells it
  bool deleted = false;  // [-path]: the key with all its values and subkeys
  std::vector<Value> values;
  std::size_t line = 0;
};

// A file that cannot be read, or a key or name that no .reg file can hold. line is the
// file's line (from 1), 0 when the fault is not in a file.
class Error : public std::runtime_error {
public:
  Error(std::size_t line, const std::string& message);
  std::size_t Line() const { return line_; }

private:
  std::size_t line_;
};

// Reads a whole file: UTF-16LE with its byte-order mark, or UTF-8 with or without one.
// Checks everything before returning: syntax, escapes, hex, value types, names, sizes.
std::vector<Key> Parse(std::span<const std::uint8_t> file);
// The same, letting go of the file's bytes once they are decoded (a large file is then never
// held twice beside its keys).
std::vector<Key> Parse(std::vector<std::uint8_t>&& file);

// A value's data as regedit writes it after "name"=, on one line: "text", dword:..., hex(N):...
std::u16string ValueText(const Value& v);
// A value's name as the writer puts it before "=": @ or quoted, a line break escaped.
std::u16string NameText(std::u16string_view name);
// Why the reader refuses a file of this size (empty when it does not), so that a caller can
// refuse it before reading it whole.
std::string SizeFault(std::uint64_t bytes);

// Why no .reg file can hold a key of this path (empty when one can): a name that is
// empty, "." or "..", too long, too deep, or holds a line break or a NUL.
std::string KeyPathFault(std::u16string_view path);

// The file's text as regedit writes it: the header, CRLF line ends, a blank line after each
// key, "@" for the default value, hex data wrapped with "\" continuations.
std::u16string Write(const std::vector<Key>& keys);
// One key's text as Write writes it after the header, appended to out (for a file written
// a part at a time).
void AppendKey(std::u16string& out, const Key& key);

// The text as a UTF-16LE file with a byte-order mark. (A UTF-8 file is ToUtf8 of the text,
// which cannot hold a lone surrogate in a name: that throws Error.)
std::vector<std::uint8_t> EncodeUtf16(std::u16string_view text);

// UTF-8 to UTF-16 and back, strict (no overlong forms, no surrogates in UTF-8).
std::u16string FromUtf8(std::string_view text);  // throws Error(0, ...)
std::string ToUtf8(std::u16string_view text);    // throws Error(0, ...) on a lone surrogate

}  // namespace regfile
