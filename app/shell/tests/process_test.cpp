// Whole processes: single instance, hand-over, termination signals and the
// engine failure, with the real entry and a stand-in engine.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "child_process.h"
#include "test_support.h"

using namespace tessarin::testing;

namespace {

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

const std::vector<std::string> kStopList = {
    "stop windowSwitcherTap.uninstall",     "stop windowTilingManager.unregisterHotkeys",
    "stop windowTilingManager.removeDragTap", "stop mouseScrollController.stop wait=0",
    "stop snippetAutoExpander.stop",        "stop hotkeyManager.unregisterAll"};

}  // namespace

TEST(Process, SecondLaunchHandsOverReopenAndUrlThenExitsZero) {
  TempDir root;
  ChildEnv env(root.path());
  Child first(KV_SHELL_CHILD, {"--login-item"}, env.vars);
  ASSERT_TRUE(first.waitFor("ready")) << "first copy did not start";

  Child second(KV_SHELL_CHILD, {"TESSARIN://Preferences?PAGE=About"}, env.vars);
  EXPECT_EQ(second.finish(), 0);
  EXPECT_TRUE(linesStartingWith(second.lines, "ready").empty());  // never started a second copy
  EXPECT_TRUE(linesStartingWith(second.lines, "engine").empty());

  // The link opens the preferences on the About page; the panel stays hidden.
  EXPECT_EQ(first.waitFor("preferences page"), std::optional<std::string>("preferences page=5"));
  EXPECT_TRUE(first.waitFor("preferences shown"));

  first.signal(SIGTERM);
  EXPECT_EQ(first.finish(), 0);
  // The stop list in order, then again from the terminate callback.
  auto stops = linesStartingWith(first.lines, "stop ");
  ASSERT_GE(stops.size(), kStopList.size());
  EXPECT_EQ(std::vector<std::string>(stops.begin(), stops.begin() + static_cast<long>(kStopList.size())), kStopList);
  EXPECT_EQ(first.lines.back(), "exit 0");
  EXPECT_TRUE(linesStartingWith(first.lines, "showPanel").empty());
}

// A second launch says what it did in the user's language, known before any
// engine starts: the settings file's, else the environment's.
TEST(Process, TheSecondLaunchSpeaksTheUsersLanguage) {
  const std::string english = "Tessarin is already running; its panel is shown.";
  const std::string chinese = "Tessarin 已在运行，已显示其面板。";
  const struct {
    const char* setting;  // app_language in config.toml; none: no file
    const char* lang;
    std::string line;
  } cases[] = {
      {"zh-Hans", "en_US.UTF-8", chinese},
      {nullptr, "zh_CN.UTF-8", chinese},
      {"system", "zh_CN.UTF-8", chinese},
      {"en", "zh_CN.UTF-8", english},
      {"system", "C", english},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "no settings file") + ", LANG=" + c.lang);
    TempDir root;
    ChildEnv env(root.path());
    env.vars["LANG"] = c.lang;
    if (c.setting) {
      std::filesystem::create_directories(root.path() + "/data/com.tessarin.app");
      std::ofstream(root.path() + "/data/com.tessarin.app/config.toml") << "app_language = '" << c.setting << "'\n";
    }
    Child first(KV_SHELL_CHILD, {"--login-item"}, env.vars);
    ASSERT_TRUE(first.waitFor("ready")) << "first copy did not start";
    Child second(KV_SHELL_CHILD, {}, env.vars);
    EXPECT_EQ(second.readLine(), std::optional<std::string>(c.line));
    EXPECT_EQ(second.finish(), 0);
    first.signal(SIGTERM);
    EXPECT_EQ(first.finish(), 0);
  }
}

