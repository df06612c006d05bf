// A thread the release left running (an indexer stuck past the bound, a
// search) may still be at work while the process exits: nothing it can reach
// is destroyed by exit.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

TEST(ExitTest, AThreadStillSearchingAtExitFindsTheTablesIntact) {
  char* const argv[] = {const_cast<char*>(KV_EXIT_WHILE_SEARCHING), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, KV_EXIT_WHILE_SEARCHING, nullptr, nullptr, argv, environ), 0);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) ASSERT_EQ(errno, EINTR) << std::strerror(errno);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  // 1: a round after exit answered otherwise; 2: the first round was wrong;
  // 3: the thread stopped after exit began.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
