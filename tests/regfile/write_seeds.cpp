// Writes the hostile files and a few good ones into a folder, as seeds for the fuzzer.
#include "hostile_cases.h"
#include "regfile/regfile.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: regfile_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  auto put = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             std::streamsize(bytes.size()));
  };
  for (const auto& c : regfile_cases::HostileFiles())
    if (c.bytes.size() < 100000) put(std::string("hostile-") + c.name, c.bytes);
  const std::string good = regfile_cases::kHead + regfile_cases::kKey +
                           "@=\"C:\\\\x.exe\"\r\n\"Path\"=\"C:\\\\\"\r\n\"d\"=dword:00000001\r\n"
                           "\"e\"=hex(2):41,00,\\\r\n  00,00\r\n\"m\"=hex(7):61,00,00,00,00,00\r\n"
                           "\"q\"=hex(b):01,02,03,04,05,06,07,08\r\n\"gone\"=-\r\n\r\n"
                           "[-HKEY_CURRENT_USER\\Software\\x]\r\n\r\n";
  put("good-utf8", regfile_cases::Bytes(good));
  put("good-utf16", regfile_cases::Utf16(good));
  return 0;
}
