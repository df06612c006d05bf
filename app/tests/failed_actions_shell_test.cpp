// Actions that fail after the launcher has handed them on: an opener that
// finds nothing to open with, a move to the trash that fails, and a window
// the window manager will not minimise are told where the user looks (the
// footer while the panel shows, else the floating toast); a window the
// action panel minimised stays minimised when the panel hides.
#include <gtest/gtest.h>

#include <QApplication>

#include "launcher_shell_fixture.h"
#include "tessarin/launcher/action_panel_controller.h"
#include "tessarin/windows/ewmh_window_engine.h"
#include "tessarin/windows/own_windows.h"

using namespace tessarin;
using namespace tessarin::testing;
using Kind = SearchTextView::KeyAction::Kind;

#include "action_panel_fixture.h"

namespace {

constexpr const char* kSearch = "https://www.google.com/search?q=hello%20world";

// The launcher over the real window engine, on a fake window manager that
// leaves windows on other desktops as they are (as openbox does).
struct WindowsFixture {
  LauncherHarness h;
  std::shared_ptr<PanelEngine> engine = std::make_shared<PanelEngine>();
  windows::EwmhWindowEngine* windowEngine = nullptr;
  LauncherController* c = nullptr;
  static constexpr std::uint32_t kWindow = 10;
  static constexpr std::int32_t kPid = 100;

  explicit WindowsFixture(std::uint32_t desktop, const char* language = "en") : h(language) {
    auto& server = *h.fp.windowServer;
    server.add(kWindow, kPid, "Editor", "notes.txt").desktop = desktop;
    server.iconifyOffDesktop = false;
    h.fp.focus->managed = {kWindow};
    h.fp.focus->active = kWindow;  // the window the user comes from
    h.configure = [this](AppDelegateEnvironment& env) {
      env.windows.windowControlEngine = [this](const ModuleContext& ctx) {
        auto e = std::make_unique<windows::EwmhWindowEngine>(*h.fp.windowServer, ctx.dispatcher,
                                                             std::make_unique<windows::NullOwnWindows>(), ctx.logger);
        windowEngine = e.get();
        return e;
      };
    };
    engine->prefs.appLanguage = language;
    c = &h.make(engine);
    c->showPanel();
    h.answer({hit(HitKind::openWindow, "notes.txt", "Editor", "100:10")});
    engine->actions = {item("act:focus_window", "Switch to Window", "100:10"),
                       item("act:minimize_window", "Minimize / Restore Window", "100:10")};
  }
  ~WindowsFixture() {
    if (windowEngine) windowEngine->drainWorker();
  }
  void key(Kind k) { c->handleKeyAction(SearchTextView::KeyAction::of(k)); }
  void panelKey(int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(c->actionPanel().view()->filterField, &e);
  }
  // The window manager's state is read back within this bound.
  void readBack() { h.fp.dispatcher->advance(windows::EwmhWindowEngine::kMinimizeCheckBoundMs + 50); }
  bool minimized() { return h.fp.windowServer->find(kWindow)->states & platform::window_state::hidden; }
  std::string footer() const { return c->views().footerLabel()->text().toStdString(); }
  bool handedBack() const {
    for (const auto& a : h.fp.focus->activations)
      if (a.first == kWindow) return true;
    return false;
  }
};

}  // namespace

TEST(FailedActions, AWebSearchWithNoBrowserIsToldOnceTheOpenerEnds) {
  struct Case {
    const char* language;
    std::string told;
  };
  for (const auto& k : std::vector<Case>{{"en", "No application is set up to open this link"},
                                         {"zh-Hans", "没有设置可打开此链接的应用"}}) {
    LauncherHarness h(k.language);
    auto engine = std::make_shared<PanelEngine>();
    engine->prefs.appLanguage = k.language;
    LauncherController& c = h.make(engine);
    c.showPanel();
    h.answer({hit(HitKind::webBang, "Search Google for hello world", "", kSearch)});
    c.handleKeyAction(SearchTextView::KeyAction::of(Kind::enterPressed));
    EXPECT_EQ(h.fp.workspace->opened, std::vector<std::string>{kSearch});
    // The panel goes while the opener runs; nothing is claimed yet.
    EXPECT_FALSE(c.isPanelVisible());
    EXPECT_EQ(h.toastText(), "");
    // xdg-open: "no method available".
    h.fp.workspace->endOpeners(platform::OpenOutcome::noHandler);
    EXPECT_EQ(h.toastText(), k.told) << k.language;
  }
}

