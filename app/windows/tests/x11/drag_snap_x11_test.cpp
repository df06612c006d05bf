// Drag snapping for real: a display of its own whose openbox moves windows
// dragged by the title bar (the shared test display binds no mouse
// buttons, so nothing can be dragged there). A terminal dragged by its
// title to the left edge snaps to the left half; a drag that starts in its
// content never snaps. Quick drags are also made while other clients keep
// the server busy, and with the window manager held back until the release,
// so that the window moves well after the pointer.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/desktop_geometry.h"
#include "tessarin/platform/pointer_observer.h"
#include "tessarin/platform/testing/event_loop.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/platform/window_server.h"
#include "tessarin/windows/ewmh_tiling_desktop.h"
#include "tessarin/windows/ewmh_window_engine.h"
#include "tessarin/windows/own_windows.h"
#include "tessarin/windows/tiling_manager.h"

using namespace tessarin::windows;
namespace pf = tessarin::platform;
using tessarin::platform::waitUntil;
using tessarin::platform::widgetApplication;

namespace {

// A private X server with an openbox that moves windows by their title bar.
struct DragDisplay {
  kv::test_support::TempDir tmp{"kv-drag-x11"};
  QString name;
  QProcess xvfb, wm;
  std::vector<std::unique_ptr<QProcess>> clients;

  std::string failure;
  bool fail(const char* why) {
    failure = why;
    return false;
  }
  bool start() {
    for (int n = 150; n < 200 && name.isEmpty(); ++n)
      if (!std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) name = ":" + QString::number(n);
    if (name.isEmpty()) return fail("no free display number");
    xvfb.start("Xvfb", {name, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
    if (!xvfb.waitForStarted(5000)) return fail("Xvfb did not start");
    const std::string socket = "/tmp/.X11-unix/X" + name.mid(1).toStdString();
    if (!waitUntil([&] { return std::filesystem::exists(socket); })) return fail("no socket");
    const std::string rc = tmp.path() + "/rc.xml";
    std::ofstream(rc) << R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard></keyboard><mouse>
<dragThreshold>1</dragThreshold>
<context name="Titlebar"><mousebind button="Left" action="Drag"><action name="Move"/></mousebind></context>
</mouse></openbox_config>
)";
    wm.setProcessEnvironment(environment());
    const QStringList wmArgs{"--config-file", QString::fromStdString(rc)};
    wm.start("openbox", wmArgs);
    if (!wm.waitForStarted(5000)) return fail("openbox did not start");
    // A loaded machine can take a while to start both; an openbox that gave
    // up on a server still coming up is started again, and what it said is
    // kept for the failure.
    QByteArray wmSaid;
    const bool managed = waitUntil(
        [&] {
          if (wm.state() == QProcess::NotRunning) {
            wmSaid += wm.readAllStandardError();
            wm.start("openbox", wmArgs);
            wm.waitForStarted(5000);
          }
          return tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
        },
        30000);
    if (!managed) {
      wmSaid += wm.readAllStandardError();
      failure = "openbox does not manage the display: " + wmSaid.trimmed().toStdString();
      return false;
    }
    return true;
  }
  void closeClients() {
    for (auto& c : clients) {
      c->kill();
      c->waitForFinished(5000);
    }
    clients.clear();
  }
  ~DragDisplay() {
    closeClients();
    for (QProcess* p : {&wm, &xvfb}) {
      p->terminate();
      if (!p->waitForFinished(5000)) p->kill(), p->waitForFinished(5000);
    }
  }
  QProcessEnvironment environment() const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name);
    return env;
  }
  QString tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  bool launch(const QString& program, const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(environment());
    p->start(program, args);
    const bool ok = p->waitForStarted(5000);
    clients.push_back(std::move(p));
    return ok;
  }
};

// Hands the manager the real pointer's events and keeps the last one, so
// that the test can wait until each step has arrived.
class WatchedPointer final : public pf::PointerObserver {
 public:
  explicit WatchedPointer(std::unique_ptr<pf::PointerObserver> real) : real_(std::move(real)) {}
  bool isAvailable() const override { return real_->isAvailable(); }
  bool start(std::function<void(const pf::PointerEvent&)> fn) override {
    return real_->start([this, fn = std::move(fn)](const pf::PointerEvent& e) {
      last = e;
      fn(e);
    });
  }
  void stop() override { real_->stop(); }
  bool isRunning() const override { return real_->isRunning(); }
  std::optional<pf::PointerEvent> last;

 private:
  std::unique_ptr<pf::PointerObserver> real_;
};

