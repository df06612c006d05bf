// Under an X server: the layout groups set with setxkbmap are listed in
// order, and selecting one locks that group.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include "tessarin/platform/input_sources.h"

using namespace tessarin::platform;

namespace {

extern "C" char** environ;

bool setLayouts(std::string layouts) {
  std::string prog = "setxkbmap", flag = "-layout";
  char* argv[] = {prog.data(), flag.data(), layouts.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "setxkbmap", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(InputSourcesX11, SelectingTheUsLayoutLocksItsGroup) {
  if (!setLayouts("ru,us")) GTEST_SKIP() << "setxkbmap is not available";
  auto sources = makeX11InputSources();
  ASSERT_TRUE(sources->isAvailable());
  EXPECT_EQ(sources->enabledSourceIds(), (std::vector<std::string>{"xkb:ru", "xkb:us"}));
  ASSERT_TRUE(sources->select("xkb:ru"));
  EXPECT_EQ(sources->currentSourceId(), "xkb:ru");
  ASSERT_TRUE(sources->select("xkb:us"));
  EXPECT_EQ(sources->currentSourceId(), "xkb:us");
  EXPECT_FALSE(sources->select("xkb:de"));
  EXPECT_EQ(sources->currentSourceId(), "xkb:us");
  setLayouts("us");  // the other tests type with the plain US layout
}

TEST(InputSourcesX11, NoDisplayMeansUnavailable) {
  auto sources = makeX11InputSources(":none-such-display");
  EXPECT_FALSE(sources->isAvailable());
  EXPECT_TRUE(sources->enabledSourceIds().empty());
  EXPECT_FALSE(sources->select("xkb:us"));
}

}  // namespace
