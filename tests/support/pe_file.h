#pragma once
// An executable's headers read by hand: machine, subsystem, entry point, sections and the
// DLLs it imports. No loader, so either bitness reads either file.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

struct PeFile {
  std::string error;  // empty when the headers were read
  WORD machine = 0, magic = 0, subsystem = 0;
  DWORD symbols = 0;
  std::vector<std::string> sections, dlls;
  DWORD entry = 0;  // the entry point's address, 0 for none
  std::size_t size = 0;
};

inline PeFile ReadPe(const std::string& bytes) {
  PeFile pe;
  pe.size = bytes.size();
  auto fits = [&](std::size_t at, std::size_t n) { return at <= bytes.size() && n <= bytes.size() - at; };
  auto get = [&](std::size_t at, auto* out) {
    if (!fits(at, sizeof *out)) return false;
    std::memcpy(out, bytes.data() + at, sizeof *out);
    return true;
  };
  IMAGE_DOS_HEADER dos{};
  DWORD signature = 0;
  IMAGE_FILE_HEADER file{};
  if (!get(0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || !get(std::size_t(dos.e_lfanew), &signature) ||
      signature != IMAGE_NT_SIGNATURE || !get(std::size_t(dos.e_lfanew) + 4, &file))
    return pe.error = "not a PE file", pe;
  pe.machine = file.Machine;
  pe.symbols = file.NumberOfSymbols;
  const std::size_t optional = std::size_t(dos.e_lfanew) + 4 + sizeof file;
  if (!get(optional, &pe.magic)) return pe.error = "no optional header", pe;
  IMAGE_DATA_DIRECTORY imports{};
  if (pe.magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    IMAGE_OPTIONAL_HEADER32 h{};
    if (!get(optional, &h)) return pe.error = "short optional header", pe;
    pe.subsystem = h.Subsystem;
    pe.entry = h.AddressOfEntryPoint;
    imports = h.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  } else if (pe.magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    IMAGE_OPTIONAL_HEADER64 h{};
    if (!get(optional, &h)) return pe.error = "short optional header", pe;
    pe.subsystem = h.Subsystem;
    pe.entry = h.AddressOfEntryPoint;
    imports = h.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  } else {
    return pe.error = "unknown optional header", pe;
  }
  std::vector<IMAGE_SECTION_HEADER> sections(file.NumberOfSections);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (!get(optional + file.SizeOfOptionalHeader + i * sizeof(IMAGE_SECTION_HEADER), &sections[i]))
      return pe.error = "short section table", pe;
    pe.sections.emplace_back(reinterpret_cast<const char*>(sections[i].Name),
                             strnlen(reinterpret_cast<const char*>(sections[i].Name), 8));
  }
  auto offsetOf = [&](DWORD rva, std::size_t* at) {
    for (const auto& sec : sections)
      if (rva >= sec.VirtualAddress && rva - sec.VirtualAddress < sec.SizeOfRawData) {
        *at = std::size_t(sec.PointerToRawData) + (rva - sec.VirtualAddress);
        return true;
      }
    return false;
  };
  std::size_t at = 0;
  if (imports.VirtualAddress == 0) return pe;
  if (!offsetOf(imports.VirtualAddress, &at)) return pe.error = "import table outside the sections", pe;
  for (IMAGE_IMPORT_DESCRIPTOR d{};; at += sizeof d) {
    if (!get(at, &d)) return pe.error = "short import table", pe;
    if (d.Name == 0) break;
    std::size_t name = 0;
    if (!offsetOf(d.Name, &name)) return pe.error = "import name outside the sections", pe;
    const std::size_t end = bytes.find('\0', name);
    if (end == std::string::npos) return pe.error = "unterminated import name", pe;
    pe.dlls.push_back(bytes.substr(name, end - name));
  }
  return pe;
}

}  // namespace testing_support
