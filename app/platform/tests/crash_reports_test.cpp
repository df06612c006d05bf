// Crash reports: the stamped name, and a process that dies of a fatal
// signal leaving its report while still dying of that signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/crash_reports.h"

namespace tessarin::platform {
namespace {

namespace fs = std::filesystem;

TEST(CrashReports, FileNameIsTheUtcStamp) {
  struct {
    std::int64_t seconds;
    const char* name;
  } cases[] = {
      {0, "Tessarin-19700101-000000.crash"},
      {1772352942, "Tessarin-20260301-081542.crash"},
      {951825600, "Tessarin-20000229-120000.crash"},  // a leap day
      {4102444799, "Tessarin-20991231-235959.crash"},
  };
  for (const auto& c : cases) {
    char out[64];
    EXPECT_EQ(crashReportFileName(c.seconds, out, sizeof(out)), std::strlen(c.name));
    EXPECT_STREQ(out, c.name);
  }
  char tiny[10];
  EXPECT_EQ(crashReportFileName(0, tiny, sizeof(tiny)), 0u);
  EXPECT_STREQ(tiny, "");
}

// The child installs the handler and dies; returns how it ended.
int crashChild(const std::string& folder, int how) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!installCrashHandler(folder, "Version: 9.9 (99)")) ::_exit(3);
    if (how == SIGSEGV) {
      volatile int* nowhere = nullptr;
      *nowhere = 1;
    }
    ::raise(how);
    ::_exit(4);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(CrashReports, AFatalSignalLeavesOneReportAndStillEndsTheProcess) {
  for (int sig : {SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(sig);
    kv::test_support::TempDir dir;
    const std::string folder = dir.path() + "/state/crash";
    const int status = crashChild(folder, sig);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    std::vector<fs::path> reports;
    for (const auto& e : fs::directory_iterator(folder)) reports.push_back(e.path());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].filename().string().rfind("Tessarin-", 0), 0u);
    EXPECT_EQ(reports[0].extension(), ".crash");
    std::ifstream in(reports[0]);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Version: 9.9 (99)"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find(sig == SIGSEGV ? "(SIGSEGV)" : "(SIGABRT)"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Backtrace:"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // reports stay the user's
  }
}

}  // namespace
}  // namespace tessarin::platform