// Another client that keeps the server busy: connections of their own
// reading the whole screen back, and filling it, over and over.
class BusyServer {
 public:
  explicit BusyServer(const std::string& display, int clients = 4) {
    for (int i = 0; i < clients; ++i) threads_.emplace_back([this, display] { run(display); });
  }
  ~BusyServer() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  BusyServer(const BusyServer&) = delete;
  BusyServer& operator=(const BusyServer&) = delete;

 private:
  void run(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) return xcb_disconnect(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t inferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    xcb_create_gc(c, gc, screen->root, XCB_GC_SUBWINDOW_MODE, &inferiors);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, screen->width_in_pixels, screen->height_in_pixels);
    while (!stop_) {
      auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                                  screen->height_in_pixels, ~0u);
      for (int i = 0; i < 8; ++i)
        xcb_copy_area(c, screen->root, pixmap, gc, 0, 0, 0, 0, screen->width_in_pixels, screen->height_in_pixels);
      std::free(xcb_get_image_reply(c, cookie, nullptr));
    }
    xcb_disconnect(c);
  }
  std::atomic<bool> stop_ = false;
  std::vector<std::thread> threads_;
};

// Presses, moves and releases the pointer through XTest on a connection of
// its own, as a quick hand would: a step every couple of milliseconds, each
// one through the server before the next.
class QuickHand {
 public:
  explicit QuickHand(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~QuickHand() { xcb_disconnect(c_); }
  QuickHand(const QuickHand&) = delete;
  QuickHand& operator=(const QuickHand&) = delete;
  bool ok() const { return root_ != 0; }

  // `started` runs once the first few pixels have been sent.
  void drag(QPoint from, QPoint to, int steps, const std::function<void()>& started = {}) {
    send(XCB_MOTION_NOTIFY, 0, from);
    send(XCB_BUTTON_PRESS, 1, from);
    if (started) {
      // The window manager takes the first movement past its threshold as
      // the start, and moves the window from the next one.
      const QPointF unit = QPointF(to - from) / std::max(1, (to - from).manhattanLength());
      send(XCB_MOTION_NOTIFY, 0, from + (unit * 3).toPoint());
      send(XCB_MOTION_NOTIFY, 0, from + (unit * 7).toPoint());
      started();
    }
    for (int i = 1; i <= steps; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      send(XCB_MOTION_NOTIFY, 0, from + (to - from) * i / steps);
    }
    send(XCB_BUTTON_RELEASE, 1, to);
  }
  // Where a window's content is on the screen.
  QPoint origin(xcb_window_t window) {
    auto* r = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr);
    const QPoint at = r ? QPoint(r->dst_x, r->dst_y) : QPoint();
    std::free(r);
    return at;
  }

 private:
  void send(std::uint8_t type, std::uint8_t button, QPoint at) {
    xcb_test_fake_input(c_, type, button, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                        static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()), 0);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

DragDisplay* sharedDisplay = nullptr;

class DragSnapX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    widgetApplication();
    sharedDisplay = new DragDisplay;
    if (!sharedDisplay->start()) {
      std::fprintf(stderr, "no display of its own: %s\n", sharedDisplay->failure.c_str());
      delete sharedDisplay;
      sharedDisplay = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete sharedDisplay;
    sharedDisplay = nullptr;
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    ASSERT_TRUE(sharedDisplay) << "no display of its own";
    display = sharedDisplay;
    const std::string name = display->name.toStdString();
    server = pf::makeX11WindowServer({name.c_str()});
    geometry = pf::makeX11DesktopGeometry(name.c_str());
    pointer = std::make_unique<WatchedPointer>(pf::makeX11PointerObserver(name.c_str()));
    ASSERT_TRUE(server->isAvailable() && geometry->isAvailable() && pointer->isAvailable());
    dispatcher = pf::makeQtDispatcher();
    own = makeQtOwnWindows(static_cast<std::int32_t>(::getpid()));
    WindowEngineConfig config;
    config.geometry = geometry.get();
    engine = std::make_unique<EwmhWindowEngine>(*server, *dispatcher, *own, pf::Logger("t", "drag"), config);
    auto& tiler = *engine->tiler();
    manager = std::make_unique<DesktopWindowTilingManager>(TilingManagerDeps{.hotkeys = hotkeys,
                                                                             .pointer = *pointer,
                                                                             .geometry = *geometry,
                                                                             .dispatcher = *dispatcher,
                                                                             .desktop = tiler.desktop(),
                                                                             .tiler = tiler,
                                                                             .preview = preview,
                                                                             .log = pf::Logger("t", "drag")});
    tessarin::TilingPlan plan;
    plan.gapPx = 8;
    plan.dragSnapEnabled = true;
    plan.wantDragTap = true;
    manager->apply(plan);
    ASSERT_TRUE(manager->dragTapInstalled());

    ASSERT_TRUE(display->launch("xterm", {"-T", "kv-drag", "-geometry", "60x20+400+300"}));
    ASSERT_TRUE(waitUntil([&] { return (window = find("kv-drag")) != 0; }));
    ASSERT_TRUE(waitUntil([&] { return frame().width() > 0 && server->readWindow(window)->extents.top > 0; }));
    server->activate(window, 0);
    ASSERT_TRUE(waitUntil([&] { return server->readDesktopState().activeWindow == window; }));
  }
  void TearDown() override {
    manager.reset();
    engine.reset();
    server.reset();
    pointer.reset();
    geometry.reset();
    if (display) display->closeClients();
  }

