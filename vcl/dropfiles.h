#pragma once
// Files dropped onto a window (WM_DROPFILES), read with the shell's own reader.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace vcl {

// The dropped paths in their order; frees the drop (DragFinish), which is then gone.
std::vector<std::wstring> TakeDroppedFiles(HDROP drop);

}  // namespace vcl
