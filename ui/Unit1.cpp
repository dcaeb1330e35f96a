#include "ui/Unit1.h"

#include <stdexcept>

#include "shell/dialogs.h"
#include "ui/ansi_commands.h"
#include "store/scope_lock.h"
#include "ui/dropped_file.h"
#include "vcl/startup_phases.h"

TForm1* Form1 = nullptr;

namespace {

constexpr char kPathOutsideCodePage[] =
    "The chosen file's path has characters outside this window's code page, so the Path box "
    "would not hold the file that was picked. telmora-cli keeps such paths exactly.";
constexpr char kFolderIsNotAProgram[] =
    "The dropped item is a folder, and a folder is not a program: drop the file that the "
    "command is to start.";
constexpr char kNameOutsideCodePage[] =
    "The command's name has characters outside this window's code page, so this window cannot "
    "remove it. telmora-cli keeps such names exactly.";

// The ellipsis as the ANSI code page writes it (0x85 in 1252, two bytes in 950 and 936);
// three dots where it has none.
std::string RemoveCommandCaption() {
  std::string caption;
  if (ansi::NarrowExactly(L"&Remove command\u2026", caption)) return caption;
  return "&Remove command...";
}

// The window's refusals, raised from one place each: the error box shows them.
[[noreturn]] void Refuse(const char* why) { throw std::runtime_error(why); }
[[noreturn]] void Refuse(const std::string& why) { throw std::runtime_error(why); }

constexpr char kLockTimedOut[] =
    "Another program (telmora-cli, an import, say) is still changing the commands; nothing "
    "was written. Try again when it has finished.";
constexpr char kLockRefused[] = "The lock of the commands cannot be taken; nothing was written.";

// Waits for the mutex while the window keeps painting. Input stays queued until the
// handler has finished, as it would during any long handler.
DWORD WaitPainting(HANDLE mutex, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    const DWORD got = MsgWaitForMultipleObjects(1, &mutex, FALSE, spent < ms ? ms - spent : 0, QS_PAINT);
    if (got != WAIT_OBJECT_0 + 1) return got;
    MSG m;
    if (PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageA(&m);
  }
}

// The machine's lock, which every writer of its commands holds (telmora-cli's import too).
store::ScopeLock LockCommands(DWORD waitMs) {
  store::ScopeLock lock(store::Scope::Machine, waitMs, WaitPainting);
  if (!lock.Held()) Refuse(lock.state() == store::ScopeLock::State::TimedOut ? kLockTimedOut : kLockRefused);
  return lock;
}

// The handlers a description may name, then the popup menu's, which only this file wires.
// One kind of event for all: a table entry fits in the event's own storage.
struct NamedMethod {
  const char* name;
  void (TForm1::*method)(vcl::TObject*);
};
constexpr NamedMethod kMethods[] = {
    {"FormCreate", &TForm1::FormCreate},           {"Button1Click", &TForm1::Button1Click},
    {"ComboBox1Change", &TForm1::ComboBox1Change}, {"Button2Click", &TForm1::Button2Click},
    {"Button3Click", &TForm1::Button3Click},       {nullptr, &TForm1::RemoveCommand1Click},
    {nullptr, &TForm1::PopupMenu1Popup},
};
constexpr std::size_t kNamedMethods = 5;

// The events' callables are named types rather than lambdas: each one's type name is
// stored for the event, and a lambda's spells out its whole signature.
struct Method {
  TForm1* form;
  const NamedMethod* m;
  void operator()(vcl::TObject* sender) const { (form->*m->method)(sender); }
};
vcl::TNotifyEvent Handler(TForm1* form, const NamedMethod& m) { return Method{form, &m}; }

struct KeyDown {
  TForm1* form;
  void operator()(vcl::TObject* s, unsigned short& key, unsigned shift) const { form->ComboBox1KeyDown(s, key, shift); }
};
struct DropFiles {
  TForm1* form;
  void operator()(vcl::TObject* s, const std::vector<std::wstring>& files) const { form->FormDropFiles(s, files); }
};

}  // namespace

TForm1::TForm1(HWND owner, HKEY storeRoot)
    : vcl::TForm(owner), storeRoot_(storeRoot), popupMenu_(std::make_unique<vcl::TPopupMenu>()) {
  PopupMenu1 = popupMenu_.get();
  PopupMenu1->SetName("PopupMenu1");
  PopupMenu1->Add(RemoveCommandCaption(), Handler(this, kMethods[kNamedMethods]));
  PopupMenu1->SetOnPopup(Handler(this, kMethods[kNamedMethods + 1]));
  TELMORA_PHASE("popup menu");
  Load("TFORM1");  // binds the components (and wires the list, below), then FormCreate
}

vcl::TNotifyEvent TForm1::FindMethod(std::string_view name) {
  for (std::size_t i = 0; i < kNamedMethods; ++i)
    if (name == kMethods[i].name) return Handler(this, kMethods[i]);
  return {};
}

