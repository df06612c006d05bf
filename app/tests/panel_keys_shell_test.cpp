// Key commands whose outcome the shell carries: late failures told in the
// floating toast, and the panel's measures saved in the running settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "launcher_shell_fixture.h"

using namespace tessarin;
using namespace tessarin::testing;
using Kind = SearchTextView::KeyAction::Kind;
using Args = std::vector<std::string>;
using Launch = platform::FakeWorkspace::Launch;

#include "panel_keys_fixture.h"

// Failures the system reports once the panel has gone reach the floating
// toast; a failure known before it goes keeps the panel and says it there.
TEST(LauncherLateFailures, EachIsToldInTheToastOnceThePanelHid) {
  using SC = platform::SessionCommand;
  const std::string na = "This command is not available on this system";
  struct Case {
    const char* name;
    std::string command;
    std::function<void(platform::FakePlatform&)> setUp;
    std::string toast;
  };
  const std::vector<Case> cases{
      {"lock refused", "cmd:lock_screen", [](auto& fp) { fp.session->refused = {SC::LockScreen}; },
       "The screen is not locked: the system refused to lock it"},
      {"lock without a locker", "cmd:lock_screen", [](auto& fp) { fp.session->noLocker = true; },
       "The screen is not locked: no screen locker is running"},
      {"restart not allowed", "cmd:restart", [](auto& fp) { fp.session->refused = {SC::Restart}; }, na},
      {"shut down not allowed", "cmd:shutdown", [](auto& fp) { fp.session->refused = {SC::ShutDown}; }, na},
      {"hidden files without the schema", "cmd:toggle_hidden_files",
       [](auto& fp) { fp.switches->state.erase(platform::DesktopSwitch::hiddenFiles); }, na},
  };
  for (const bool deferred : {true, false}) {
    for (const auto& c : cases) {
      Fixture f;
      f.h.fp.session->deferred = deferred;
      c.setUp(f.h.fp);
      f.show({kindHit(HitKind::systemCommand, c.command, "Command")});
      f.key(Kind::enterPressed);
      if (f.c->query().awaitsConfirmation()) f.key(Kind::enterPressed);  // the confirming Return
      f.h.fp.session->answerPending();
      EXPECT_FALSE(f.c->isPanelVisible()) << c.name;
      EXPECT_EQ(f.h.toastText(), c.toast) << c.name << (deferred ? ", answered later" : "");
    }
  }
  // A desktop entry whose program cannot start: the panel stays and says so.
  Fixture f;
  std::ofstream(f.apps + "/gone.desktop") << "[Desktop Entry]\nType=Application\nName=Gone\nExec=/nonexistent\n";
  f.ws().unstartable = {"/nonexistent"};
  f.show({kindHit(HitKind::app, f.apps + "/gone.desktop")});
  f.key(Kind::enterPressed);
  EXPECT_TRUE(f.c->isPanelVisible());
  EXPECT_EQ(f.footer(), "Could not start the application");
  EXPECT_EQ(f.h.toastText(), "");  // said once, where the user looks
}

TEST(LauncherPanelPlacement, ShowsOnTheMouseScreenAtItsSavedCornerAndResets) {
  // A saved corner on the second screen, read from the user defaults at start.
  Fixture f(true, [](LauncherHarness& h) {
    h.fp.defaults->setValue(launcher::kSavedTopLeftByScreenKey, launcher::encodeScreenPositions({{2, {2000, 900}}}));
  });
  f.c->hidePanel();
  auto& screens = *f.h.fp.screens;
  platform::ScreenInfo main;
  main.displayId = 1;
  main.frame = QRect(0, 0, 1440, 900);
  main.visibleFrame = QRect(0, 25, 1440, 875);  // a top bar of 25
  main.primary = true;
  platform::ScreenInfo side;
  side.displayId = 2;
  side.frame = QRect(1440, 0, 1920, 1080);
  side.visibleFrame = side.frame;
  screens.list = {main, side};
  screens.cursor = QPoint(100, 100);
  f.c->showPanel();
  const double w = f.c->contentWidth(), h = f.c->contentHeight();
  // Centred, top at 78 % of the visible height (bottom-left: y = 0 ... 875).
  const double top = 900 - std::round(0.78 * 875);
  EXPECT_EQ(screens.placed.back(), QRect(int(std::round((1440 - w) / 2)), int(top), int(w), int(h)));

  // The saved corner on the second screen.
  screens.cursor = QPoint(1500, 500);
  f.c->hidePanel();
  f.c->showPanel();
  EXPECT_EQ(screens.placed.back().topLeft(), QPoint(2000, 8));  // kept 8 inside the top

  f.c->resetPanelLayout();
  EXPECT_TRUE(f.c->placement().savedCorners().empty());
  EXPECT_FALSE(f.h.fp.defaults->contains(launcher::kSavedTopLeftByScreenKey));
  EXPECT_EQ(f.footer(), "Panel layout reset");
  ASSERT_FALSE(f.engine->saved.empty());
  EXPECT_EQ(f.engine->saved.back().panelWidth, 680u);
}

TEST(LauncherPanelPlacement, UserResizeIsSavedOnceAfterTheLastChange) {
  Fixture f;
  std::vector<SearchHit> hits;
  for (int i = 0; i < 3; ++i) hits.push_back(kindHit(HitKind::file, "/f" + std::to_string(i)));
  f.show(hits);
  f.c->views().window()->onUserResized(true, Frame{100, 100, 900, 500});  // the user's drag
  f.h.fp.dispatcher->advance(200);
  f.c->views().window()->onUserResized(true, Frame{100, 100, 1100, 500});  // the user's drag
  f.h.fp.dispatcher->advance(449);
  EXPECT_TRUE(f.engine->saved.empty());
  f.h.fp.dispatcher->advance(1);
  ASSERT_EQ(f.engine->saved.size(), 1u);
  EXPECT_EQ(f.engine->saved[0].panelWidth, 1100u);
  EXPECT_EQ(f.engine->saved[0].panelMaxRows, 8u);
}
