// Entry of the end-to-end suite. Real input needs a real display: the suite runs itself again
// inside a Wine desktop of its own on the X server named by DISPLAY (the rest of the tests stay
// on the headless driver), and hands back the inner run's result.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "driver.h"
#include "raw_registry.h"
#include "telmora_window.h"

namespace {

constexpr const char* kResultFlag = "--e2e-result=";

// Nothing outside what the tests create and remove may change under App Paths, in either
// registry view.
class AppPathsUnchanged : public ::testing::Environment {
public:
  void SetUp() override {
    own_ = e2e::DumpTree(HKEY_LOCAL_MACHINE, e2e::kAppPaths);
    other_ = e2e::DumpTree(HKEY_LOCAL_MACHINE, e2e::kAppPaths, e2e::OtherView());
  }
  void TearDown() override {
    EXPECT_EQ(own_, e2e::DumpTree(HKEY_LOCAL_MACHINE, e2e::kAppPaths))
        << "the App Paths key differs after the suite";
    EXPECT_EQ(other_, e2e::DumpTree(HKEY_LOCAL_MACHINE, e2e::kAppPaths, e2e::OtherView()))
        << "the other registry view's App Paths key differs after the suite";
  }

private:
  std::string own_, other_;
};

std::string SelfPath() {
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  return std::string(self, n);
}

int RunInner(int argc, char** argv, const std::string& resultFile) {
  // A crash here or in the program under test ends that process instead of waiting in a
  // debugger; the tests see it end.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new AppPathsUnchanged);
  const int rc = RUN_ALL_TESTS();
  if (FILE* f = std::fopen(resultFile.c_str(), "w")) {
    std::fprintf(f, "%d\n", rc);
    std::fclose(f);
  }
  return rc;
}

int RunOuter(int argc, char** argv) {
  char display[256] = {};
  if (!GetEnvironmentVariableA("DISPLAY", display, sizeof display) || !display[0]) {
    std::fprintf(stderr,
                 "e2e: these tests need an X display for real input (scripts/test starts one); "
                 "DISPLAY is not set\n");
    return 1;
  }
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string tag = "telmora-e2e-" + std::to_string(GetCurrentProcessId());
  const std::string resultFile = std::string(temp) + tag + ".result";
  DeleteFileA(resultFile.c_str());

  std::string cmd = "C:\\windows\\explorer.exe /desktop=" + tag + ",1024x768,x11 \"" + SelfPath() +
                    "\"";
  for (int i = 1; i < argc; ++i) cmd += " \"" + std::string(argv[i]) + "\"";
  cmd += " \"" + std::string(kResultFlag) + resultFile + "\"";

  // Everything the run starts stays in one job, so that a hung run can be ended whole.
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  e2e::ChildProcess desktop;
  if (!desktop.Start(e2e::Widen(cmd), {.job = job})) {
    std::fprintf(stderr, "e2e: cannot start the desktop: %s\n", cmd.c_str());
    if (job) CloseHandle(job);
    return 1;
  }
  if (!desktop.Ended(560000)) {
    std::fprintf(stderr, "e2e: the suite did not finish in time\n");
    if (job) TerminateJobObject(job, 1);
    CloseHandle(job);
    return 1;
  }
  if (job) CloseHandle(job);
  int rc = 1;
  FILE* f = std::fopen(resultFile.c_str(), "r");
  if (!f || std::fscanf(f, "%d", &rc) != 1) {
    std::fprintf(stderr, "e2e: the suite left no result\n");
    rc = 1;
  }
  if (f) std::fclose(f);
  DeleteFileA(resultFile.c_str());
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::string resultFile;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--telmora=", 0) == 0) e2e::Paths().telmora = e2e::DosPath(arg.substr(10));
    else if (arg.rfind("--mark=", 0) == 0) e2e::Paths().mark = e2e::DosPath(arg.substr(7));
    if (arg.rfind(kResultFlag, 0) == 0) resultFile = arg.substr(std::string(kResultFlag).size());
    else argv[kept++] = argv[i];
  }
  if (resultFile.empty()) return RunOuter(kept, argv);
  argv[kept] = nullptr;
  return RunInner(kept, argv, resultFile);
}
