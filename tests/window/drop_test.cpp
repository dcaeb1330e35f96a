// Files dropped onto the main window: a real HDROP, built as the shell builds one, sent as
// WM_DROPFILES; the files and the folder are real ones in a folder of the test's own.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "main_form_test.h"
#include "ui/dropped_file.h"
#include "window_support.h"

using namespace window_test;

namespace {

// The exact message expected when a dropped path can't be spelled in the ANSI code page. The
// refusal test compares the whole text against it.
constexpr char kPathOutsideCodePage[] =
    "The chosen file's path has characters outside this window's code page, so the Path box "
    "would not hold the file that was picked. telmora-cli keeps such paths exactly.";

// A DROPFILES block followed by the paths, each ending in a NUL, the list in another; wide
// as Explorer writes it, or ANSI as older programs do.
HGLOBAL MakeDrop(const std::vector<std::wstring>& files, bool wide) {
  // Wide paths are copied as raw UTF-16 bytes, including their NUL. ANSI paths are converted
  // through CP_ACP, and n counts the NUL too because the source length is passed as -1.
  std::vector<char> list;
  for (const std::wstring& f : files) {
    if (wide) {
      const char* bytes = reinterpret_cast<const char*>(f.c_str());
      list.insert(list.end(), bytes, bytes + (f.size() + 1) * sizeof(wchar_t));
    } else {
      char ansi[MAX_PATH * 2];
      const int n = WideCharToMultiByte(CP_ACP, 0, f.c_str(), -1, ansi, sizeof ansi, nullptr, nullptr);
      list.insert(list.end(), ansi, ansi + n);
    }
  }
  // The closing terminator of the list is one more NUL of the paths' width, so the block ends in
  // two NULs.
  list.insert(list.end(), wide ? sizeof(wchar_t) : 1, '\0');
  // GHND gives zero-filled movable memory. The paths begin right after the header, at the offset
  // stored in pFiles.
  HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size());
  auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = {40, 40};
  // With fNC false, pt is read as a point in the window's client area.
  drop->fNC = FALSE;
  // fWide tells the receiver whether to read the list as UTF-16 or as ANSI.
  drop->fWide = wide;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size());
  GlobalUnlock(block);
  return block;
}

// Converts through CP_ACP, the code page in which the Path box's text is compared.
std::string Narrow(const std::wstring& w) {
  char s[MAX_PATH * 2];
  WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, s, sizeof s, nullptr, nullptr);
  return s;
}