  std::uint32_t find(const std::string& title) {
    for (const auto& w : server->readClientWindows().windows)
      if (w.title == title) return w.id;
    return 0;
  }
  QRect frame() {
    const auto w = server->readWindow(window);
    return w ? outerFrame(*w).value_or(QRect()) : QRect();
  }
  // One step of the pointer, once the manager has seen it.
  bool pointerTo(int x, int y) {
    display->tool("xdotool", {"mousemove", QString::number(x), QString::number(y)});
    return waitUntil([&] { return pointer->last && pointer->last->position == QPoint(x, y); });
  }
  // Drags from (x, y) to the left edge: a first step that starts tracking
  // the window, a second one that the window manager follows when the drag
  // holds the title, a look at the window once the probe may come again,
  // then the way to the edge.
  void dragToLeftEdge(int x, int y, bool holdsTheTitle) {
    const QRect start = frame();
    // Movement without the button is not observed: the press tells where it is.
    display->tool("xdotool", {"mousemove", QString::number(x), QString::number(y), "mousedown", "1"});
    ASSERT_TRUE(waitUntil([&] { return manager->dragState().mouseDown; }));
    ASSERT_EQ(pointer->last->position, QPoint(x, y));
    ASSERT_TRUE(pointerTo(x - 12, y));
    ASSERT_TRUE(waitUntil([&] { return manager->dragState().tracked.has_value(); }));
    ASSERT_TRUE(pointerTo(x - 30, y));
    if (holdsTheTitle) {
      ASSERT_TRUE(waitUntil([&] { return frame().x() < start.x() - 4; }));
    }
    const auto& clock = dispatcher->clock();
    waitUntil([&] { return clock.nowMs() - manager->dragState().lastProbe > kProbeIntervalMs; });
    ASSERT_TRUE(pointerTo(x - 36, y));
    for (int px = x - 66; px > 0; px -= 30) ASSERT_TRUE(pointerTo(px, y));
    ASSERT_TRUE(pointerTo(0, y));
  }

  // A quick drag from a thread of its own while the event loop runs, so
  // that the manager sees it as it happens; back once the release is seen.
  // A window manager held back stops once it has begun to move the window
  // and goes on only after the release.
  bool quickDrag(QPoint from, QPoint to, bool holdBackTheWindowManager = false) {
    QuickHand hand(display->name.toStdString());
    if (!hand.ok()) return false;
    const auto wm = static_cast<pid_t>(display->wm.processId());
    std::atomic<bool> done = false;
    std::thread t([&] {
      if (!holdBackTheWindowManager) {
        hand.drag(from, to, 24);
      } else {
        const QPoint at = hand.origin(window);
        bool held = false;
        hand.drag(from, to, 24, [&] {
          // Held only once the move has begun: a manager that has not
          // started it by then would not move the window at all.
          const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(3);
          while (hand.origin(window) == at && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          held = hand.origin(window) != at && ::kill(wm, SIGSTOP) == 0;
        });
        if (held) ::kill(wm, SIGCONT);
      }
      done = true;
    });
    const bool released = waitUntil([&] { return done && !manager->dragState().mouseDown; });
    t.join();
    return released;
  }
  // Where a drag by the title bar starts: the middle of the title.
  QPoint titleOf() {
    const auto w = server->readWindow(window);
    const QRect f = outerFrame(*w).value_or(QRect());
    return {f.x() + f.width() / 2, f.y() + static_cast<int>(w->extents.top) / 2};
  }

  DragDisplay* display = nullptr;
  std::unique_ptr<pf::WindowServer> server;
  std::unique_ptr<pf::DesktopGeometry> geometry;
  std::unique_ptr<WatchedPointer> pointer;
  std::unique_ptr<pf::MainDispatcher> dispatcher;
  std::unique_ptr<OwnWindows> own;
  std::unique_ptr<EwmhWindowEngine> engine;
  pf::FakeGlobalHotkeys hotkeys;
  NullSnapPreview preview;
  std::unique_ptr<DesktopWindowTilingManager> manager;
  std::uint32_t window = 0;
};

bool near(const QRect& a, const QRect& b, int tolerance) {
  return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance &&
         std::abs(a.width() - b.width()) <= tolerance && std::abs(a.height() - b.height()) <= tolerance;
}

}  // namespace

