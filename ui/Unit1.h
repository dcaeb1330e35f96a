#pragma once
// The main window: its layout is the description Unit1.dfm (stored in binary form as
// resource TFORM1); this class holds the behaviour.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "vcl/dialogs.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/menus.h"
#include "vcl/stdctrls.h"

class TForm1 : public vcl::TForm {
public:
  // storeRoot: where the commands live, HKEY_LOCAL_MACHINE; in-process tests give a scratch key.
  explicit TForm1(HWND owner, HKEY storeRoot = HKEY_LOCAL_MACHINE);
  const char* ClassName() const override { return "TForm1"; }

  vcl::TGroupBox* GroupBox2 = nullptr;
  vcl::TEdit* Edit3 = nullptr;  // the Command box
  vcl::TButton* Button3 = nullptr;
  vcl::TEdit* Edit1 = nullptr;  // the Path box
  vcl::TButton* Button1 = nullptr;
  vcl::TImage* Image1 = nullptr;
  vcl::TImage* Image2 = nullptr;
  vcl::TLabel* Label1 = nullptr;
  vcl::TLabel* Label2 = nullptr;
  vcl::TLabel* Label4 = nullptr;
  vcl::TLabel* Label5 = nullptr;
  vcl::TLabel* Label6 = nullptr;
  vcl::TButton* Button2 = nullptr;
  vcl::TOpenDialog* OpenDialog1 = nullptr;
  vcl::TComboBox* ComboBox1 = nullptr;  // the command list
  vcl::TLabel* Label3 = nullptr;
  vcl::TLabel* Label7 = nullptr;
  vcl::TLabel* Label8 = nullptr;
  vcl::TLabel* Label9 = nullptr;
  // The command list's menu; behaviour only, so it is built here, not in the description.
  vcl::TPopupMenu* PopupMenu1 = nullptr;
  // How long OK and Remove wait for another writer of the commands (an import) to finish;
  // then an error box says so and nothing is written.
  DWORD lockWaitMs = 60000;

  void FormCreate(vcl::TObject* Sender);
  void Button1Click(vcl::TObject* Sender);
  void ComboBox1Change(vcl::TObject* Sender);
  void Button2Click(vcl::TObject* Sender);
  void Button3Click(vcl::TObject* Sender);
  void ComboBox1KeyDown(vcl::TObject* Sender, unsigned short& Key, unsigned Shift);
  void PopupMenu1Popup(vcl::TObject* Sender);
  void RemoveCommand1Click(vcl::TObject* Sender);
  // A file dropped from the shell: as if picked with the browse button.
  void FormDropFiles(vcl::TObject* Sender, const std::vector<std::wstring>& Files);

protected:
  vcl::TNotifyEvent FindMethod(std::string_view name) override;
  void BindComponents() override;

private:
  // Asks about the picked command and removes it on Yes.
  void RemovePickedCommand();

  const HKEY storeRoot_;
  std::unique_ptr<vcl::TPopupMenu> popupMenu_;
};

extern TForm1* Form1;
