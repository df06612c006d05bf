// The window engine on a real X server with openbox and four desktops: three
// terminals, a message window that names no process, and a window of our
// own; listing order after activations, other desktops, and the window
// actions as the window manager carries them out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/testing/event_loop.h"
#include "tessarin/platform/testing/x11_client.h"
#include "tessarin/platform/window_server.h"
#include "tessarin/windows/ewmh_window_engine.h"
#include "tessarin/windows/own_windows.h"

using namespace tessarin::windows;
namespace pf = tessarin::platform;
using tessarin::platform::waitUntil;
using tessarin::platform::widgetApplication;

namespace {

QString run(const QString& program, const QStringList& args) { return pf::runProgram(program, args); }
QString xdotool(const QStringList& args) { return pf::xdotool(args); }

std::uint32_t activeWindow() { return xdotool({"getactivewindow"}).toUInt(); }

bool hasState(std::uint32_t w, const char* state) {
  return run("xprop", {"-id", QString::number(w), "_NET_WM_STATE"}).contains(state);
}

// Our windows and helpers for the whole suite.
struct Scene {
  kv::test_support::TempDir tmp{"kv-windows-x11"};
  std::shared_ptr<pf::DesktopAppIndex> apps;
  std::unique_ptr<pf::WindowServer> server;
  std::unique_ptr<pf::MainDispatcher> dispatcher;
  std::unique_ptr<OwnWindows> own;
  std::unique_ptr<EwmhWindowEngine> engine;
  std::vector<std::unique_ptr<QProcess>> children;
  std::map<std::string, std::uint32_t> windows;  // by title
  std::map<std::string, std::int64_t> pids;      // of the children, by title
  std::unique_ptr<QWidget> qtWindow;
  QString desktopsBefore;

  std::uint32_t find(const std::string& title) {
    for (const auto& w : server->readClientWindows().windows)
      if (w.title == title) return w.id;
    return 0;
  }
  bool start(const QString& program, const QStringList& args, const std::string& title) {
    auto p = std::make_unique<QProcess>();
    p->start(program, args);
    if (!p->waitForStarted(5000)) return false;
    pids[title] = p->processId();
    children.push_back(std::move(p));
    if (!waitUntil([&] { return find(title) != 0; })) return false;
    windows[title] = find(title);
    return true;
  }
};
Scene* scene = nullptr;

std::optional<ManagedWindow> listed(const std::vector<ManagedWindow>& ws, std::uint32_t id) {
  for (const auto& w : ws)
    if (w.windowId == id) return w;
  return std::nullopt;
}

class WindowEngineX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    widgetApplication();
    scene = new Scene;
    Scene& s = *scene;
    std::filesystem::create_directories(s.tmp.path() + "/applications");
    std::ofstream(s.tmp.path() + "/applications/xterm-test.desktop")
        << "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm\nStartupWMClass=XTerm\n";
    s.apps = std::make_shared<pf::DesktopAppIndex>(std::vector<std::string>{s.tmp.path() + "/applications"});
    s.server = pf::makeX11WindowServer();
    s.desktopsBefore = xdotool({"get_num_desktops"});
    xdotool({"set_num_desktops", "4"});
    waitUntil([&] { return s.server->readDesktopState().desktopCount == 4; });
    for (const char* t : {"kv-term-A", "kv-term-B", "kv-term-C"})
      s.start("xterm", {"-T", t, "-e", "sleep", "600"}, t);
    s.start("xmessage", {"-title", "kv-message", "hello"}, "kv-message");
    s.qtWindow = std::make_unique<QWidget>();
    s.qtWindow->setWindowTitle("kv-qt-window");
    s.qtWindow->resize(320, 200);
    s.qtWindow->setAttribute(Qt::WA_ShowWithoutActivating);  // the tests choose what is active
    s.qtWindow->show();
    waitUntil([&] { return s.find("kv-qt-window") != 0; });
    s.windows["kv-qt-window"] = s.find("kv-qt-window");

