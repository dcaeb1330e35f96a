#include "ui/Unit1.h"

#include "app/dialogs.h"
#include "ui/ansi_commands.h"

TForm1* Form1 = nullptr;
HKEY TForm1::StoreRoot = HKEY_LOCAL_MACHINE;

TForm1::TForm1(HWND owner) : vcl::TForm(owner) { Load("TFORM1"); }

vcl::TNotifyEvent TForm1::FindMethod(std::string_view name) {
  static const struct {
    const char* name;
    void (TForm1::*method)(vcl::TObject*);
  } kMethods[] = {
      {"FormCreate", &TForm1::FormCreate},           {"Button1Click", &TForm1::Button1Click},
      {"ComboBox1Change", &TForm1::ComboBox1Change}, {"Button2Click", &TForm1::Button2Click},
      {"Button3Click", &TForm1::Button3Click},
  };
  for (const auto& m : kMethods)
    if (name == m.name) return [this, method = m.method](vcl::TObject* sender) { (this->*method)(sender); };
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
}

void TForm1::FormCreate(vcl::TObject*) { Button1Click(Button1); }

void TForm1::Button1Click(vcl::TObject*) { ansi::ListCommands(ComboBox1->Items(), StoreRoot); }

void TForm1::ComboBox1Change(vcl::TObject*) {
  const std::string keyName = ComboBox1->Text();
  Edit3->SetText(keyName);
  Edit1->SetText(ansi::ReadCommandPath(keyName, StoreRoot));
}

void TForm1::Button2Click(vcl::TObject*) {
  if (OpenDialog1->Execute(Handle())) Edit1->SetText(OpenDialog1->FileName());
}

void TForm1::Button3Click(vcl::TObject*) {
  // The Path box is looked at first; both give the same answer.
  if (Edit1->Text().empty()) {
    ShowMessage("Insufficient data!");
    return;
  }
  if (Edit3->Text().empty()) {
    ShowMessage("Insufficient data!");
    return;
  }
  ansi::DefineCommand(Edit3->Text(), Edit1->Text(), StoreRoot);
  ShowMessage("ok");
  Button1Click(Button1);
}
