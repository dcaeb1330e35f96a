#pragma once
// Files the reader must refuse, each with the line its error names and a piece of the
// message. Shared by the tests and by the program that writes them out as fuzzing seeds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace regfile_cases {

struct Hostile {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::size_t line;
  const char* message;  // a piece of the error message
};

inline std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// UTF-16LE with a byte-order mark, from ASCII text.
inline std::vector<std::uint8_t> Utf16(const std::string& s) {
  std::vector<std::uint8_t> out{0xFF, 0xFE};
  for (const unsigned char c : s) {
    out.push_back(c);
    out.push_back(0);
  }
  return out;
}

inline const std::string kHead = "Windows Registry Editor Version 5.00\r\n\r\n";
inline const std::string kKey = "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\x.exe]\r\n";

inline std::vector<Hostile> HostileFiles() {
  std::vector<Hostile> t = {
      {"empty", {}, 1, "empty"},
      {"wrong_header", Bytes("Windows Registry Editor Version 6.00\r\n\r\n" + kKey), 1, "not a registry file"},
      {"regedit4", Bytes("REGEDIT4\r\n\r\n" + kKey), 1, "REGEDIT4"},
      {"cr_only_line_ends", Bytes("Windows Registry Editor Version 5.00\r\r[HKEY_CURRENT_USER\\x]\r@=\"x\"\r"), 1,
       "line ends are CR alone"},
      {"truncated_in_line", Bytes(kHead + kKey + "@=dword:0000"), 4, "truncated"},
      {"truncated_in_string", Utf16(kHead + kKey + "@=\"C:\\\\Prog"), 4, "truncated"},
      {"truncated_after_continuation", Bytes(kHead + kKey + "\"a\"=hex:01,02,\\\r\n"), 4, "continuation"},
      {"truncated_after_comma", Bytes(kHead + kKey + "\"a\"=hex:01,02,\\\r\n\r\n"), 5, "comma after the last byte"},
      {"unclosed_string", Bytes(kHead + kKey + "@=\"abc\r\n"), 4, "closing quote"},
      {"unclosed_name", Bytes(kHead + kKey + "\"abc=x\r\n"), 4, "closing quote"},
      {"bad_escape_data", Bytes(kHead + kKey + "@=\"a\\tb\"\r\n"), 4, "escape"},
      {"bad_escape_name", Bytes(kHead + kKey + "\"a\\x\"=\"b\"\r\n"), 4, "escape"},
      {"escape_at_end", Bytes(kHead + kKey + "@=\"ab\\\r\n"), 4, "closing quote"},
      {"bad_hex_digit", Bytes(kHead + kKey + "\"a\"=hex:0g\r\n"), 4, "bad hex"},
      {"bad_hex_three_digits", Bytes(kHead + kKey + "\"a\"=hex:123\r\n"), 4, "bad hex"},
      {"bad_hex_two_commas", Bytes(kHead + kKey + "\"a\"=hex:01,,02\r\n"), 4, "two commas"},
      {"bad_hex_leading_comma", Bytes(kHead + kKey + "\"a\"=hex:,01\r\n"), 4, "before the first byte"},
      {"bad_hex_trailing_comma", Bytes(kHead + kKey + "\"a\"=hex:01,\r\n"), 4, "comma after the last byte"},
      {"bad_hex_no_comma", Bytes(kHead + kKey + "\"a\"=hex:01 02\r\n"), 4, "separated by commas"},
      {"bad_hex_on_continuation", Bytes(kHead + kKey + "\"a\"=hex(2):41,00,\\\r\n  42,0x,00\r\n"), 5, "bad hex"},
      {"unknown_type", Bytes(kHead + kKey + "\"a\"=str:\"x\"\r\n"), 4, "unknown value type"},
      {"unknown_type_bare", Bytes(kHead + kKey + "\"a\"=42\r\n"), 4, "unknown value type"},
      {"bad_type_number", Bytes(kHead + kKey + "\"a\"=hex(zz):00\r\n"), 4, "bad value type"},
      {"type_number_too_long", Bytes(kHead + kKey + "\"a\"=hex(100000000):00\r\n"), 4, "bad value type"},
      {"type_without_colon", Bytes(kHead + kKey + "\"a\"=hex(2)00\r\n"), 4, "bad value type"},
      {"bad_dword_long", Bytes(kHead + kKey + "\"a\"=dword:123456789\r\n"), 4, "bad dword"},
      {"bad_dword_empty", Bytes(kHead + kKey + "\"a\"=dword:\r\n"), 4, "bad dword"},
      {"bad_dword_digit", Bytes(kHead + kKey + "\"a\"=dword:0000000z\r\n"), 4, "bad dword"},
      {"huge_line", Bytes(kHead + kKey + "@=\"" + std::string(1u << 20, 'a') + "\"\r\n"), 4, "longer than"},
      {"odd_utf16", [] { auto b = Utf16(kHead + kKey + "@=\"x\"\r\n"); b.push_back('A'); return b; }(), 5,
       "odd number of bytes"},
      {"utf16_big_endian", {0xFE, 0xFF, 0, 'W', 0, 'i'}, 1, "big-endian"},
      {"utf16_without_bom", [] { auto b = Utf16(kHead); b.erase(b.begin(), b.begin() + 2); return b; }(), 1,
       "byte-order mark"},
      {"nul_escape_in_name", Bytes(kHead + kKey + "\"a\\0b\"=\"x\"\r\n"), 4, "NUL"},
      {"nul_char_in_name", [] { auto b = Utf16(kHead + kKey + "\"a?b\"=\"x\"\r\n"); b[b.size() - 18] = 0; return b; }(), 4,
       "NUL"},
      {"dotdot_in_key", Bytes(kHead + "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\..\\..\\Run]\r\n"),
       3, "'..'"},
      {"dot_in_key", Bytes(kHead + "[HKEY_CURRENT_USER\\Software\\.\\x]\r\n"), 3, "'.'"},
      {"empty_key_name", Bytes(kHead + "[HKEY_CURRENT_USER\\Software\\\\x]\r\n"), 3, "empty key name"},
      {"trailing_backslash", Bytes(kHead + "[HKEY_CURRENT_USER\\Software\\]\r\n"), 3, "empty key name"},
      {"empty_key", Bytes(kHead + "[]\r\n"), 3, "empty key path"},
      {"key_without_bracket", Bytes(kHead + "[HKEY_CURRENT_USER\\Software\r\n"), 3, "closing ']'"},
      {"text_after_key", Bytes(kHead + "[HKEY_CURRENT_USER\\Software] x\r\n"), 3, "after the key"},
      {"key_name_too_long", Bytes(kHead + "[HKEY_CURRENT_USER\\" + std::string(256, 'k') + "]\r\n"), 3, "longer than 255"},
      {"key_too_deep", [] {
         std::string p = "[HKEY_CURRENT_USER";
         for (int i = 0; i < 512; ++i) p += "\\k";
         return Bytes(kHead + p + "]\r\n");
       }(), 3, "deeper"},
      {"value_name_too_long", Bytes(kHead + kKey + "\"" + std::string(16384, 'v') + "\"=\"x\"\r\n"), 4, "longer than 16383"},
      {"empty_value_name", Bytes(kHead + kKey + "\"\"=\"x\"\r\n"), 4, "empty value name"},
      {"value_before_key", Bytes(kHead + "@=\"x\"\r\n"), 3, "before the first key"},
      {"value_under_deleted_key", Bytes(kHead + "[-HKEY_CURRENT_USER\\Software\\x]\r\n@=\"x\"\r\n"), 4, "deletes"},
      {"garbage_line", Bytes(kHead + kKey + "name=\"x\"\r\n"), 4, "expected a [key]"},
      {"no_equals", Bytes(kHead + kKey + "\"a\" \"x\"\r\n"), 4, "expected '='"},
      {"text_after_string", Bytes(kHead + kKey + "\"a\"=\"x\" y\r\n"), 4, "after the string"},
      {"text_after_delete", Bytes(kHead + kKey + "\"a\"=-x\r\n"), 4, "after '-'"},
      {"carriage_return_in_line", Bytes(kHead + kKey + "\"a\r\"=\"x\"\r\n"), 4, "carriage return"},
      {"bad_utf8", Bytes(kHead + kKey + "@=\"\xC3\x28\"\r\n"), 4, "UTF-8"},
      {"overlong_utf8", Bytes(kHead + kKey + "@=\"\xC0\xAF\"\r\n"), 4, "UTF-8"},
      {"surrogate_in_utf8", Bytes(kHead + kKey + "@=\"\xED\xA0\x80\"\r\n"), 4, "UTF-8"},
  };
  return t;
}

}  // namespace regfile_cases
