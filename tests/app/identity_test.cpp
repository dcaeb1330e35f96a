// What Windows reads from the built telmora.exe itself: the version record, the icon and
// the manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exe_path.h"

namespace {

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
  EXPECT_EQ(f->dwFileVersionMS, MAKELONG(1, 0));   // 0.1
  EXPECT_EQ(f->dwFileVersionLS, MAKELONG(0, 1));   // .1.0
  EXPECT_EQ(f->dwProductVersionMS, MAKELONG(1, 0));
  EXPECT_EQ(f->dwProductVersionLS, MAKELONG(0, 1));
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
      {"FileVersion", "0.1.1.0"},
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

}  // namespace
