// The main window's handlers on a scratch command store.
#include <gtest/gtest.h>

#include <windows.h>

#include <commdlg.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "main_form_test.h"
#include "window_support.h"

using namespace window_test;
using namespace testing_support;

namespace {

class Handlers : public MainFormTest {
protected:
  void ClickOk() { SendMessageA(form->Button3->Handle(), BM_CLICK, 0, 0); }
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < form->ComboBox1->Items().Count(); ++i)
      items.push_back(form->ComboBox1->Items().Get(i));
    return items;
  }
  // Picks an item the way a user does: typing its first letters into the list.
  void Type(const std::string& letters) {
    for (char c : letters) SendMessageA(form->ComboBox1->Handle(), WM_CHAR, WPARAM((unsigned char)c), 1);
  }

  ErrorCapture errors;
};

}  // namespace

TEST_F(Handlers, StartUpListsTheCommandsAsTheRegistryEnumeratesThem) {
  for (const char* k : {"wordpad.exe", "IEXPLORE.EXE", "tool"}) CreateRaw(scratch.root(), ItemPath(k));
  Open();
  EXPECT_EQ(Items(), SubkeysRaw(scratch.root(), ListPath()));
  EXPECT_EQ(Items().size(), 3u);
  EXPECT_EQ(form->ComboBox1->ItemIndex(), -1);
  EXPECT_TRUE(errors.Messages().empty());
}

TEST_F(Handlers, OkWithAnEmptyBoxSaysInsufficientDataOnceAndWritesNothing) {
  Open();
  struct Case {
    const char* command;
    const char* path;
  } cases[] = {{"", ""}, {"notepad", ""}, {"", "C:\\Windows\\notepad.exe"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("command '") + c.command + "', path '" + c.path + "'");
    form->Edit3->SetText(c.command);
    form->Edit1->SetText(c.path);
    {
      DialogWatcher watcher(&DialogWatcher::ReadAndConfirm);
      ClickOk();
      EXPECT_EQ(watcher.Seen(), std::vector<std::string>{"Insufficient data!"});
    }
    EXPECT_EQ(form->Edit3->Text(), c.command);
    EXPECT_EQ(form->Edit1->Text(), c.path);
    EXPECT_TRUE(SubkeysRaw(scratch.root(), ListPath()).empty());
  }
  EXPECT_TRUE(errors.Messages().empty());
}

// A name that would make a key nothing lists again (inside another command, ".." above
// App Paths, a line break, longer than a key name) is refused with the reason, before
// anything is written; the boxes keep what was typed.
TEST_F(Handlers, OkRefusesNamesThatCannotBeReachedAgainAndWritesNothing) {
  CreateRaw(scratch.root(), ItemPath("iexplore.exe"));
  Open();
  const std::string backslash = "The command cannot be defined: the name holds a backslash, which would make a key inside another";
  struct Case {
    std::string name, error;
  } cases[] = {
      {"a\\b", backslash},
      {"iexplore.exe\\sub", backslash},
      {"\\lead", backslash},
      {"..\\..\\Run\\evil", backslash},
      {".", "The command cannot be defined: the name is '.' or '..', which names no key of its own"},
      {"..", "The command cannot be defined: the name is '.' or '..', which names no key of its own"},
      {"new\r\nline", "The command cannot be defined: the name holds a line break"},
      {std::string(252, 'n'),
       "The command cannot be defined: registry key names hold at most 255 characters (with .EXE appended)"},
  };
  const auto before = SubkeysRaw(scratch.root(), ListPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->Edit3->SetText(c.name);
    form->Edit1->SetText("C:\\bin\\tool.exe");
    ASSERT_EQ(form->Edit3->Text(), c.name) << "the box does not hold the name as typed";
    errors.Messages().clear();
    {
      DialogWatcher watcher(&DialogWatcher::ReadAndConfirm);
      ClickOk();
      EXPECT_EQ(watcher.Seen(), std::vector<std::string>{}) << "said ok";
    }
    EXPECT_EQ(errors.Messages(), std::vector<std::string>{c.error});
    EXPECT_EQ(form->Edit3->Text(), c.name);
    EXPECT_EQ(SubkeysRaw(scratch.root(), ListPath()), before);
    EXPECT_EQ(SubkeysRaw(scratch.root(), ItemPath("iexplore.exe")), std::vector<std::string>{});
  }
  // The longest name that fits still works: 251 characters and .EXE.
  form->Edit3->SetText(std::string(251, 'n'));
  {
    DialogWatcher watcher(&DialogWatcher::ReadAndConfirm);
    ClickOk();
    EXPECT_EQ(watcher.Seen(), std::vector<std::string>{"ok"});
  }
  const auto after = SubkeysRaw(scratch.root(), ListPath());
  EXPECT_NE(std::find(after.begin(), after.end(), std::string(251, 'n') + ".EXE"), after.end());
}