void TForm1::BindComponents() {
  Bind(GroupBox2, "GroupBox2");
  Bind(Edit3, "Edit3");
  Bind(Button3, "Button3");
  Bind(Edit1, "Edit1");
  Bind(Button1, "Button1");
  Bind(Image1, "Image1");
  Bind(Image2, "Image2");
  Bind(Label1, "Label1");
  Bind(Label2, "Label2");
  Bind(Label4, "Label4");
  Bind(Label5, "Label5");
  Bind(Label6, "Label6");
  Bind(Button2, "Button2");
  Bind(OpenDialog1, "OpenDialog1");
  Bind(ComboBox1, "ComboBox1");
  Bind(Label3, "Label3");
  Bind(Label7, "Label7");
  Bind(Label8, "Label8");
  Bind(Label9, "Label9");
  // The list's menu and keys are in place before FormCreate fills it.
  ComboBox1->SetPopupMenu(PopupMenu1);
  ComboBox1->SetOnKeyDown(KeyDown{this});
  SetOnDropFiles(DropFiles{this});
}

void TForm1::FormCreate(vcl::TObject*) { Button1Click(Button1); }

void TForm1::Button1Click(vcl::TObject*) { ansi::ListCommands(ComboBox1->Items(), storeRoot_); }

void TForm1::ComboBox1Change(vcl::TObject*) {
  const std::string keyName = ComboBox1->Text();
  Edit3->SetText(keyName);
  Edit1->SetText(ansi::ReadCommandPath(keyName, storeRoot_));
}

void TForm1::Button2Click(vcl::TObject*) {
  if (!OpenDialog1->Execute(Handle())) return;
  // An ANSI path would name another file (a "?" or a look-alike letter in place of one).
  std::string path;
  if (!ansi::NarrowExactly(OpenDialog1->FileNameW(), path)) Refuse(kPathOutsideCodePage);
  Edit1->SetText(path);
}

void TForm1::FormDropFiles(vcl::TObject*, const std::vector<std::wstring>& Files) {
  const std::wstring& file = Files.front();  // of several, the first counts
  if (dropped::IsFolder(file)) Refuse(kFolderIsNotAProgram);
  std::string path;
  if (!ansi::NarrowExactly(file, path)) Refuse(kPathOutsideCodePage);
  std::string name;
  if (Edit3->Text().empty() && ansi::NarrowExactly(dropped::NameWithoutExtension(file), name)) Edit3->SetText(name);
  Edit1->SetText(path);
}

void TForm1::Button3Click(vcl::TObject*) {
  // Read once: nothing below lets the boxes change (the lock's wait only paints).
  const std::string path = Edit1->Text(), command = Edit3->Text();
  // The Path box, then the Command box: either empty gives the same answer, once.
  if (path.empty() || command.empty()) {
    ShowMessage("Insufficient data!");
    return;
  }
  // "a\b" would say ok and define a key inside another, which nothing lists again.
  if (const char* fault = ansi::CommandNameFault(command))
    Refuse(std::string("The command cannot be defined: ") + fault);
  {
    const store::ScopeLock lock = LockCommands(lockWaitMs);
    ansi::DefineCommand(command, path, storeRoot_);
  }
  ShowMessage("ok");
  Button1Click(Button1);
}

void TForm1::ComboBox1KeyDown(vcl::TObject*, unsigned short& Key, unsigned Shift) {
  if (Key != VK_DELETE || Shift != vcl::ssNone || ComboBox1->ItemIndex() < 0) return;
  Key = 0;
  RemovePickedCommand();
}

void TForm1::PopupMenu1Popup(vcl::TObject*) {
  PopupMenu1->Item(0).SetEnabled(ComboBox1->ItemIndex() >= 0);
}

void TForm1::RemoveCommand1Click(vcl::TObject*) { RemovePickedCommand(); }

void TForm1::RemovePickedCommand() {
  if (ComboBox1->DroppedDown()) ComboBox1->SetDroppedDown(false);
  if (ComboBox1->ItemIndex() < 0) return;
  const std::string keyName = ComboBox1->Text();
  if (!AskYesNo(Handle(), "Remove the command " + keyName + "?")) return;
  // Machine scope, as everything the window does; both boxes keep their texts, so OK
  // defines the command again at once.
  std::string copyLeft;
  store::Removal removal;
  {
    const store::ScopeLock lock = LockCommands(lockWaitMs);
    removal = ansi::RemoveCommand(keyName, storeRoot_, &copyLeft);
  }
  Button1Click(Button1);
  if (!copyLeft.empty())
    Refuse("The command was removed, but its launcher copy " + copyLeft +
           " is in use. telmora-cli check --fix deletes it later.");
  // Removed, or no list to remove from (the refreshed list is empty and says so).
  if (removal.result != store::Removal::NoSuchCommand) return;
  // Gone already (removed elsewhere): the refreshed list says so. Still listed: the name as
  // listed is not the key's own name.
  const vcl::TStrings& items = ComboBox1->Items();
  for (std::size_t i = 0; i < items.Count(); ++i)
    if (items.Get(i) == keyName) Refuse(kNameOutsideCodePage);
}
