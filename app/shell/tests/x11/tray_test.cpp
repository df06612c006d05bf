// Under an X server: the program starts, docks its status item where a tray
// host exists (the small tray host tool), and keeps running where none does.
#include <cstdlib>

#include "child_process.h"
#include "test_support.h"

using namespace tessarin::testing;

namespace {

ChildEnv x11Env(const std::string& root) {
  ChildEnv env(root);
  env.vars["QT_QPA_PLATFORM"] = "xcb";
  env.vars["DISPLAY"] = std::getenv("DISPLAY");
  if (const char* xa = std::getenv("XAUTHORITY")) env.vars["XAUTHORITY"] = xa;
  return env;
}

}  // namespace

TEST(X11, StartsAndDocksItsStatusItemWithTrayHost) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  TempDir root;
  const auto env = x11Env(root.path());
  Child host(KV_TRAY_HOST, {}, env.vars);
  ASSERT_TRUE(host.waitFor("kv_tray_host: ready")) << "no tray host";
  Child app(KV_SHELL_CHILD, {"--login-item"}, env.vars);
  auto ready = app.waitFor("ready");
  ASSERT_TRUE(ready) << "did not start";
  EXPECT_NE(ready->find("tray=1"), std::string::npos) << *ready;
  EXPECT_TRUE(host.waitFor("kv_tray_host: docked")) << "no dock request from the status item";
  app.signal(SIGTERM);
  EXPECT_EQ(app.finish(), 0);
  host.signal(SIGTERM);
  host.finish();
}

TEST(X11, KeepsRunningWithoutTrayHost) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  TempDir root;
  Child app(KV_SHELL_CHILD, {"--login-item"}, x11Env(root.path()).vars);
  auto ready = app.waitFor("ready");
  ASSERT_TRUE(ready) << "did not start";
  EXPECT_NE(ready->find("tray=0"), std::string::npos) << *ready;
  // Still running: a second launch is handed over to it.
  Child second(KV_SHELL_CHILD, {}, x11Env(root.path()).vars);
  EXPECT_EQ(second.finish(), 0);
  EXPECT_TRUE(app.waitFor("showPanel"));
  app.signal(SIGTERM);
  EXPECT_EQ(app.finish(), 0);
}

// A platform other than X11 asked of the toolkit (a Wayland one, which
// would abort here) is set aside where an X display answers.
TEST(X11, StartsOnX11WhenAnotherPlatformIsAskedFor) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  for (const char* asked : {"wayland", "wayland;xcb"}) {
    SCOPED_TRACE(asked);
    TempDir root;
    ChildEnv env = x11Env(root.path());
    env.vars["QT_QPA_PLATFORM"] = asked;
    Child app(KV_SHELL_CHILD, {"--login-item"}, env.vars);
    ASSERT_TRUE(app.waitFor("ready")) << "did not start";
    app.signal(SIGTERM);
    EXPECT_EQ(app.finish(), 0);
  }
}