class DroppedFiles : public testing_support::MainFormTest {
protected:
  void SetUp() override {
    MainFormTest::SetUp();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The folder name carries the process id, so test processes running side by side get separate
    // folders. An existing folder is reused.
    dir_ = std::wstring(temp) + L"telmora-drop-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    // Three empty files cover a plain program, a name with two dots and a name without an
    // extension.
    for (const wchar_t* f : {L"tool.exe", L"my.tool.bat", L"runme"}) {
      HANDLE h = CreateFileW(Path(f).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      CloseHandle(h);
    }
    // Where the host's locale cannot spell this name there is no such file; the window refuses
    // the path before it looks for one.
    HANDLE h = CreateFileW(Path(L"\u0E01\u05D0.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // The file may not be created; the refusal test expects the same result either way, because
    // the window rejects the path before looking for the file.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // A folder whose name looks like a program, for the refusal of folders.
    ASSERT_TRUE(CreateDirectoryW(Path(L"bin.exe").c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    // The window is opened only after every file and folder exists.
    Open();
  }
  void TearDown() override {
    // The form is torn down first. Files and the subfolder are removed before the test folder,
    // because RemoveDirectoryW removes only empty folders.
    MainFormTest::TearDown();
    for (const wchar_t* f : {L"tool.exe", L"my.tool.bat", L"runme", L"\u0E01\u05D0.exe"}) DeleteFileW(Path(f).c_str());
    RemoveDirectoryW(Path(L"bin.exe").c_str());
    RemoveDirectoryW(dir_.c_str());
  }
  std::wstring Path(const wchar_t* name) const { return dir_ + L"\\" + name; }
  void Drop(const std::vector<std::wstring>& files, bool wide = true) {
    // Pump lets any work the window posts while handling the drop run before the test checks the
    // boxes.
    SendMessageW(form->Handle(), WM_DROPFILES, WPARAM(MakeDrop(files, wide)), 0);
    Pump();
  }

  std::wstring dir_;
  // Collects the error messages the window raises; the tests read them and then clear them.
  ErrorCapture errors;
};

}  // namespace

TEST_F(DroppedFiles, TheWindowAcceptsFilesFromTheShell) {
  EXPECT_TRUE(GetWindowLongA(form->Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
}

TEST_F(DroppedFiles, AFileGoesIntoThePathBoxAndItsNameIntoAnEmptyCommandBox) {
  struct Case {
    const char* what;
    std::vector<const wchar_t*> files;
    bool wide;
    const char* commandBefore;
    const wchar_t* path;   // expected in the Path box
    const char* command;   // expected in the Command box
  } cases[] = {
      {"one file", {L"tool.exe"}, true, "", L"tool.exe", "tool"},
      {"the last extension goes", {L"my.tool.bat"}, true, "", L"my.tool.bat", "my.tool"},
      {"a name without extension", {L"runme"}, true, "", L"runme", "runme"},
      {"a typed command stays", {L"tool.exe"}, true, "mine", L"tool.exe", "mine"},
      {"of several, the first", {L"my.tool.bat", L"tool.exe", L"runme"}, true, "", L"my.tool.bat", "my.tool"},
      {"an ANSI drop", {L"tool.exe"}, false, "", L"tool.exe", "tool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case resets the Command box and puts a marker path in the Path box, so every result
    // comes from that case's drop.
    form->Edit3->SetText(c.commandBefore);
    form->Edit1->SetText("C:\\before.exe");
    std::vector<std::wstring> files;
    for (const wchar_t* f : c.files) files.push_back(Path(f));
    Drop(files, c.wide);
    // The Path box takes the first file's full path in ANSI. The Command box takes the file name
    // without its last extension, and only when it was empty.
    EXPECT_EQ(form->Edit1->Text(), Narrow(Path(c.path)));
    EXPECT_EQ(form->Edit3->Text(), c.command);
    // front() is evaluated only when the check fails, that is, when the list has an entry.
    EXPECT_TRUE(errors.Messages().empty()) << errors.Messages().front();
    // Cleared so that one case's messages don't count against the next.
    errors.Messages().clear();
  }
}

TEST_F(DroppedFiles, AFolderOrAPathTheCodePageCannotSpellIsRefusedAndNothingChanges) {
  struct Case {
    const char* what;
    std::vector<const wchar_t*> files;
    const char* message;  // the whole message, or nullptr: one that names a folder
  } cases[] = {
      {"a folder", {L"bin.exe"}, nullptr},
      {"a folder first, then a file", {L"bin.exe", L"tool.exe"}, nullptr},
      {"a path outside the code page", {L"\u0E01\u05D0.exe"}, kPathOutsideCodePage},
  };
  // Each refusal runs with an empty and with a filled Command box. Both boxes must stay as they
  // were, and exactly one message must be raised.
  for (const char* command : {"", "mine"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", Command box '" + command + "'");
      form->Edit3->SetText(command);
      form->Edit1->SetText("C:\\before.exe");
      std::vector<std::wstring> files;
      for (const wchar_t* f : c.files) files.push_back(Path(f));
      // Drop sends the wide form by default.
      Drop(files);
      EXPECT_EQ(form->Edit1->Text(), "C:\\before.exe");
      EXPECT_EQ(form->Edit3->Text(), command);
      ASSERT_EQ(errors.Messages().size(), 1u);
      if (c.message) {
        EXPECT_EQ(errors.Messages()[0], c.message);
      } else {
        // For a folder only this phrase is required, not the message's whole wording.
        EXPECT_NE(errors.Messages()[0].find("a folder is not a program"), std::string::npos) << errors.Messages()[0];
      }
      errors.Messages().clear();
    }
  }
}

TEST(DroppedName, IsTheFileNameWithoutFolderAndExtension) {
  const struct {
    const wchar_t* path;
    const wchar_t* name;
  } cases[] = {
      {L"C:\\bin\\tool.exe", L"tool"},       {L"C:\\bin\\my.tool.bat", L"my.tool"},
      {L"C:\\bin.d\\runme", L"runme"},       {L"\\\\server\\share\\x.scr", L"x"},
      {L"C:\\bin\\.profile", L".profile"},   {L"C:\\bin\\tool.", L"tool"},
      {L"C:/mixed/slash.com", L"slash"},     {L"C:tool.exe", L"tool"},
      {L"C:\\\u0416\\\u0416uk.exe", L"\u0416uk"},
  };
  // The name starts after the last backslash, slash or drive colon ("C:tool.exe" gives "tool"),
  // and the text from its last dot is dropped. A leading dot stays (".profile"), and a trailing
  // dot goes ("tool." gives "tool").
  for (const auto& c : cases) EXPECT_EQ(dropped::NameWithoutExtension(c.path), c.name);
}