TEST_F(Handlers, DefinePickEditAndBackspaceRoundTrip) {
  Open();
  form->Edit3->SetText("notepad");
  form->Edit1->SetText("C:\\Windows\\notepad.exe");
  {
    DialogWatcher watcher(&DialogWatcher::ReadAndConfirm);
    ClickOk();
    EXPECT_EQ(watcher.Seen(), std::vector<std::string>{"ok"});
  }
  RawValue v = QueryRaw(scratch.root(), ItemPath("notepad.EXE"));
  ASSERT_EQ(v.status, ERROR_SUCCESS);
  EXPECT_EQ(v.type, DWORD(REG_SZ));
  EXPECT_EQ(v.data, std::string("C:\\Windows\\notepad.exe", 23));  // with its NUL
  // The list was refreshed and picks nothing; the boxes keep what was typed.
  EXPECT_EQ(Items(), std::vector<std::string>{"notepad.EXE"});
  EXPECT_EQ(form->ComboBox1->ItemIndex(), -1);
  EXPECT_EQ(form->ComboBox1->Text(), "");
  EXPECT_EQ(form->Edit3->Text(), "notepad");
  EXPECT_EQ(form->Edit1->Text(), "C:\\Windows\\notepad.exe");

  // Picking it loads the name as listed and its path.
  form->Edit3->SetText("");
  form->Edit1->SetText("");
  Type("n");
  EXPECT_EQ(form->ComboBox1->Text(), "notepad.EXE");
  EXPECT_EQ(form->Edit3->Text(), "notepad.EXE");
  EXPECT_EQ(form->Edit1->Text(), "C:\\Windows\\notepad.exe");

  // Backspace in the list puts the picked command back over whatever was typed.
  form->Edit3->SetText("changed");
  form->Edit1->SetText("D:\\elsewhere.exe");
  SendMessageA(form->ComboBox1->Handle(), WM_CHAR, VK_BACK, 1);
  EXPECT_EQ(form->Edit3->Text(), "notepad.EXE");
  EXPECT_EQ(form->Edit1->Text(), "C:\\Windows\\notepad.exe");

  // OK again rewrites the same key: the name already has its extension.
  form->Edit1->SetText("C:\\Windows\\system32\\notepad.exe");
  {
    DialogWatcher watcher(&DialogWatcher::ReadAndConfirm);
    ClickOk();
    EXPECT_EQ(watcher.Seen(), std::vector<std::string>{"ok"});
  }
  EXPECT_EQ(SubkeysRaw(scratch.root(), ListPath()), std::vector<std::string>{"notepad.EXE"});
  EXPECT_EQ(QueryRaw(scratch.root(), ItemPath("notepad.EXE")).data,
            std::string("C:\\Windows\\system32\\notepad.exe", 32));
  EXPECT_TRUE(errors.Messages().empty());
}

TEST_F(Handlers, BackspaceWithNothingPickedEmptiesTheCommandBox) {
  // An empty name reads no command, not the App Paths key's own default value.
  ASSERT_EQ(SetRaw(scratch.root(), ListPath(), "", REG_SZ, "C:\\list.exe", 12), ERROR_SUCCESS);
  Open();
  form->Edit3->SetText("typed");
  form->Edit1->SetText("kept");
  SendMessageA(form->ComboBox1->Handle(), WM_CHAR, VK_BACK, 1);
  EXPECT_EQ(form->Edit3->Text(), "");
  EXPECT_EQ(form->Edit1->Text(), "");
  EXPECT_TRUE(errors.Messages().empty());
  EXPECT_TRUE(SubkeysRaw(scratch.root(), ListPath()).empty());
}

