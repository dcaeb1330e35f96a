#pragma once
// What a file dropped onto the window gives it.
#include <string>
#include <string_view>

namespace dropped {

bool IsFolder(const std::wstring& path);
// The file's name without its folder and its extension ("C:\bin\tool.exe" gives "tool");
// a name that is all extension (".profile") is kept whole.
std::wstring NameWithoutExtension(std::wstring_view path);

}  // namespace dropped