TEST(FailedActions, AMoveToTheTrashThatFailsKeepsThePanelAndSaysSo) {
  Fixture f;
  f.h.fp.workspace->untrashable = {"/home/u/locked/report.odt"};
  f.engine->actions = {item("act:move_to_trash", "Move to Trash", "/home/u/locked/report.odt")};
  f.show({hit(HitKind::file, "report.odt", "", "/home/u/locked/report.odt")});
  f.key(Kind::toggleActionPanel);
  f.panelKey(Qt::Key_Return);
  EXPECT_TRUE(f.c->isPanelVisible());
  EXPECT_EQ(f.footer(), "Could not move it to the Trash");
  EXPECT_TRUE(f.h.fp.workspace->trashed.empty());
}

// Ctrl+M in the list keeps the panel: the footer says what came of it.
TEST(FailedActions, AMinimiseTheWindowManagerRefusesIsToldInTheFooter) {
  struct Case {
    const char* language;
    std::uint32_t desktop;
    std::string footer;
    bool minimized;
  };
  const std::vector<Case> cases{
      {"en", 2, "Window not minimized: the window manager refused, it is on another desktop", false},
      {"zh-Hans", 2, "窗口未最小化：它在另一个桌面上，窗口管理器拒绝了请求", false},
  };
  for (const auto& k : cases) {
    WindowsFixture f(k.desktop, k.language);
    f.key(Kind::minimizeSelectedWindow);
    EXPECT_TRUE(f.c->isPanelVisible());
    f.readBack();
    EXPECT_EQ(f.footer(), k.footer) << k.language;
    EXPECT_EQ(f.minimized(), k.minimized);
  }
  // Carried out: no word of failure.
  WindowsFixture done(0);
  done.key(Kind::minimizeSelectedWindow);
  done.readBack();
  EXPECT_TRUE(done.minimized());
  EXPECT_EQ(done.footer().find("not minimized"), std::string::npos) << done.footer();
}

// The action panel's entry hides the panel: a refusal reaches the toast.
TEST(FailedActions, AMinimiseFromTheActionPanelTheWindowManagerRefusesIsToldInTheToast) {
  WindowsFixture f(2);
  f.key(Kind::toggleActionPanel);
  f.panelKey(Qt::Key_Down);
  f.panelKey(Qt::Key_Return);
  EXPECT_FALSE(f.c->isPanelVisible());
  f.readBack();
  EXPECT_EQ(f.h.toastText(), "Window not minimized: the window manager refused, it is on another desktop");
  EXPECT_FALSE(f.minimized());
}

// Handing the keyboard back to the window the panel came from would restore
// the window just minimised: the panel hides without it, whichever way the
// minimise came.
TEST(FailedActions, AWindowMinimisedThroughTheLauncherStaysMinimisedWhenThePanelHides) {
  {
    WindowsFixture f(0);
    f.key(Kind::toggleActionPanel);
    f.panelKey(Qt::Key_Down);
    f.panelKey(Qt::Key_Return);
    EXPECT_FALSE(f.c->isPanelVisible());
    f.readBack();
    EXPECT_TRUE(f.minimized());
    EXPECT_FALSE(f.handedBack());
    EXPECT_EQ(f.h.toastText(), "");
    // Shown again with no window active: the minimised one is not the
    // window the user came from any more.
    f.h.fp.focus->active = 0;
    f.c->showPanel();
    f.key(Kind::escapePressed);
    EXPECT_FALSE(f.handedBack());
  }
  {
    WindowsFixture f(0);
    f.key(Kind::minimizeSelectedWindow);
    f.readBack();
    f.key(Kind::escapePressed);
    EXPECT_FALSE(f.c->isPanelVisible());
    EXPECT_TRUE(f.minimized());
    EXPECT_FALSE(f.handedBack());
  }
  // Without a minimise the keyboard goes back as before.
  WindowsFixture plain(0);
  plain.key(Kind::escapePressed);
  EXPECT_FALSE(plain.c->isPanelVisible());
  EXPECT_TRUE(plain.handedBack());
}
