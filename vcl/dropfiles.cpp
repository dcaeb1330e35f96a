#include "vcl/dropfiles.h"

#include "win/system_library.h"

namespace vcl {

std::vector<std::wstring> TakeDroppedFiles(HDROP drop) {
  // shell32 is loaded on the first drop, not at start-up.
  auto* query = win::SystemFunction<decltype(DragQueryFileW)>("shell32.dll", "DragQueryFileW");
  auto* finish = win::SystemFunction<decltype(DragFinish)>("shell32.dll", "DragFinish");
  std::vector<std::wstring> files;
  if (query) {
    const UINT count = query(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      std::wstring path(std::size_t(query(drop, i, nullptr, 0)) + 1, L'\0');
      path.resize(query(drop, i, path.data(), UINT(path.size())));
      files.push_back(std::move(path));
    }
  }
  if (finish) finish(drop);
  else GlobalFree(drop);  // what DragFinish does
  return files;
}

}  // namespace vcl
