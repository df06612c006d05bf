#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <fcntl.h>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/testing/event_loop.h"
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
  WorkspaceChildren children;
  children.spawn = [&](const std::string& p, const std::vector<std::string>& a, const std::string& wd) {
    spawned.push_back({p, a, wd});
    return true;
  };
  children.watch = [&](const std::string& p, const std::vector<std::string>& a, std::function<void(int)>) {
    spawned.push_back({p, a, ""});
    return true;
  };
  auto ws = makeFreedesktopWorkspace(paths, children);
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
  auto ws = makeFreedesktopWorkspace(paths, {[](auto&&...) { return true; }, [](auto&&...) { return true; }});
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

// A stand-in for xdg-open on PATH that ends as xdg-open does: 3 when no
// program is set up for the item, 2 for a file that is not there, 4 when
// the program it ran failed. "slow" waits until the test lets it end.
TEST(FreedesktopWorkspace, TheOpenersExitStatusIsReadWithoutWaitingForIt) {
  kv::test_support::TempDir tmp("kv-opener");
  const std::filesystem::path bin = std::filesystem::path(tmp.path()) / "bin";
  std::filesystem::create_directories(bin);
  const std::string gate = tmp.path() + "/gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  {
    // The path in single quotes, whatever it holds (a "'" ends the quotes,
    // is escaped and opens them again).
    std::string quoted = "'";
    for (char c : gate) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\ncase \"$1\" in\n  *no-handler*) exit 3 ;;\n  *missing*) exit 2 ;;\n  *broken*) exit 4 ;;\n"
              "  *slow*) read line < " << quoted << "; exit 3 ;;\nesac\nexit 0\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);

  auto ws = makeFreedesktopWorkspace(DesktopPaths{});
  struct Case {
    std::string target;
    OpenOutcome outcome;
  };
  const std::vector<Case> cases{
      {"https://no-handler.example/search?q=hello+world", OpenOutcome::noHandler},
      {"/tmp/missing.txt", OpenOutcome::missing},
      {"/tmp/broken.odt", OpenOutcome::failed},
      {"https://example.org/", OpenOutcome::opened},
  };
  for (const auto& c : cases) {
    std::optional<OpenOutcome> got;
    auto done = [&](OpenOutcome o) { got = o; };
    ASSERT_TRUE(c.target.front() == '/' ? ws->openPath(c.target, done) : ws->openUrl(c.target, done)) << c.target;
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); })) << c.target;
    EXPECT_EQ(*got, c.outcome) << c.target;
  }

  // The call returns while the opener still runs; its end is told later.
  std::optional<OpenOutcome> slow;
  ASSERT_TRUE(ws->openUrl("https://slow.example/", [&](OpenOutcome o) { slow = o; }));
  EXPECT_FALSE(slow.has_value());
  // Let it end, once it waits at the gate.
  ASSERT_TRUE(waitUntil([&] {
    const int fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    const bool wrote = ::write(fd, "go\n", 3) == 3;
    ::close(fd);
    return wrote;
  }));
  ASSERT_TRUE(waitUntil([&] { return slow.has_value(); }));
  EXPECT_EQ(*slow, OpenOutcome::noHandler);

  // Nothing is started when the opener is not there.
  setenv("PATH", tmp.path().c_str(), 1);
  EXPECT_FALSE(ws->openUrl("https://example.org/", [](OpenOutcome) {}));
  setenv("PATH", savedPath.c_str(), 1);
}

// With no trash folder to be had (a file stands where it would go), Qt
// files the item under the working directory; the workspace puts it back
// and says the move failed.
TEST(FreedesktopWorkspace, AMoveToTheTrashThatFindsNoTrashFolderFailsAndLeavesTheItem) {
  kv::test_support::TempDir tmp("kv-notrash");
  const std::filesystem::path data = std::filesystem::path(tmp.path()) / "data";
  const std::filesystem::path cwd = std::filesystem::path(tmp.path()) / "cwd";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(cwd);
  std::ofstream(data / "Trash") << "not a folder";
  const std::string item = tmp.path() + "/report.txt";
  std::ofstream(item) << "words";
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const std::string savedData = oldData ? oldData : "";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const auto savedCwd = std::filesystem::current_path();
  std::filesystem::current_path(cwd);

  DesktopPaths paths;
  paths.dataHome = data.string();
  auto ws = makeFreedesktopWorkspace(paths, {[](auto&&...) { return true; }, [](auto&&...) { return true; }});
  const bool moved = ws->moveToTrash(item);
  const bool keptHere = std::filesystem::is_empty(cwd);
  // Once the trash can be made, the same move goes there.
  std::filesystem::remove(data / "Trash");
  const bool movedToTrash = ws->moveToTrash(item);

  std::filesystem::current_path(savedCwd);
  if (oldData) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  EXPECT_FALSE(moved);
  EXPECT_TRUE(keptHere);
  EXPECT_TRUE(movedToTrash);
  EXPECT_FALSE(std::filesystem::exists(item));
  EXPECT_TRUE(std::filesystem::exists(data / "Trash" / "files" / "report.txt"));
}
