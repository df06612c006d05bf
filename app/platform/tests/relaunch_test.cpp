#include "tessarin/platform/relaunch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessarin::platform;

TEST(Relaunch, ProcessIdArgument) {
  EXPECT_EQ(relaunchArguments(4242), (std::vector<std::string>{"--after-pid", "4242"}));
  struct Case {
    const char* text;
    std::optional<pid_t> pid;
  };
  const Case cases[] = {{"4242", 4242}, {"2", 2},        {"1", std::nullopt},   {"0", std::nullopt},
                        {"-5", std::nullopt}, {"", std::nullopt}, {"12a", std::nullopt}, {" 12", std::nullopt},
                        {"99999999999", std::nullopt}, {"2147483648", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parseProcessId(c.text), c.pid) << c.text;
}

// The wait ends when the process ends, even while it is an unreaped zombie
// (the old copy's parent may not have collected it yet), and not before.
TEST(Relaunch, WaitEndsWhenTheProcessEnds) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[1]);
    char c;
    while (::read(fds[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(fds[0]);
  EXPECT_FALSE(waitForProcessEnd(child, 0));
  ::close(fds[1]);  // the child reads end of file and exits
  EXPECT_TRUE(waitForProcessEnd(child, 20000));
  int st = 0;
  ASSERT_EQ(::waitpid(child, &st, 0), child);
  EXPECT_TRUE(waitForProcessEnd(child, 0)) << "a process that is gone has ended";
}

TEST(Relaunch, OwnExecutableIsThisProgram) {
  const auto exe = installedExecutablePath();
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe->substr(exe->rfind('/') + 1), "kv_app_platform_tests");
  EXPECT_EQ(relaunchExecutablePath(), *exe);
}