TEST_F(DragSnapX11, ATitleBarDraggedToTheLeftEdgeSnapsToTheLeftHalf) {
  const QRect before = frame();
  const auto w = server->readWindow(window);
  dragToLeftEdge(before.x() + before.width() / 2, before.y() + w->extents.top / 2, true);
  EXPECT_TRUE(manager->dragState().confirmed);
  EXPECT_EQ(manager->dragState().activeCmd, std::optional<std::string>("win:left_half"));
  display->tool("xdotool", {"mouseup", "1"});
  // A terminal sizes itself in whole characters: the frame comes out within one.
  EXPECT_TRUE(waitUntil([&] { return near(frame(), QRect(8, 8, 948, 1064), 24); }))
      << frame().x() << "," << frame().y() << " " << frame().width() << "x" << frame().height();
  // The frame from before the drag is the one restore goes back to.
  ASSERT_TRUE(engine->tiler()->savedFrames().find({w->pid, window}));
  EXPECT_EQ(engine->tiler()->savedFrames().size(), 1u);
}

TEST_F(DragSnapX11, ADragInsideTheContentNeverSnaps) {
  const QRect before = frame();
  dragToLeftEdge(before.x() + before.width() / 2, before.y() + before.height() / 2, false);
  EXPECT_TRUE(manager->dragState().rejected);
  display->tool("xdotool", {"mouseup", "1"});
  ASSERT_TRUE(waitUntil([&] { return !manager->dragState().mouseDown; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(frame(), before);
  EXPECT_EQ(engine->tiler()->savedFrames().size(), 0u);
}

// Fifty quick drags by the title bar while other clients keep the server
// busy, every other one with the window manager held back until the
// release: the window moves well after the pointer, at times only after the
// release, yet each drop on an edge or in a corner tiles the window there.
TEST_F(DragSnapX11, EveryQuickTitleBarDragOnABusyServerSnaps) {
  struct Drop {
    QPoint at;
    QRect tiled;  // a terminal sizes itself in whole characters: within one
    const char* name;
  };
  const Drop drops[] = {
      {{0, 540}, {8, 8, 948, 1064}, "left half"},
      {{1919, 540}, {964, 8, 948, 1064}, "right half"},
      {{0, 20}, {8, 8, 948, 528}, "top left"},
      {{1919, 1070}, {964, 544, 948, 528}, "bottom right"},
  };
  BusyServer busy(display->name.toStdString());
  int tiled = 0;
  std::string missed;
  for (int i = 0; i < 50; ++i) {
    const Drop& drop = drops[i % 4];
    ASSERT_TRUE(quickDrag(titleOf(), drop.at, i % 2 == 1)) << "drag " << i << " was not released";
    if (waitUntil([&] { return near(frame(), drop.tiled, 24); }, 5000)) {
      ++tiled;
    } else {
      const QRect f = frame();
      missed += "\n  drag " + std::to_string(i) + " to the " + drop.name + ": left at " + std::to_string(f.x()) + "," +
                std::to_string(f.y()) + " " + std::to_string(f.width()) + "x" + std::to_string(f.height());
    }
  }
  EXPECT_EQ(tiled, 50) << missed;
}

// The same busy server and quick hand inside the terminal's text: a
// selection dragged to an edge leaves the window where it is.
TEST_F(DragSnapX11, AQuickDragInsideTheContentOnABusyServerNeverSnaps) {
  const QRect before = frame();
  BusyServer busy(display->name.toStdString());
  for (const QPoint edge : {QPoint(0, 540), QPoint(1919, 20), QPoint(0, 1070), QPoint(1919, 540)}) {
    ASSERT_TRUE(quickDrag(before.center(), edge));
    ASSERT_TRUE(waitUntil([&] { return manager->idle(); }));
    EXPECT_EQ(frame(), before);
  }
  EXPECT_EQ(engine->tiler()->savedFrames().size(), 0u);
}
