#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include "tessarin/platform/workspace.h"

using namespace tessarin::platform;

namespace {
struct Spawned {
  std::string program;
  std::vector<std::string> args;
  std::string workingDir;
  bool operator==(const Spawned&) const = default;
};
}  // namespace

TEST(FreedesktopWorkspace, ChildrenGetArgumentListsAndAbsolutePathsOnly) {
  // No session bus: revealing falls back to opening the folder.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  static int argc = 1;
  static char name[] = "kv_platform_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);

  std::vector<Spawned> spawned;
  DesktopPaths paths;
  auto ws = makeFreedesktopWorkspace(paths, [&](const std::string& p, const std::vector<std::string>& a,
                                                const std::string& wd) {
    spawned.push_back({p, a, wd});
    return true;
  });
  EXPECT_TRUE(ws->openPath("/home/u/My File.txt"));
  EXPECT_FALSE(ws->openPath("relative/file.txt"));
  EXPECT_FALSE(ws->openPath("--help"));
  EXPECT_TRUE(ws->openUrl("https://example.org/?q=a b"));
  EXPECT_FALSE(ws->openUrl("-e"));
  EXPECT_TRUE(ws->revealPath("/home/u/Documents/report.pdf"));
  EXPECT_TRUE(ws->launch({"editor", "--new", "/tmp/a; rm -rf ~"}, "/srv"));
  EXPECT_FALSE(ws->launch({}, ""));
  EXPECT_EQ(spawned, (std::vector<Spawned>{{"xdg-open", {"/home/u/My File.txt"}, ""},
                                          {"xdg-open", {"https://example.org/?q=a b"}, ""},
                                          {"xdg-open", {"/home/u/Documents"}, ""},
                                          {"editor", {"--new", "/tmp/a; rm -rf ~"}, "/srv"}}));
}

TEST(FreedesktopWorkspace, SignalsReachOnlyOurOwnOtherProcesses) {
  DesktopPaths paths;
  auto ws = makeFreedesktopWorkspace(paths, [](auto&&...) { return true; });
  EXPECT_FALSE(ws->terminateProcess(1, false));
  EXPECT_FALSE(ws->terminateProcess(::getpid(), true));
  EXPECT_FALSE(ws->terminateProcess(0, false));
  EXPECT_FALSE(ws->terminateProcess(-5, true));

  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ws->terminateProcess(child, false));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  // Gone now: nothing to signal.
  EXPECT_FALSE(ws->terminateProcess(child, true));
}
