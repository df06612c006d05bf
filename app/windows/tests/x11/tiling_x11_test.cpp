// Tiling on a real X server with openbox at 1920 × 1080: a toolkit window
// without size increments placed by the commands and read back with the X
// tools, the next display of two monitors, the tiling hot keys with one
// combination held by another client, and window layouts captured and
// applied. Our own windows count as another program's here (the engine is
// told this process is someone else).
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>
#include <memory>

#include "tessarin/platform/desktop_geometry.h"
#include "tessarin/platform/input.h"
#include "tessarin/platform/testing/event_loop.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/platform/window_server.h"
#include "tessarin/windows/ewmh_tiling_desktop.h"
#include "tessarin/windows/ewmh_window_engine.h"
#include "tessarin/windows/own_windows.h"
#include "tessarin/windows/tiling_manager.h"
#include "tessarin/windows/window_layouts.h"

using namespace tessarin::windows;
namespace pf = tessarin::platform;
using tessarin::platform::waitUntil;
using tessarin::platform::widgetApplication;
namespace wstate = pf::window_state;

namespace {

QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(5000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The outer frame as the X tools see it: the client's place from xwininfo
// widened by _NET_FRAME_EXTENTS.
QRect toolFrame(std::uint32_t id) {
  const QString info = run("xwininfo", {"-id", QString::number(id)});
  auto field = [&](const char* name) {
    const auto m = QRegularExpression(QString(name) + R"(:\s+(-?\d+))").match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -99999;
  };
  const QString extents = run("xprop", {"-id", QString::number(id), "_NET_FRAME_EXTENTS"});
  const auto m = QRegularExpression(R"(=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))").match(extents);
  const int l = m.hasMatch() ? m.captured(1).toInt() : 0, r = m.hasMatch() ? m.captured(2).toInt() : 0;
  const int t = m.hasMatch() ? m.captured(3).toInt() : 0, b = m.hasMatch() ? m.captured(4).toInt() : 0;
  return QRect(field("Absolute upper-left X") - l, field("Absolute upper-left Y") - t, field("Width") + l + r,
               field("Height") + t + b);
}

bool near(const QRect& a, const QRect& b, int tolerance) {
  return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance &&
         std::abs(a.width() - b.width()) <= tolerance && std::abs(a.height() - b.height()) <= tolerance;
}

struct TilingScene {
  std::unique_ptr<pf::WindowServer> server = pf::makeX11WindowServer();
  std::unique_ptr<pf::DesktopGeometry> geometry = pf::makeX11DesktopGeometry();
  std::unique_ptr<pf::MainDispatcher> dispatcher = pf::makeQtDispatcher();
  std::unique_ptr<OwnWindows> own = makeQtOwnWindows(1);
  std::unique_ptr<EwmhWindowEngine> engine;
  std::vector<std::unique_ptr<QWidget>> widgets;

  TilingScene() {
    WindowEngineConfig config;
    config.selfPid = 1;  // our windows stand for another program's
    config.geometry = geometry.get();
    engine = std::make_unique<EwmhWindowEngine>(*server, *dispatcher, *own, pf::Logger("t", "tiling"), config);
    engine->tiler()->setGap(8);
    engine->tiler()->setCycleSizes(true);
  }
  ~TilingScene() { engine.reset(); }

  std::uint32_t find(const QString& title) {
    for (const auto& w : server->readClientWindows().windows)
      if (w.title == title.toStdString()) return w.id;
    return 0;
  }
  // A plain toolkit window (no size increments), managed and active.
  std::uint32_t open(const QString& title, QRect geometry = QRect(200, 150, 600, 400)) {
    auto w = std::make_unique<QWidget>();
    w->setWindowTitle(title);
    w->setGeometry(geometry);
    w->show();
    widgets.push_back(std::move(w));
    std::uint32_t id = 0;
    if (!waitUntil([&] { return (id = find(title)) != 0; })) return 0;
    activate(id);
    return id;
  }
  void activate(std::uint32_t id) {
    server->activate(id, 0);
    waitUntil([&] { return server->readDesktopState().activeWindow == id; });
  }
  QRect frameOf(std::uint32_t id) {
    const auto w = server->readWindow(id);
    return w ? outerFrame(*w).value_or(QRect()) : QRect();
  }
  // Waits until the window stops at `expected` as the X tools read it.
  bool landsAt(std::uint32_t id, const QRect& expected, int tolerance = 0) {
    return waitUntil([&] { return near(toolFrame(id), expected, tolerance); }, 3000);
  }
};

class TilingX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    widgetApplication();
    scene = std::make_unique<TilingScene>();
    ASSERT_TRUE(scene->geometry->isAvailable());
  }
  void TearDown() override { scene.reset(); }
  std::unique_ptr<TilingScene> scene;
};

}  // namespace