    s.dispatcher = pf::makeQtDispatcher();
    s.own = makeQtOwnWindows(static_cast<std::int32_t>(::getpid()));
  }
  static void TearDownTestSuite() {
    if (!scene) return;
    for (auto& p : scene->children) {
      p->kill();
      p->waitForFinished(5000);
    }
    if (!scene->desktopsBefore.isEmpty()) xdotool({"set_num_desktops", scene->desktopsBefore});
    xdotool({"set_desktop", "0"});
    delete scene;
    scene = nullptr;
  }
  // Each test has an engine of its own: a focus request's follow-ups run for
  // half a second after it and would otherwise bring its window forward in
  // the next test.
  void SetUp() override {
    if (!scene) GTEST_SKIP() << "needs an X server";
    for (const char* t : {"kv-term-A", "kv-term-B", "kv-term-C", "kv-message", "kv-qt-window"})
      ASSERT_NE(scene->windows[t], 0u) << t;
    WindowEngineConfig config;
    config.apps = scene->apps;
    scene->engine = std::make_unique<EwmhWindowEngine>(*scene->server, *scene->dispatcher, *scene->own,
                                                       pf::Logger("com.tessarin.app", "windows"), config);
  }
  void TearDown() override {
    if (scene) scene->engine.reset();
  }
  std::uint32_t w(const char* title) { return scene->windows[title]; }
  std::int32_t pid(const char* title) { return static_cast<std::int32_t>(scene->pids[title]); }
  std::vector<ManagedWindow> list(bool currentSpaceOnly = false) {
    return scene->engine->listWindows(std::nullopt, true, currentSpaceOnly);
  }
};

}  // namespace

TEST_F(WindowEngineX11, ListsWindowsInActivationOrderWithTheirApplications) {
  for (const char* t : {"kv-term-A", "kv-term-B", "kv-term-C"})
    xdotool({"windowactivate", "--sync", QString::number(w(t))});
  auto termOrder = [&] {
    std::vector<std::uint32_t> out;
    for (const auto& m : list())
      if (m.windowId == w("kv-term-A") || m.windowId == w("kv-term-B") || m.windowId == w("kv-term-C"))
        out.push_back(m.windowId);
    return out;
  };
  const std::vector<std::uint32_t> expected{w("kv-term-C"), w("kv-term-B"), w("kv-term-A")};
  // The engine hears the last activation a moment after xdotool sees it;
  // until then a listing made while openbox has no active window leads with
  // the window it heard of before.
  ASSERT_TRUE(waitUntil([&] {
    const auto mru = scene->engine->mruOrder();
    return !mru.empty() && mru.front() == (WindowKey{pid("kv-term-C"), w("kv-term-C")});
  }));
  EXPECT_TRUE(waitUntil([&] { return termOrder() == expected; }));
  const auto all = list();
  EXPECT_EQ(all.front().windowId, w("kv-term-C"));  // the active window leads
  EXPECT_EQ(all.front().mruRank, 0u);

  const auto term = listed(all, w("kv-term-A"));
  ASSERT_TRUE(term);
  EXPECT_EQ(term->appBundleId, "xterm-test");
  EXPECT_EQ(term->appName, "XTerm");
  EXPECT_EQ(term->pid, pid("kv-term-A"));
  EXPECT_TRUE(term->isOnCurrentSpace);

  // xmessage names no process: the X server knows it.
  const auto message = listed(all, w("kv-message"));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->pid, pid("kv-message"));
  EXPECT_EQ(message->title, "kv-message");

  // Our own window is listed through the toolkit.
  const auto ours = listed(all, w("kv-qt-window"));
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->pid, static_cast<std::int32_t>(::getpid()));
  EXPECT_EQ(ours->title, "kv-qt-window");
}

TEST_F(WindowEngineX11, AWindowOnAnotherDesktopIsOffTheCurrentSpace) {
  xdotool({"set_desktop_for_window", QString::number(w("kv-term-A")), "2"});
  EXPECT_TRUE(waitUntil([&] {
    const auto a = listed(list(), w("kv-term-A"));
    return a && !a->isOnCurrentSpace && a->desktop == 2;
  }));
  EXPECT_FALSE(listed(list(true), w("kv-term-A")));
  EXPECT_TRUE(listed(list(true), w("kv-term-B")));
}

