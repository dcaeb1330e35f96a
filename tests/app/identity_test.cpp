// What Windows reads from the built telmora.exe itself: the version record, the icon, the
// manifest and the form description; and what the file's headers say: imports and size.
// Nothing here runs the executable, so a 64-bit build of this test checks a 32-bit
// telmora.exe as well (--exe=PATH --form=PATH).
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../support/files.h"
#include "../support/pe_file.h"
#include "exe_path.h"
#include "telmora_version.h"

namespace {

std::string& FormFile() {
  static std::string file = TELMORA_FORM;
  return file;
}

std::string ReadAll(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) if (c == '/') c = '\\';
  return testing_support::ReadFileBytes(path);
}

class VersionRecord : public ::testing::Test {
protected:
  void SetUp() override {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(ExePath().c_str(), &handle);
    ASSERT_NE(size, 0u) << "no version record in " << ExePath();
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoA(ExePath().c_str(), 0, size, data_.data()));
  }
  bool Query(const std::string& path, void** value, UINT* len) {
    return VerQueryValueA(data_.data(), path.c_str(), value, len) != FALSE;
  }
  std::vector<char> data_;
};

TEST_F(VersionRecord, FixedPartNamesVersionFlagsOsAndType) {
  void* p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(Query("\\", &p, &len));
  ASSERT_GE(len, sizeof(VS_FIXEDFILEINFO));
  const auto* f = static_cast<const VS_FIXEDFILEINFO*>(p);
  EXPECT_EQ(f->dwSignature, 0xFEEF04BDu);
  // The project's version, as the build configured it: major.minor in MS, patch.0 in LS.
  const WORD v[] = {TELMORA_VERSION_LIST};
  EXPECT_EQ(f->dwFileVersionMS, MAKELONG(v[1], v[0]));
  EXPECT_EQ(f->dwFileVersionLS, MAKELONG(v[3], v[2]));
  EXPECT_EQ(f->dwProductVersionMS, MAKELONG(v[1], v[0]));
  EXPECT_EQ(f->dwProductVersionLS, MAKELONG(v[3], v[2]));
  EXPECT_EQ(f->dwFileFlags & f->dwFileFlagsMask, 0u);
  EXPECT_EQ(f->dwFileOS, DWORD(VOS__WINDOWS32));
  EXPECT_EQ(f->dwFileType, DWORD(VFT_APP));
}

TEST_F(VersionRecord, OneTranslationChineseHongKongBig5) {
  void* p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(Query("\\VarFileInfo\\Translation", &p, &len));
  ASSERT_EQ(len, 4u) << "exactly one language/code page pair";
  const WORD* t = static_cast<const WORD*>(p);
  EXPECT_EQ(t[0], 0x0C04);
  EXPECT_EQ(t[1], 950);
}

TEST_F(VersionRecord, EveryStringOfTheBlock) {
  const struct {
    const char* name;
    const char* value;
  } fields[] = {
      {"CompanyName", "Vornak Softwares"},
      {"FileDescription", "Vornak Telmora"},
      {"FileVersion", TELMORA_VERSION_QUAD},
      {"InternalName", "telmora"},
      {"LegalCopyright", "Copyright (c) 2026 Vornak Softwares"},
      {"LegalTrademarks", ""},
      {"OriginalFilename", "telmora"},
      {"ProductName", "Vornak Telmora Beta"},
      {"ProductVersion", "BETA"},
      {"Comments", ""},
  };
  for (const auto& f : fields) {
    void* p = nullptr;
    UINT len = 0;
    ASSERT_TRUE(Query(std::string("\\StringFileInfo\\0C0403B6\\") + f.name, &p, &len))
        << f.name << " is missing";
    std::string value = len ? std::string(static_cast<const char*>(p)) : std::string();
    EXPECT_EQ(value, f.value) << f.name;
  }
}