TEST_F(TilingX11, LeftHalfCyclesThroughTwoThirdsAndAThirdAndRestoreReturns) {
  const auto id = scene->open("kv-tile-cycle");
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(waitUntil([&] { return scene->frameOf(id).width() > 600; }));  // decorated
  const QRect before = toolFrame(id);
  const QRect expected[] = {{8, 8, 948, 1064}, {8, 8, 1266, 1064}, {8, 8, 629, 1064}, {8, 8, 948, 1064}};
  for (const QRect& e : expected) {
    EXPECT_EQ(scene->engine->executeWindowCommand("win:left_half").kind, WindowCommandOutcome::Kind::done);
    EXPECT_TRUE(scene->landsAt(id, e)) << "expected " << e.x() << "," << e.y() << " " << e.width() << "x"
                                        << e.height();
  }
  const std::string appName = scene->server->readWindow(id)->wmClass;  // no desktop entry: the window class
  EXPECT_EQ(scene->engine->executeWindowCommand("win:restore").message,
            "Restored " + appName + " to previous position");
  EXPECT_TRUE(scene->landsAt(id, before));
}

TEST_F(TilingX11, AMaximisedWindowIsUnmaximisedBeforeItIsPlaced) {
  const auto id = scene->open("kv-tile-max");
  ASSERT_NE(id, 0u);
  scene->server->changeStates(id, true, wstate::maximizedVert | wstate::maximizedHorz);
  ASSERT_TRUE(waitUntil([&] {
    const auto w = scene->server->readWindow(id);
    return w && (w->states & wstate::maximizedHorz);
  }));
  scene->engine->executeWindowCommand("win:left_half");
  EXPECT_TRUE(scene->landsAt(id, QRect(8, 8, 948, 1064))) << toolFrame(id).x() << "," << toolFrame(id).y() << " "
                                                          << toolFrame(id).width() << "x" << toolFrame(id).height();
  const auto w = scene->server->readWindow(id);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->states & (wstate::maximizedVert | wstate::maximizedHorz), 0u);
}

TEST_F(TilingX11, NextDisplayOfTwoMonitorsWrapsAround) {
  ASSERT_FALSE(run("xrandr", {"--setmonitor", "kvleft", "960/254x1080/286+0+0", "screen"}).contains("error"));
  run("xrandr", {"--setmonitor", "kvright", "960/254x1080/286+960+0", "none"});
  struct Cleanup {
    ~Cleanup() {
      run("xrandr", {"--delmonitor", "kvleft"});
      run("xrandr", {"--delmonitor", "kvright"});
    }
  } cleanup;
  ASSERT_TRUE(waitUntil([&] { return scene->geometry->monitors().size() == 2; }));
  const auto id = scene->open("kv-tile-display", QRect(100, 100, 400, 300));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(waitUntil([&] { return scene->frameOf(id).width() > 400; }));
  const QRect start = toolFrame(id);
  EXPECT_EQ(scene->engine->executeWindowCommand("win:next_display").message,
            "Moved " + scene->server->readWindow(id)->wmClass + " to Next Display");
  EXPECT_TRUE(scene->landsAt(id, start.translated(960, 0)));
  scene->engine->executeWindowCommand("win:next_display");  // from the last display to the first
  EXPECT_TRUE(scene->landsAt(id, start));
}