TEST_F(Handlers, PickingACommandWithoutAPathEmptiesThePathBox) {
  CreateRaw(scratch.root(), ItemPath("bare.exe"));
  Open();
  form->Edit1->SetText("old path");
  Type("b");
  EXPECT_EQ(form->Edit3->Text(), "bare.exe");
  EXPECT_EQ(form->Edit1->Text(), "");
}

TEST_F(Handlers, AValueThatIsNotAStringIsReportedAndThePathBoxKept) {
  const DWORD number = 7;
  SetRaw(scratch.root(), ItemPath("num.exe"), "", REG_DWORD, &number, sizeof number);
  Open();
  form->Edit3->SetText("before");
  form->Edit1->SetText("previous path");
  Type("n");
  EXPECT_EQ(errors.Messages(), std::vector<std::string>{"Invalid data type for ''"});
  EXPECT_EQ(form->Edit3->Text(), "num.exe");
  EXPECT_EQ(form->Edit1->Text(), "previous path");
  EXPECT_TRUE(IsWindow(form->Handle()));
}

TEST_F(Handlers, ACommandOfASpaceIsStoredAsSpaceDotExe) {
  Open();
  form->Edit3->SetText(" ");
  form->Edit1->SetText("C:\\x.exe");
  DialogWatcher watcher(&DialogWatcher::ReadAndConfirm);
  ClickOk();
  EXPECT_EQ(QueryRaw(scratch.root(), ItemPath(" .EXE")).data, std::string("C:\\x.exe", 9));
  EXPECT_EQ(Items(), std::vector<std::string>{" .EXE"});
}

TEST_F(Handlers, AWriteThatIsRefusedShowsTheErrorWithoutOkOrRefresh) {
  ASSERT_EQ(SetRaw(scratch.root(), ItemPath("ro.exe"), "", REG_SZ, "C:\\old", 7), ERROR_SUCCESS);
  Open();
  CreateRaw(scratch.root(), ItemPath("later.exe"));  // a refresh would show it
  ASSERT_EQ(scratch.Lock(ItemPath("ro.exe"), "D:(A;;KR;;;WD)"), ERROR_SUCCESS);
  form->Edit3->SetText("ro.exe");
  form->Edit1->SetText("C:\\new.exe");
  DialogWatcher watcher(&DialogWatcher::ReadAndConfirm);
  ClickOk();
  EXPECT_EQ(errors.Messages(), std::vector<std::string>{"Failed to set data for ''"});
  EXPECT_TRUE(watcher.Seen().empty()) << "no ok";
  EXPECT_EQ(Items(), std::vector<std::string>{"ro.exe"}) << "no refresh";
  EXPECT_EQ(form->Edit3->Text(), "ro.exe");
  EXPECT_EQ(form->Edit1->Text(), "C:\\new.exe");
  EXPECT_EQ(QueryRaw(scratch.root(), ItemPath("ro.exe")).data, std::string("C:\\old", 7));
}

namespace {

// Another writer of the machine's commands (telmora-cli's import, say): holds their lock
// from its own thread until told to let go, noting whether the command was there meanwhile.
class OtherWriter {
public:
  explicit OtherWriter(HKEY root, std::string command) {
    letGo_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, held, root, command] {
      HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\Telmora.AppPaths.machine");
      WaitForSingleObject(mutex, INFINITE);
      SetEvent(held);
      WaitForSingleObject(letGo_, 60000);
      sawCommand_ = KeyExists(root, ItemPath(command));
      ReleaseMutex(mutex);
      CloseHandle(mutex);
    });
    WaitForSingleObject(held, 60000);
    CloseHandle(held);
  }
  ~OtherWriter() {
    LetGoLater(0);
    if (thread_.joinable()) thread_.join();
    if (timer_.joinable()) timer_.join();
    CloseHandle(letGo_);
  }
  // Lets go after ms, from another thread: the window's thread is waiting by then.
  void LetGoLater(DWORD ms) {
    if (timer_.joinable()) return;
    timer_ = std::thread([this, ms] {
      Sleep(ms);
      SetEvent(letGo_);
    });
  }
  bool SawCommand() {
    if (thread_.joinable()) thread_.join();
    return sawCommand_;
  }

private:
  HANDLE letGo_;
  std::atomic<bool> sawCommand_{false};
  std::thread thread_, timer_;
};

}  // namespace

