#pragma once
// The binary form of a description, which the executable stores: the text is turned into it
// at build time, so the window reads bytes, not hex digits (the pictures take half the room).
//   "TPF0", then the root object.
//   object:   class name, name, properties, 0, child objects, 0
//   property: name, value (a tag byte, then its data)
//   names and texts of up to 255 bytes: a length byte, then the bytes; longer texts and
//   binary data: a 4-byte length, then the bytes; numbers little-endian.
#include <string>
#include <string_view>

#include "vcl/reader.h"

namespace vcl {

// Throws EReadError for what the binary form cannot hold: a name over 255 bytes.
std::string WriteBinaryDescription(const TObjectDesc& root);
// A description's text as the build stores it; throws EReadError for text or names it cannot take.
std::string BinaryFromText(std::string_view text);

// Throws EReadError naming the byte offset for bytes that are not a description.
TObjectDesc ReadBinaryDescription(std::string_view bytes);

}  // namespace vcl
