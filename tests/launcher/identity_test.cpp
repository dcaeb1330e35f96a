// telmora-run.exe read as a file: a GUI program of its bitness with its own entry point,
// importing only the system DLLs it is allowed, at most 32 KB, with its manifest. Runs no
// process of it, so scripts/test also points it at the i686 build (--exe=PATH).
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>

#include "tests/support/files.h"
#include "tests/support/pe_file.h"
#include "tests/support/wait.h"

namespace {

std::string& ExeFile() {
  static std::string file = TELMORA_RUN_EXE;
  return file;
}

class RunExe : public ::testing::Test {
protected:
  void SetUp() override {
    bytes_ = testing_support::ReadFileBytes(testing_support::DosPath(ExeFile()));
    ASSERT_FALSE(bytes_.empty()) << "cannot read " << ExeFile();
    pe_ = testing_support::ReadPe(bytes_);
    ASSERT_EQ(pe_.error, "") << ExeFile();
  }
  std::string bytes_;
  testing_support::PeFile pe_;
};

// No C++ or C run time: nothing but these system DLLs, and none of msvcrt's.
TEST_F(RunExe, ImportsOnlyItsSystemDlls) {
  const std::set<std::string> allowed = {"kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll", "shlwapi.dll"};
  ASSERT_FALSE(pe_.dlls.empty()) << "no import table";
  std::string all;
  for (std::string dll : pe_.dlls) {
    for (char& c : dll) c = char(std::tolower(static_cast<unsigned char>(c)));
    all += dll + " ";
    EXPECT_TRUE(allowed.count(dll)) << dll << " is imported";
  }
  std::printf("[ info ] %s imports %s\n", ExeFile().c_str(), all.c_str());
}

TEST_F(RunExe, IsASmallStrippedGuiProgram) {
  const bool x86 = pe_.machine == IMAGE_FILE_MACHINE_I386, x64 = pe_.machine == IMAGE_FILE_MACHINE_AMD64;
  EXPECT_TRUE(x86 || x64) << "machine " << pe_.machine;
  EXPECT_EQ(pe_.magic, x86 ? IMAGE_NT_OPTIONAL_HDR32_MAGIC : IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(pe_.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  EXPECT_NE(pe_.entry, 0u);
  EXPECT_EQ(pe_.symbols, 0u) << "a symbol table";
  EXPECT_LE(pe_.size, 32u * 1024) << "bytes";
  std::printf("[ info ] %s: %s, %zu bytes (%.1f KB)\n", ExeFile().c_str(), x86 ? "i386" : "x86_64", pe_.size,
              double(pe_.size) / 1024);
}

// Its manifest runs it as the caller: a copy named like an installer is not asked to elevate.
TEST_F(RunExe, RunsAsTheCaller) {
  const std::string path = testing_support::DosPath(ExeFile());
  HMODULE m = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(m, nullptr) << GetLastError();
  HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  ASSERT_NE(r, nullptr) << "no manifest";
  const char* data = static_cast<const char*>(LockResource(LoadResource(m, r)));
  const std::string manifest(data, SizeofResource(m, r));
  FreeLibrary(m);
  EXPECT_NE(manifest.find("requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << manifest;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--exe=", 0) == 0) {
      ExeFile() = arg.substr(6);
    } else {
      std::fprintf(stderr, "usage: launcher_identity_test [gtest options] [--exe=PATH]\n");
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