// OK while an import runs: it waits until the import lets go, then writes; one that lasts
// longer than the window waits gives an error box and writes nothing.
TEST_F(Handlers, OkWaitsForAnotherWriterOfTheCommands) {
  Open();
  form->Edit3->SetText("waits");
  form->Edit1->SetText("C:\\w.exe");
  {
    OtherWriter other(scratch.root(), "waits.EXE");
    other.LetGoLater(1500);
    DialogWatcher watcher(&DialogWatcher::ReadAndConfirm);
    ClickOk();
    EXPECT_FALSE(other.SawCommand()) << "written while the other writer held the lock";
    EXPECT_EQ(watcher.Seen(), std::vector<std::string>{"ok"});
  }
  EXPECT_EQ(QueryRaw(scratch.root(), ItemPath("waits.EXE")).data, std::string("C:\\w.exe", 9));
  EXPECT_TRUE(errors.Messages().empty());

  form->lockWaitMs = 300;
  form->Edit3->SetText("late");
  {
    OtherWriter other(scratch.root(), "late.EXE");
    DialogWatcher watcher(&DialogWatcher::ReadAndConfirm);
    ClickOk();
    EXPECT_TRUE(watcher.Seen().empty()) << "no ok";
  }
  EXPECT_EQ(errors.Messages(), std::vector<std::string>{
                                   "Another program (telmora-cli, an import, say) is still changing the commands; "
                                   "nothing was written. Try again when it has finished."});
  EXPECT_FALSE(KeyExists(scratch.root(), ItemPath("late.EXE")));
  EXPECT_EQ(Items(), std::vector<std::string>{"waits.EXE"});
}

namespace {

// Answers the open-file dialog: notes what its file-name box and filter show, then
// either types name and confirms, or cancels.
DialogWatcher::Action AnswerOpenDialog(std::string name, int pickFilter = 0) {
  return [name, pickFilter](HWND dlg) {
    HWND box = GetDlgItem(dlg, 0x47c);
    HWND edit = box;
    for (HWND child = box; child; child = GetWindow(child, GW_CHILD))
      if (ClassOf(child) == "Edit") edit = child;
    HWND types = GetDlgItem(dlg, 0x470);
    std::string seen = "file '" + TextOf(edit) + "' filter " +
                       std::to_string(SendMessageA(types, CB_GETCURSEL, 0, 0) + 1) + " of " +
                       std::to_string(SendMessageA(types, CB_GETCOUNT, 0, 0));
    if (pickFilter > 0) {  // as a user picking another file type does
      SendMessageA(types, CB_SETCURSEL, WPARAM(pickFilter - 1), 0);
      SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(0x470, CBN_SELENDOK), reinterpret_cast<LPARAM>(types));
    }
    if (name.empty()) {
      PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
    } else {
      SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
      PostMessageA(dlg, WM_COMMAND, IDOK, 0);
    }
    return seen;
  };
}

}  // namespace

TEST_F(Handlers, BrowsingPutsTheChosenFileIntoThePathBoxOnly) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + "telmora-browse";
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string file = dir + "\\play.bat";
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  Open();
  form->Edit3->SetText("game");
  form->Edit1->SetText("before");
  {
    DialogWatcher watcher(AnswerOpenDialog(file, 2));
    SendMessageA(form->Button2->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(watcher.Seen(), std::vector<std::string>{"file '' filter 1 of 5"});
  }
  EXPECT_EQ(form->OpenDialog1->FilterIndex(), 2) << "the filter last used";
  EXPECT_EQ(form->Edit1->Text(), file);
  EXPECT_EQ(form->Edit3->Text(), "game");
  // Next time the dialog offers the file last chosen; cancelling changes nothing.
  form->Edit1->SetText("typed by hand");
  {
    DialogWatcher watcher(AnswerOpenDialog(""));
    SendMessageA(form->Button2->Handle(), BM_CLICK, 0, 0);
    ASSERT_EQ(watcher.Seen().size(), 1u);
    EXPECT_NE(watcher.Seen()[0].find("play.bat"), std::string::npos) << watcher.Seen()[0];
    EXPECT_NE(watcher.Seen()[0].find("filter 2 of 5"), std::string::npos) << watcher.Seen()[0];
  }
  EXPECT_EQ(form->Edit1->Text(), "typed by hand");
  EXPECT_EQ(form->OpenDialog1->FileName(), file);
  EXPECT_TRUE(errors.Messages().empty());
  DeleteFileA(file.c_str());
  RemoveDirectoryA(dir.c_str());
}

