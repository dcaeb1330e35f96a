#pragma once
// A strict JSON reader for what telmora-cli is given on standard input (RFC 8259): valid
// UTF-8 without a byte-order mark, one value and nothing after it but white space, no key
// twice in an object, bounded in size and depth. Strings come back as UTF-16.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli::json {

inline constexpr std::size_t kMaxBytes = 1u << 20;  // far above any one instance
inline constexpr int kMaxDepth = 32;

struct Value {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  std::string number;  // as written
  std::wstring text;
  std::vector<Value> items;
  std::vector<std::pair<std::wstring, Value>> members;  // in the order given

  // The member of an object; nullptr when there is none.
  const Value* Get(std::wstring_view key) const;
};

// The kind's name as messages say it: "a string", "null", ...
const wchar_t* KindName(Value::Kind kind);

// Reads bytes into out; false with the reason (in English, with the character offset).
bool Parse(std::string_view bytes, Value& out, std::wstring& error);

}  // namespace cli::json
