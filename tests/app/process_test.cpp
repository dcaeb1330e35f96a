// The real telmora.exe, started under other file names: the title its application window
// carries, and a clean exit when its window is closed.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exe_path.h"

#include "tests/support/dialogs.h"
#include "tests/support/process.h"

using namespace testing_support;

namespace {

// A scratch folder under %TEMP%, removed with what it holds.
class ScratchDir {
public:
  ScratchDir() {
    char tmp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, tmp);
    path_ = std::string(tmp) + "telmora-app-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount());
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~ScratchDir() {
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
      if (!DeleteFileA(it->c_str())) RemoveDirectoryA(it->c_str());
    }
    RemoveDirectoryA(path_.c_str());
  }
  // Copies the executable to relative (folders are created); returns the full path.
  std::string Place(const std::string& relative) {
    std::string full = path_;
    size_t start = 0;
    for (size_t slash; (slash = relative.find('\\', start)) != std::string::npos; start = slash + 1) {
      full += "\\" + relative.substr(start, slash - start);
      if (CreateDirectoryA(full.c_str(), nullptr)) files_.push_back(full);
    }
    full += "\\" + relative.substr(start);
    if (CopyFileA(ExePath().c_str(), full.c_str(), FALSE)) files_.push_back(full);
    return full;
  }

private:
  std::string path_;
  std::vector<std::string> files_;
};

struct Windows {
  HWND main = nullptr;   // the visible, owned top-level window: the main form
  HWND owner = nullptr;  // its owner: the application's window
};

struct Search {
  DWORD pid;
  Windows found;
};

BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM p) {
  auto* s = reinterpret_cast<Search*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == s->pid && IsWindowVisible(hwnd) && GetWindow(hwnd, GW_OWNER) &&
      ClassOf(hwnd) != "#32770") {
    s->found = {hwnd, GetWindow(hwnd, GW_OWNER)};
    return FALSE;
  }
  return TRUE;
}

Windows FindProcessWindows(DWORD pid) {
  Search s{pid, {}};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// A started copy of the program, ended by force if a test leaves it running.
class Running : public ChildProcess {
public:
  explicit Running(const std::string& exe) : ChildProcess(QuoteArg(Widen(exe))) {}
  Windows WaitForWindows() {
    Windows w;
    WaitUntil([&] { return (w = FindProcessWindows(id())).main != nullptr; }, 20000);
    return w;
  }
};

TEST(RealExecutable, TitleComesFromTheFileNameItRunsUnder) {
  const struct {
    const char* name;
    const char* title;
  } cases[] = {
      {"a\\X.EXE", "X"},
      {"b\\AbC.Def.EXE", "Abc"},
      {"c\\Tools\\my.tool.exe", "my"},
      {"d\\TOOLS\\ABC.EXE", "Abc"},
  };
  GetDesktopWindow();
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Running app(dir.Place(c.name));
    ASSERT_TRUE(app.started());
    Windows w = app.WaitForWindows();
    ASSERT_NE(w.main, nullptr) << "no main window appeared";
    EXPECT_EQ(TextOf(w.owner), c.title);
    EXPECT_EQ(ClassOf(w.owner), "TApplication");
    RECT r{};
    GetWindowRect(w.owner, &r);
    EXPECT_EQ(r.right - r.left, 0);
    EXPECT_EQ(r.bottom - r.top, 0);
    PostMessageA(w.main, WM_CLOSE, 0, 0);
    EXPECT_EQ(app.WaitForExit(), 0);
  }
}

// The main window's close button, and Close on the application's taskbar button.
TEST(RealExecutable, ClosingEndsTheProcessWithExitCodeZero) {
  GetDesktopWindow();
  ScratchDir dir;
  for (bool viaApplicationWindow : {false, true}) {
    SCOPED_TRACE(viaApplicationWindow ? "application window" : "main window");
    Running app(dir.Place(viaApplicationWindow ? "f\\telmora.exe" : "e\\telmora.exe"));
    ASSERT_TRUE(app.started());
    Windows w = app.WaitForWindows();
    ASSERT_NE(w.main, nullptr);
    HWND target = viaApplicationWindow ? w.owner : w.main;
    PostMessageA(target, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(app.WaitForExit(), 0);
  }
}

}  // namespace