TEST(Process, SigintEndsLikeQuit) {
  TempDir root;
  ChildEnv env(root.path());
  Child app(KV_SHELL_CHILD, {}, env.vars);
  ASSERT_TRUE(app.waitFor("ready"));
  app.signal(SIGINT);
  EXPECT_EQ(app.finish(), 0);
  auto stops = linesStartingWith(app.lines, "stop ");
  ASSERT_GE(stops.size(), kStopList.size());
  EXPECT_EQ(std::vector<std::string>(stops.begin(), stops.begin() + static_cast<long>(kStopList.size())), kStopList);
}

TEST(Process, SimultaneousLaunchesLeaveOneRunningCopy) {
  TempDir root;
  ChildEnv env(root.path());
  constexpr int kLaunches = 5;
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < kLaunches; ++i)
    children.push_back(std::make_unique<Child>(KV_SHELL_CHILD, std::vector<std::string>{"--login-item"}, env.vars));

  // Every copy but one hands over, saying so to its terminal, and exits 0;
  // the one left runs and names its key there.
  Child* running = nullptr;
  int exited = 0;
  for (auto& c : children) {
    auto line = c->readLine();
    ASSERT_TRUE(line.has_value());
    if (line->rfind("engine", 0) == 0) {
      ASSERT_EQ(running, nullptr) << "two copies started";
      running = c.get();
    } else {
      EXPECT_EQ(*line, "Tessarin is already running; its panel is shown.");
      EXPECT_EQ(c->readLine(), std::optional<std::string>("exit 0"));
      EXPECT_EQ(c->finish(), 0);
      ++exited;
    }
  }
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(exited, kLaunches - 1);
  EXPECT_EQ(running->waitFor("Tessarin is"),
            std::optional<std::string>("Tessarin is running: Alt+Space opens its panel."));
  ASSERT_TRUE(running->waitFor("ready"));
  for (int i = 0; i < kLaunches - 1; ++i) EXPECT_TRUE(running->waitFor("showPanel")) << i;
  running->signal(SIGTERM);
  EXPECT_EQ(running->finish(), 0);
}

// The older version's folder is left to the engine, which copies it as it
// opens: the stand-in engine here copies nothing, and neither does the shell.
TEST(Process, EngineFailureShowsChineseAlertAndEnds) {
  TempDir root;
  ChildEnv env(root.path());
  env.vars["LANG"] = "zh_TW.UTF-8";
  env.vars["KV_CHILD_ENGINE"] = "fail";
  std::filesystem::create_directories(root.path() + "/data/com.kelvane.app");
  std::ofstream(root.path() + "/data/com.kelvane.app/config.toml") << "app_language = \"system\"\n";

  Child app(KV_SHELL_CHILD, {}, env.vars);
  const int status = app.finish();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(linesStartingWith(app.lines, "alert-title"), (std::vector<std::string>{"alert-title 无法初始化本地搜索引擎"}));
  auto text = linesStartingWith(app.lines, "alert-text");
  ASSERT_EQ(text.size(), 1u);
  // The engine's database was held by another program past the wait: said as such.
  EXPECT_EQ(text[0], "alert-text 另一个程序正在使用 Tessarin 的数据库（" + root.path() +
                         "/data/com.tessarin.app）。请关闭该程序或等它完成后重新启动 Tessarin。||database is locked");
  EXPECT_TRUE(linesStartingWith(app.lines, "ready").empty());
  EXPECT_FALSE(std::filesystem::exists(root.path() + "/data/com.tessarin.app/config.toml"));
  EXPECT_FALSE(std::filesystem::exists(root.path() + "/data/com.tessarin.app/.migrated_from_kelvane"));
  EXPECT_TRUE(std::filesystem::exists(root.path() + "/data/com.kelvane.app/config.toml"));
}

