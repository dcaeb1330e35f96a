// An alias command (its default value a launcher copy in the machine's commands folder) in the
// real window: picking it shows the copy's path, OK writes that path again and keeps the
// launcher values, removing it deletes the copy too.
#include <windows.h>

#include <shlobj.h>

#include <string>

#include <gtest/gtest.h>

#include "window_fixture.h"

namespace e2e {
namespace {

std::string MachineFolder() {
  char path[MAX_PATH];
  if (SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return "";
  return std::string(path) + "\\Telmora\\commands";
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class AliasE2E : public WindowE2E {
protected:
  // The command's key as telmora-cli writes it, and a file standing for its copy (the window
  // never looks inside it).
  std::string MakeAlias(const std::string& key) {
    Own(key);
    const std::string folder = MachineFolder();
    CreateDirectoryA(folder.substr(0, folder.rfind('\\')).c_str(), nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string copy = folder + "\\" + key;
    EXPECT_TRUE(CopyFileA(Paths().mark.c_str(), copy.c_str(), FALSE));
    OwnFile(copy);
    EXPECT_EQ(SetValue(key, "TelmoraTarget", REG_SZ, Sz("https://www.example.com/?q=%*")), ERROR_SUCCESS);
    EXPECT_EQ(SetValue(key, "TelmoraArguments", REG_SZ, Sz("%*")), ERROR_SUCCESS);
    EXPECT_EQ(SetValue(key, "", REG_SZ, Sz(copy)), ERROR_SUCCESS);
    return copy;
  }

  void Pick(Telmora& app, const std::string& key) {
    const int index = IndexOf(app.Items(), key);
    ASSERT_GE(index, 0) << Listing(app.Items());
    ASSERT_TRUE(app.PickWithKeys(index));
    ASSERT_TRUE(WaitUntil([&] { return app.Command() == key; })) << app.Command();
  }
};

TEST_F(AliasE2E, PickingShowsTheCopyOkKeepsItAndRemovingDeletesIt) {
  const std::string copy = MakeAlias("e2e-alias.EXE");
  const std::string other = MakeAlias("e2e-alias-other.EXE");
  Telmora& app = Start();
  ASSERT_TRUE(app.Ready());
  Pick(app, "e2e-alias.EXE");
  EXPECT_EQ(app.Path(), copy);

  // OK writes the same path again: the command keeps its launcher values and its copy.
  ExpectMessage(app, "ok");
  EXPECT_EQ(DefaultValue("e2e-alias.EXE").data, Sz(copy));
  EXPECT_EQ(NamedValue("e2e-alias.EXE", "TelmoraTarget").data, Sz("https://www.example.com/?q=%*"));
  EXPECT_EQ(NamedValue("e2e-alias.EXE", "TelmoraArguments").data, Sz("%*"));
  EXPECT_TRUE(FileExists(copy));

  // Removed with the Delete key and Yes: the key and the copy go, the other command's stay.
  Pick(app, "e2e-alias.EXE");
  ASSERT_TRUE(app.FocusList());
  Tap(VK_DELETE);
  Dialog d;
  ASSERT_TRUE(WaitDialog(app.Pid(), &d)) << "no question";
  EXPECT_EQ(d.text, "Remove the command e2e-alias.EXE?");
  Click(GetDlgItem(d.window, IDYES));
  EXPECT_TRUE(WaitUntil([&] { return !CommandExists("e2e-alias.EXE"); }));
  EXPECT_TRUE(WaitUntil([&] { return !FileExists(copy); })) << "the copy stays";
  EXPECT_TRUE(FileExists(other));
  EXPECT_TRUE(CommandExists("e2e-alias-other.EXE"));
  EXPECT_TRUE(app.NoDialog()) << "a dialog followed the removal";

  // OK with another program's path makes the other command plain: its copy goes.
  Pick(app, "e2e-alias-other.EXE");
  ASSERT_TRUE(app.SetBox(app.PathBox(), "C:\\windows\\notepad.exe"));
  ExpectMessage(app, "ok");
  EXPECT_EQ(DefaultValue("e2e-alias-other.EXE").data, Sz("C:\\windows\\notepad.exe"));
  EXPECT_EQ(NamedValue("e2e-alias-other.EXE", "TelmoraTarget").status, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(FileExists(other));
}

}  // namespace
}  // namespace e2e