class ExeResources : public ::testing::Test {
protected:
  void SetUp() override {
    // Wine connects a process to its desktop on first use; a drawing call made before that
    // waits 10 s for it, asking for the desktop window first does not.
    GetDesktopWindow();
    module_ = LoadLibraryExA(ExePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr) << ExePath();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  std::string Bytes(HRSRC res) {
    HGLOBAL g = LoadResource(module_, res);
    auto* p = static_cast<const char*>(LockResource(g));
    return p ? std::string(p, SizeofResource(module_, res)) : std::string();
  }
  HMODULE module_ = nullptr;
};

#pragma pack(push, 2)
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(ExeResources, MainIconIsOne32x32ImageIn16Colours) {
  HRSRC res = FindResourceA(module_, "MAINICON", reinterpret_cast<LPCSTR>(RT_GROUP_ICON));
  ASSERT_NE(res, nullptr);
  std::string dir = Bytes(res);
  ASSERT_GE(dir.size(), 6u + sizeof(GroupIconEntry));
  const WORD* head = reinterpret_cast<const WORD*>(dir.data());
  EXPECT_EQ(head[1], 1) << "an icon";
  ASSERT_EQ(head[2], 1) << "one image";
  const auto* e = reinterpret_cast<const GroupIconEntry*>(dir.data() + 6);
  EXPECT_EQ(e->width, 32);
  EXPECT_EQ(e->height, 32);
  EXPECT_EQ(e->colours, 16);
  EXPECT_EQ(e->bitCount, 4);

  // And Windows loads it at that size.
  HICON icon = static_cast<HICON>(LoadImageA(module_, "MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bm{};
  GetObjectA(info.hbmMask, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 32);
  EXPECT_EQ(bm.bmHeight, info.hbmColor ? 32 : 64);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
}

BOOL CALLBACK CountName(HMODULE, LPCSTR, LPSTR, LONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// Without it a 32-bit build writing under HKEY_LOCAL_MACHINE would be silently virtualized.
TEST_F(ExeResources, OneManifestAskingForHighestAvailableAndCommonControls6) {
  int manifests = 0;
  EnumResourceNamesA(module_, reinterpret_cast<LPCSTR>(RT_MANIFEST), CountName,
                     reinterpret_cast<LONG_PTR>(&manifests));
  EXPECT_EQ(manifests, 1);
  HRSRC res = FindResourceA(module_, MAKEINTRESOURCEA(1), reinterpret_cast<LPCSTR>(RT_MANIFEST));
  ASSERT_NE(res, nullptr);
  std::string xml = Bytes(res);
  EXPECT_NE(xml.find("level=\"highestAvailable\""), std::string::npos);
  EXPECT_NE(xml.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
}

// The description the window is built from is the binary form this build made from Unit1.dfm
// and the pictures, byte for byte.
TEST_F(ExeResources, FormDescriptionIsTheOneThisBuildMade) {
  HRSRC res = FindResourceA(module_, "TFORM1", reinterpret_cast<LPCSTR>(RT_RCDATA));
  ASSERT_NE(res, nullptr) << "no TFORM1 resource";
  const std::string stored = Bytes(res);
  const std::string built = ReadAll(FormFile());
  ASSERT_FALSE(built.empty()) << "cannot read " << FormFile();
  EXPECT_EQ(stored.rfind("TPF0\x06" "TForm1\x05" "Form1", 0), 0u) << stored.substr(0, 40);
  EXPECT_EQ(stored.size(), built.size());
  EXPECT_TRUE(stored == built) << "TFORM1 differs from " << FormFile();
}

using testing_support::PeFile;
using testing_support::ReadPe;

class ExeHeaders : public ::testing::Test {
protected:
  void SetUp() override {
    bytes_ = ReadAll(::ExeFile());
    ASSERT_FALSE(bytes_.empty()) << "cannot read " << ::ExeFile();
    pe_ = ReadPe(bytes_);
    ASSERT_EQ(pe_.error, "") << ::ExeFile();
  }
  std::string bytes_;
  PeFile pe_;
};

// One static executable: the C++ run time, winpthread and libjpeg are linked in, so nothing
// but the system's own DLLs needs to be beside it.
TEST_F(ExeHeaders, ImportsNothingButSystemDlls) {
  const char* const system[] = {"kernel32.dll", "user32.dll", "gdi32.dll",    "advapi32.dll", "comdlg32.dll",
                                "comctl32.dll", "shell32.dll", "ole32.dll",   "oleaut32.dll", "msvcrt.dll",
                                "ntdll.dll",    "uxtheme.dll", "shlwapi.dll", "version.dll"};
  ASSERT_FALSE(pe_.dlls.empty()) << "no import table";
  std::string all;
  for (std::string dll : pe_.dlls) {
    for (char& c : dll) c = char(std::tolower(static_cast<unsigned char>(c)));
    all += dll + " ";
    bool known = dll.rfind("api-ms-win-", 0) == 0;
    for (const char* s : system) known = known || dll == s;
    EXPECT_TRUE(known) << dll << " is not a system DLL";
  }
  std::printf("[ info ] %s imports %s\n", ::ExeFile().c_str(), all.c_str());
}

// A 32-bit or 64-bit Windows GUI program with headers that agree, stripped of symbols and
// debug information.
TEST_F(ExeHeaders, IsAStrippedGuiProgramOfItsBitness) {
  const bool x86 = pe_.machine == IMAGE_FILE_MACHINE_I386, x64 = pe_.machine == IMAGE_FILE_MACHINE_AMD64;
  EXPECT_TRUE(x86 || x64) << "machine " << pe_.machine;
  EXPECT_EQ(pe_.magic, x86 ? IMAGE_NT_OPTIONAL_HDR32_MAGIC : IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(pe_.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  EXPECT_EQ(pe_.symbols, 0u) << "a symbol table";
  for (const std::string& s : pe_.sections) EXPECT_NE(s.rfind(".debug", 0), 0u) << "section " << s;
  std::printf("[ info ] %s: %s, %zu bytes (%zu KB)\n", ::ExeFile().c_str(), x86 ? "i386" : "x86_64", pe_.size,
              pe_.size / 1024);
}

}  // namespace

// --exe=PATH and --form=PATH check another build's telmora.exe and its description.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--exe=", 0) == 0) ::ExeFile() = arg.substr(6);
    else if (arg.rfind("--form=", 0) == 0) FormFile() = arg.substr(7);
    else {
      std::fprintf(stderr, "usage: app_identity_test [gtest options] [--exe=PATH] [--form=PATH]\n");
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