TEST_F(WindowEngineX11, FocusBringsAMinimisedWindowAndOneOnAnotherDesktopForward) {
  xdotool({"windowminimize", "--sync", QString::number(w("kv-term-B"))});
  ASSERT_TRUE(waitUntil([&] { return hasState(w("kv-term-B"), "_NET_WM_STATE_HIDDEN"); }));
  scene->engine->focusWindow(pid("kv-term-B"), w("kv-term-B"));
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == w("kv-term-B"); }, 500));
  EXPECT_FALSE(hasState(w("kv-term-B"), "_NET_WM_STATE_HIDDEN"));

  xdotool({"set_desktop_for_window", QString::number(w("kv-term-A")), "2"});
  ASSERT_TRUE(waitUntil([&] { return scene->server->readWindow(w("kv-term-A"))->desktop == 2; }));
  scene->engine->focusWindow(pid("kv-term-A"), w("kv-term-A"));
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == w("kv-term-A"); }, 500));
  EXPECT_EQ(scene->server->readDesktopState().currentDesktop, 2u);
  EXPECT_TRUE(waitUntil([&] { return scene->engine->mruOrder().front() == (WindowKey{pid("kv-term-A"), w("kv-term-A")}); }));

  xdotool({"set_desktop_for_window", QString::number(w("kv-term-A")), "0"});
  xdotool({"set_desktop", "0"});
  ASSERT_TRUE(waitUntil([&] { return scene->server->readDesktopState().currentDesktop == 0; }));
}

// openbox does not iconify a window on another desktop: what the engine
// reports is what the window manager did, read back from the window.
TEST_F(WindowEngineX11, AMinimiseIsReportedAsTheWindowManagerCarriedItOut) {
  using Kind = MinimizeOutcome::Kind;
  const std::uint32_t a = w("kv-term-A");
  std::optional<MinimizeOutcome> got;
  auto done = [&](const MinimizeOutcome& o) { got = o; };

  xdotool({"set_desktop_for_window", QString::number(a), "2"});
  ASSERT_TRUE(waitUntil([&] { return scene->server->readWindow(a)->desktop == 2; }));
  ASSERT_TRUE(scene->engine->minimizeWindow(pid("kv-term-A"), a, done));
  ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
  EXPECT_EQ(*got, (MinimizeOutcome{Kind::notMinimized, true}));
  EXPECT_FALSE(hasState(a, "_NET_WM_STATE_HIDDEN"));

  xdotool({"set_desktop_for_window", QString::number(a), "0"});
  ASSERT_TRUE(waitUntil([&] { return scene->server->readWindow(a)->desktop == 0; }));
  got.reset();
  ASSERT_TRUE(scene->engine->minimizeWindow(pid("kv-term-A"), a, done));
  ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
  EXPECT_EQ(*got, MinimizeOutcome{Kind::minimized});
  EXPECT_TRUE(hasState(a, "_NET_WM_STATE_HIDDEN"));
  got.reset();
  ASSERT_TRUE(scene->engine->minimizeWindow(pid("kv-term-A"), a, done));
  ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
  EXPECT_EQ(*got, MinimizeOutcome{Kind::restored});
  EXPECT_FALSE(hasState(a, "_NET_WM_STATE_HIDDEN"));
}

TEST_F(WindowEngineX11, MinimisingTwiceRestoresAndClosingRemovesTheWindow) {
  const std::uint32_t c = w("kv-term-C");
  ASSERT_TRUE(scene->engine->minimizeWindow(pid("kv-term-C"), c));
  EXPECT_TRUE(waitUntil([&] { return hasState(c, "_NET_WM_STATE_HIDDEN"); }));
  EXPECT_TRUE(waitUntil([&] {
    const auto m = listed(list(), c);
    return m && m->isMinimized;
  }));
  ASSERT_TRUE(scene->engine->minimizeWindow(pid("kv-term-C"), c));
  EXPECT_TRUE(waitUntil([&] { return !hasState(c, "_NET_WM_STATE_HIDDEN"); }));

  ASSERT_TRUE(scene->engine->closeWindow(pid("kv-term-C"), c));
  EXPECT_FALSE(listed(list(), c));
  EXPECT_TRUE(waitUntil([&] { return xdotool({"search", "--name", "^kv-term-C$"}).isEmpty(); }));
  EXPECT_FALSE(scene->engine->closeWindow(pid("kv-term-C"), c));  // gone
}
