// The whole window switcher under an X server with openbox: three terminals,
// the real key grabs, window engine, session and panel, driven by xdotool as
// a user's keys. A quick Alt+Tab switches without ever mapping the panel; a
// held Alt shows it, Escape leaves the first window active, W closes the
// selected window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QWidget>
#include <cstdlib>

#include "tessarin/platform/key_grabs.h"
#include "tessarin/platform/screens.h"
#include "tessarin/platform/testing/event_loop.h"
#include "tessarin/platform/testing/x11_client.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/platform/window_server.h"
#include "tessarin/views/theme_manager.h"
#include "tessarin/windows/ewmh_window_engine.h"
#include "tessarin/windows/switcher_desktop.h"
#include "tessarin/windows/switcher_key_tap.h"

using namespace tessarin;
using namespace tessarin::switcher;
namespace pf = tessarin::platform;
using pf::waitUntil;

namespace {

// One widget application for the process, whichever test made it.
QApplication& app() {
  if (auto* a = qobject_cast<QApplication*>(QCoreApplication::instance())) return *a;
  static int argc = 1;
  static char name[] = "kv_switcher_x11";
  static char* argv[] = {name, nullptr};
  return *new QApplication(argc, argv);
}

QString xdotool(const QStringList& args) { return pf::xdotool(args); }
std::uint32_t activeWindow() { return xdotool({"getactivewindow"}).toUInt(); }

struct Switcher {
  std::unique_ptr<pf::WindowServer> server = pf::makeX11WindowServer();
  std::unique_ptr<pf::MainDispatcher> dispatcher = pf::makeQtDispatcher();
  std::unique_ptr<pf::Screens> screens = pf::makeQtScreens();
  pf::FakeCapabilities caps;
  ThemeManager theme;
  PlaceholderSwitcherIcons icons;
  std::unique_ptr<windows::EwmhWindowEngine> engine;
  std::unique_ptr<EngineSwitcherWindows> source;
  std::unique_ptr<GrabSwitcherTap> tap;
  std::unique_ptr<SwitcherSession> session;
  std::vector<std::unique_ptr<QProcess>> terms;
  std::map<std::string, std::uint32_t> windows;  // by title
  bool panelMapped = false;

  std::uint32_t find(const std::string& title) {
    for (const auto& w : server->readClientWindows().windows)
      if (w.title == title) return w.id;
    return 0;
  }
  bool start(const std::string& title) {
    auto p = std::make_unique<QProcess>();
    p->start("xterm", {"-T", QString::fromStdString(title), "-e", "sleep", "600"});
    if (!p->waitForStarted(5000)) return false;
    terms.push_back(std::move(p));
    if (!waitUntil([&] { return find(title) != 0; })) return false;
    windows[title] = find(title);
    return xdotool({"windowactivate", "--sync", QString::number(windows[title])}).isEmpty();
  }
  Switcher() {
    caps.value = {true, true, true, false};
    engine = std::make_unique<windows::EwmhWindowEngine>(*server, *dispatcher,
                                                         windows::makeQtOwnWindows(static_cast<std::int32_t>(::getpid())),
                                                         pf::Logger("com.tessarin.app", "windows"));
    source = std::make_unique<EngineSwitcherWindows>(*engine);
    tap = std::make_unique<GrabSwitcherTap>(pf::makeX11KeyGrabs(), *dispatcher, caps, pf::Logger("com.tessarin.app", "ui"));
    SwitcherSessionDeps deps{*source, *tap, *dispatcher, caps, {}, {}, {}, {}, {}};
    deps.makePanel = [this] {
      return std::make_unique<WindowSwitcherPanel>(
          SwitcherPanelDeps{theme, *screens, *dispatcher, icons, [] { return true; }, {}});
    };
    session = std::make_unique<SwitcherSession>(deps);
    session->setupWindowSwitcher();
  }
  ~Switcher() {
    session.reset();
    tap.reset();
    engine.reset();
    for (auto& p : terms) {
      p->kill();
      p->waitForFinished(5000);
    }
  }
  // Keeps watching whether the panel was ever mapped while waiting.
  template <class Pred>
  bool until(Pred pred, int ms = 5000) {
    return waitUntil([&] {
      panelMapped = panelMapped || session->panel()->window()->isVisible();
      return pred();
    }, ms);
  }
};

}  // namespace

TEST(X11Switcher, QuickSwitchHeldPanelEscapeAndClose) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  app();
  Switcher s;
  for (const char* t : {"kv-sw-one", "kv-sw-two", "kv-sw-three"}) ASSERT_TRUE(s.start(t)) << t;
  SwitcherSettings settings;
  settings.enabled = true;
  settings.quickSwitch = true;
  s.session->applySettings(settings);
  ASSERT_TRUE(s.tap->isInstalled());
  const auto two = s.windows["kv-sw-two"], three = s.windows["kv-sw-three"];
  ASSERT_TRUE(s.until([&] {
    const auto listed = s.source->listWindows(true, false);
    return listed.size() >= 3 && listed[0].windowId == three && listed[1].windowId == two;
  }));

  // A quick tap and release: the previous window, and no panel.
  xdotool({"keydown", "alt", "key", "Tab", "keyup", "alt"});
  EXPECT_TRUE(s.until([&] { return activeWindow() == two; }));
  EXPECT_TRUE(s.until([&] { return !s.tap->isSwitcherActive(); }));
  s.until([] { return false; }, 300);  // a reveal would have come by now
  EXPECT_FALSE(s.panelMapped);

  // Alt held, Tab, Tab: the panel shows; Escape switches nothing.
  ASSERT_TRUE(s.until([&] { return s.source->listWindows(true, false)[0].windowId == two; }));
  xdotool({"keydown", "alt", "key", "Tab"});
  ASSERT_TRUE(s.until([&] { return s.tap->isSwitcherActive(); }));
  xdotool({"key", "Tab"});
  EXPECT_TRUE(s.until([&] { return s.session->panel()->window()->isVisible(); }));
  EXPECT_EQ(s.session->panel()->windows().size(), 3u);
  xdotool({"key", "Escape"});
  EXPECT_TRUE(s.until([&] { return !s.session->panel()->window()->isVisible(); }));
  xdotool({"keyup", "alt"});
  s.until([] { return false; }, 300);
  EXPECT_EQ(activeWindow(), two);

  // W closes the selected window (the one used before: three) and the panel stays.
  xdotool({"keydown", "alt", "key", "Tab"});
  ASSERT_TRUE(s.until([&] { return s.tap->isSwitcherActive(); }));
  ASSERT_EQ(s.session->panel()->windows().at(1).windowId, three);
  xdotool({"key", "w"});
  EXPECT_TRUE(s.until([&] { return s.find("kv-sw-three") == 0; }));
  EXPECT_TRUE(s.until([&] { return s.session->panel()->windows().size() == 2u; }));
  EXPECT_TRUE(s.session->panel()->window()->isVisible());
  xdotool({"key", "Escape", "keyup", "alt"});
  EXPECT_TRUE(s.until([&] { return !s.tap->isSwitcherActive(); }));
  EXPECT_NE(s.find("kv-sw-one"), 0u);
}