// Without an X display the program says so in one line and ends with status
// 1, before the toolkit would abort; also when DISPLAY names a display that
// does not answer, in a Wayland session, and whatever platform
// QT_QPA_PLATFORM asks the toolkit for.
TEST(Process, NoX11DisplayIsSaidPlainlyAndEndsWithOne) {
  struct Case {
    std::optional<std::string> display;
    std::map<std::string, std::string> more;
    std::string line;
  };
  const std::string wayland = "Tessarin needs an X11 session: Wayland sessions are not supported (DISPLAY is not set)";
  const Case cases[] = {
      {std::nullopt, {}, "Tessarin needs an X11 display (DISPLAY is not set)"},
      {"", {}, "Tessarin needs an X11 display (DISPLAY is not set)"},
      {":4711", {}, "Tessarin needs an X11 display (cannot connect to DISPLAY \":4711\")"},
      {std::nullopt, {{"WAYLAND_DISPLAY", "wayland-0"}}, wayland},
      {std::nullopt, {{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}}, wayland},
      {":4711", {{"QT_QPA_PLATFORM", "wayland"}}, "Tessarin needs an X11 display (cannot connect to DISPLAY \":4711\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir root;
    ChildEnv env(root.path());
    env.vars.erase("QT_QPA_PLATFORM");  // the desktop's own platform, X11
    if (c.display) env.vars["DISPLAY"] = *c.display;
    for (const auto& [k, v] : c.more) env.vars[k] = v;
    Child app(KV_SHELL_CHILD, {}, env.vars, /*withStderr=*/true);
    EXPECT_EQ(app.finish(), 1) << c.line;
    EXPECT_EQ(app.lines, (std::vector<std::string>{c.line, "exit 1"}));  // the second line is the test program's
  }
}

// A relaunch from the preferences: the stop list runs, a new copy of the
// program starts, and it takes over only once this copy has ended, although
// this copy keeps its lock for a while after asking (it is held by the test
// until the new copy is known to be waiting).
TEST(Process, RelaunchedCopyWaitsForTheOldOneToEndThenStarts) {
  TempDir root;
  ChildEnv env(root.path());
  const std::string fifo = root.path() + "/hold";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  env.vars["KV_CHILD_RELAUNCH_HOLD"] = fifo;
  Child old(KV_SHELL_CHILD, {"--login-item"}, env.vars);
  ASSERT_TRUE(old.waitFor("ready pid=" + std::to_string(old.pid()) + " "));
  ASSERT_TRUE(old.waitFor("relaunch requested"));
  // The new copy writes to the same pipe.
  ASSERT_EQ(old.waitFor("waiting for pid"), "waiting for pid=" + std::to_string(old.pid()));
  {
    std::ofstream release(fifo);  // opens and closes the FIFO: the old copy goes on and ends
  }
  const auto ready = old.waitFor("ready pid=");
  ASSERT_TRUE(ready) << "the new copy did not start";
  const pid_t newPid = std::stoi(ready->substr(std::string("ready pid=").size()));
  EXPECT_NE(newPid, old.pid());
  ::kill(newPid, SIGTERM);
  EXPECT_EQ(old.finish(), 0);

  auto at = [&](const std::string& line) {
    return std::find(old.lines.begin(), old.lines.end(), line) - old.lines.begin();
  };
  // The stop list before the new copy was asked for; the old copy ended before
  // the new one made its engine; the new one ran its own stop list at SIGTERM.
  auto stops = linesStartingWith(old.lines, "stop ");
  ASSERT_GE(stops.size(), kStopList.size());
  EXPECT_EQ(std::vector<std::string>(stops.begin(), stops.begin() + static_cast<long>(kStopList.size())), kStopList);
  EXPECT_LT(at(kStopList.back()), at("relaunch requested"));
  const auto engines = linesStartingWith(old.lines, "engine locale");
  ASSERT_EQ(engines.size(), 2u);
  const auto secondEngine = std::find(old.lines.begin() + at(engines[0]) + 1, old.lines.end(), engines[1]) -
                            old.lines.begin();
  EXPECT_LT(at("exit 0"), secondEngine);
  EXPECT_EQ(linesStartingWith(old.lines, "exit ").size(), 2u);
  EXPECT_TRUE(linesStartingWith(old.lines, "showPanel").size() >= 1u);  // the new copy is no login-item start
}
