// form_compiler TEXT BINARY: reads a form description's text, writes its binary form.
// Writes nothing when the text cannot be read, so a broken description stops the build.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "vcl/form_binary.h"

namespace {

// The whole file; false when it cannot be opened.
bool ReadAll(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: form_compiler TEXT BINARY\n";
    return 2;
  }
  std::string text, bytes, before;
  if (!ReadAll(argv[1], text)) {
    std::cerr << "form_compiler: cannot read " << argv[1] << "\n";
    return 1;
  }
  try {
    bytes = vcl::BinaryFromText(text);
  } catch (const vcl::EReadError& e) {
    std::cerr << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  // The same bytes again leave the file alone, so that nothing built from it is built again.
  if (ReadAll(argv[2], before) && before == bytes) return 0;
  // Through a new file renamed into place: an interrupted build leaves no half description.
  const std::string part = std::string(argv[2]) + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.flush()) {
      std::cerr << "form_compiler: cannot write " << part << "\n";
      std::remove(part.c_str());
      return 1;
    }
  }
  std::error_code failed;
  std::filesystem::rename(part, argv[2], failed);
  if (failed) {
    std::cerr << "form_compiler: cannot write " << argv[2] << ": " << failed.message() << "\n";
    std::remove(part.c_str());
    return 1;
  }
  return 0;
}
