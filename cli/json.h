#pragma once
// JSON text for the listings. Strings come from the registry and may hold anything:
// control characters and unpaired surrogates are written as \uXXXX escapes, so the
// output is valid JSON and, written out as UTF-8, valid UTF-8.
#include <string>
#include <string_view>

namespace cli {

// Appends text as a quoted JSON string.
void AppendJsonString(std::wstring& out, std::wstring_view text);

}  // namespace cli