TEST_F(TilingX11, TheHotKeysTileAndAKeyHeldElsewhereIsTheOneConflicted) {
  const auto id = scene->open("kv-tile-keys");
  ASSERT_NE(id, 0u);
  // Another client holds Ctrl+Alt+Up (the top half's key).
  auto helper = pf::makeX11GlobalHotkeys();
  ASSERT_TRUE(helper->registerHotkey(pf::HotkeyOwner::launcher, 1, 126, 0x1800, [] {}).ok);
  auto keys = pf::makeX11GlobalHotkeys();
  pf::FakePointerObserver pointer;
  NullSnapPreview preview;
  auto& tiler = *scene->engine->tiler();
  DesktopWindowTilingManager manager({*keys, pointer, *scene->geometry, *scene->dispatcher, tiler.desktop(), tiler,
                                      preview, pf::Logger("t", "tiling"), {}});
  tessarin::TilingPlan plan;
  plan.cycleSizes = true;
  plan.gapPx = 8;
  plan.hotkeys = tessarin::TilingPlan::Hotkeys::reregister;
  plan.specs = tessarin::defaultTilingShortcuts();
  manager.apply(plan);

  // Where Ctrl+Alt+BackSpace ends the server, restore's key is not taken either.
  std::vector<std::string> conflicted{"win:top_half"};
  if (pf::xkbOptionsTerminateServer(scene->geometry->xkbOptions())) conflicted.push_back("win:restore");
  std::sort(conflicted.begin(), conflicted.end());
  EXPECT_EQ(manager.conflictedCmdIds(), conflicted);
  EXPECT_EQ(manager.registeredHotkeyCount(), 18 - conflicted.size());

  run("xdotool", {"key", "ctrl+alt+Left"});
  EXPECT_TRUE(scene->landsAt(id, QRect(8, 8, 948, 1064)));
  manager.unregisterHotkeys();
  helper->unregisterAll();
}

TEST_F(TilingX11, ALayoutPutsThreeWindowsBackAndCountsOnlyThoseStillOpen) {
  std::vector<std::uint32_t> ids;
  const QRect places[] = {{40, 60, 500, 400}, {700, 80, 600, 500}, {300, 500, 700, 300}};
  for (int i = 0; i < 3; ++i) ids.push_back(scene->open(QString("kv-layout-%1").arg(i), places[i]));
  for (auto id : ids) ASSERT_NE(id, 0u);
  ASSERT_TRUE(waitUntil([&] { return scene->frameOf(ids[2]).width() > 700; }));
  std::vector<QRect> captured;
  for (auto id : ids) captured.push_back(toolFrame(id));

  std::vector<tessarin::WindowLayoutPresetRecord> stored;
  std::vector<std::string> toasts;
  WindowLayoutsDeps deps{scene->engine->tiler()->desktop(), {}, [&] { return stored; },
                         [&](const tessarin::WindowLayoutPresetRecord& l) -> std::optional<std::string> {
                           stored.push_back(l);
                           return std::nullopt;
                         },
                         [&](const std::string& t) { toasts.push_back(t); }, {}};
  WindowLayouts layouts(deps);
  const auto layout = layouts.captureWindowLayout(std::string("Three"));
  ASSERT_TRUE(layout);
  EXPECT_EQ(toasts.back(), "Saved layout \"Three\" (3 windows)");

  for (auto id : ids) scene->server->moveResize(id, 900, 600, 300, 200);
  ASSERT_TRUE(scene->landsAt(ids[0], QRect(900, 600, 300, 200), 40));
  layouts.applyWindowLayout(layout->id);
  EXPECT_EQ(toasts.back(), "Applied layout \"Three\" (3 windows)");
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_TRUE(scene->landsAt(ids[i], captured[i], 2)) << i;

  scene->widgets[1]->close();
  ASSERT_TRUE(waitUntil([&] { return scene->find("kv-layout-1") == 0; }));
  layouts.applyWindowLayout(layout->id);
  EXPECT_EQ(toasts.back(), "Applied layout \"Three\" (2 windows)");
}