namespace {

// Confirms the open-file dialog with a name typed as UTF-16; reports what it offered first.
DialogWatcher::Action ConfirmWide(std::wstring name) {
  return [name](HWND dlg) {
    HWND edit = GetDlgItem(dlg, 0x47c);
    for (HWND child = edit; child; child = GetWindow(child, GW_CHILD))
      if (ClassOf(child) == "Edit") edit = child;
    // The name alone in its box, its folder opened, or the whole path in the box.
    wchar_t offered[MAX_PATH] = {}, folder[MAX_PATH] = {};
    GetWindowTextW(edit, offered, MAX_PATH);
    SendMessageW(dlg, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
    const std::wstring w = offered, inFolder = std::wstring(folder) + L"\\" + offered;
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    PostMessageA(dlg, WM_COMMAND, IDOK, 0);
    if (w == name || inFolder == name) return std::string("offered the name last chosen");
    std::string shown = "offered another name: ";
    for (wchar_t ch : inFolder) {
      char hex[8];
      std::snprintf(hex, sizeof hex, ch < 128 ? "%c" : "<%04x>", ch < 128 ? char(ch) : unsigned(ch));
      shown += hex;
    }
    return shown;
  };
}

}  // namespace

// The Path box gets the picked file's path only where the ANSI code page spells it exactly.
TEST_F(Handlers, BrowsingAPathTheCodePageCannotSpellLeavesThePathBoxAndSaysWhy) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring letter;  // beyond ASCII, in this code page
  for (const wchar_t* w : {L"\u00E9", L"\u4E2D"}) {
    char bytes[8] = {};
    BOOL lossy = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, -1, bytes, sizeof bytes, nullptr, &lossy);
    if (!lossy && letter.empty()) letter = w;
  }
  struct Case {
    std::wstring dir;
    bool fits;
  } cases[] = {{std::wstring(temp) + L"telmora-\u0142\u05D0\u0E01", false},
               {std::wstring(temp) + L"telmora-" + letter, true}};
  Open();
  for (const Case& c : cases) {
    const std::wstring file = c.dir + L"\\x.exe";
    SCOPED_TRACE(c.fits ? "fits" : "outside");
    CreateDirectoryW(c.dir.c_str(), nullptr);
    CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    // A host whose locale cannot spell the name has no such file; the dialog needs none.
    const bool onDisk = GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES;
    form->Edit1->SetText("before");
    errors.Messages().clear();
    {
      DialogWatcher watcher(ConfirmWide(file));
      SendMessageA(form->Button2->Handle(), BM_CLICK, 0, 0);
      EXPECT_EQ(watcher.Seen().size(), 1u);
    }
    EXPECT_EQ(form->OpenDialog1->FileNameW(), file) << "the dialog keeps the file as picked";
    if (c.fits) {
      std::string expected(file.size() * 2 + 1, '\0');
      expected.resize(std::size_t(WideCharToMultiByte(CP_ACP, 0, file.c_str(), -1, expected.data(),
                                                       int(expected.size()), nullptr, nullptr) - 1));
      EXPECT_EQ(form->Edit1->Text(), expected);
      EXPECT_TRUE(errors.Messages().empty());
    } else {
      EXPECT_EQ(form->Edit1->Text(), "before");
      EXPECT_EQ(errors.Messages(),
                std::vector<std::string>{
                    "The chosen file's path has characters outside this window's code page, so "
                    "the Path box would not hold the file that was picked. telmora-cli keeps "
                    "such paths exactly."});
      // The next time the dialog offers that very file, not a look-alike (it opens the
      // file's folder only where there is one).
      DialogWatcher again(ConfirmWide(file));
      SendMessageA(form->Button2->Handle(), BM_CLICK, 0, 0);
      if (onDisk) EXPECT_EQ(again.Seen(), std::vector<std::string>{"offered the name last chosen"});
      else std::printf("[ info ] the file system here cannot hold the name; pre-fill not checked\n");
    }
    DeleteFileW(file.c_str());
    RemoveDirectoryW(c.dir.c_str());
  }
}
