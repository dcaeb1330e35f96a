// libFuzzer: the reader on any bytes. Whatever it accepts, the writer writes, and the
// written file reads back to the same keys and values.
#include "regfile/regfile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<regfile::Key> keys;
  try {
    keys = regfile::Parse({data, size});
  } catch (const regfile::Error&) {
    return 0;
  }
  std::u16string text;
  try {
    text = regfile::Write(keys);
  } catch (const regfile::Error&) {
    std::abort();  // the writer must hold everything the reader accepts
  }
  const auto again = regfile::Parse(regfile::EncodeUtf16(text));
  if (again.size() != keys.size()) std::abort();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (again[i].path != keys[i].path || again[i].deleted != keys[i].deleted ||
        again[i].values.size() != keys[i].values.size())
      std::abort();
    for (std::size_t j = 0; j < keys[i].values.size(); ++j) {
      const auto &a = again[i].values[j], &b = keys[i].values[j];
      if (a.name != b.name || a.deleted != b.deleted || (!a.deleted && (a.type != b.type || a.data != b.data)))
        std::abort();
    }
  }
  // Written again, the text is the same: the writer has one form for each value.
  if (regfile::Write(again) != text) std::abort();
  return 0;
}
