// Tiling over the window manager: which window a command acts on, how a
// frame is written (un-maximised first, by the decoration's outer corner),
// which windows layouts see, and the engine forgetting a window's frame
// before tiling when its program ends.
#include <gtest/gtest.h>

#include "fake_own_windows.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/windows/ewmh_tiling_desktop.h"
#include "tessarin/windows/ewmh_window_engine.h"

using namespace tessarin::windows;
namespace pf = tessarin::platform;
using Request = pf::FakeWindowServer::Request;
namespace wstate = pf::window_state;

namespace {

constexpr std::int32_t kSelf = 99;

pf::Monitor fullHd() { return {"DP-1", QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), true}; }

struct DesktopFixture {
  DesktopFixture() { geometry.monitorList = {fullHd()}; }
  EwmhTilingDesktop desktop(std::optional<ExternalApp> last = std::nullopt) {
    return EwmhTilingDesktop({server, geometry, kSelf, {}, [last] { return last; }, nullptr, &dispatcher});
  }
  pf::FakeDispatcher dispatcher;
  pf::FakeWindowServer server;
  pf::FakeDesktopGeometry geometry;
};

}  // namespace

TEST(EwmhTilingDesktop, TheTargetIsTheActiveWindowOfAnotherProgramElseTheOneActiveBefore) {
  struct Case {
    const char* name;
    pf::WindowId active;
    bool orLastExternal;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"another program's window", 10, true, 10},
      {"ours active, the last other one", 30, true, 11},
      {"ours active, snapping asks for no other", 30, false, std::nullopt},
      {"nothing active", 0, true, 11},
      {"a dock is never tiled", 40, true, std::nullopt},
  };
  for (const auto& c : cases) {
    DesktopFixture f;
    f.server.add(10, 100, "Editor", "a");
    f.server.add(11, 101, "Viewer", "b");
    f.server.add(30, kSelf, "tessarin", "panel");
    f.server.add(40, 102, "Panel", "dock").type = pf::WindowType::dock;
    f.server.activeWindow = c.active;
    auto d = f.desktop(ExternalApp{101, 11, "", "Viewer"});
    const auto w = d.targetWindow(c.orLastExternal);
    EXPECT_EQ(w ? std::optional<std::uint32_t>(w->key.windowId) : std::nullopt, c.expected) << c.name;
  }
}

TEST(EwmhTilingDesktop, AFrameIsWrittenByItsOuterCornerAndAMaximisedWindowIsRestoredFirst) {
  DesktopFixture f;
  auto& w = f.server.add(10, 100, "Editor", "a");
  w.extents = {1, 1, 22, 1};
  w.states = wstate::maximizedVert | wstate::maximizedHorz;
  auto d = f.desktop();
  ASSERT_TRUE(d.setFrame({100, 10}, QRect(8, 8, 948, 1064)));
  // The state changed at once but the decoration did not (yet): it gets a
  // moment before the window is placed.
  ASSERT_EQ(f.server.requests().size(), 1u);
  f.dispatcher.advance(EwmhTilingDesktop::kDecorationWaitMs);
  const auto requests = f.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, Request::Kind::changeStates);
  EXPECT_FALSE(requests[0].add);
  EXPECT_EQ(requests[0].value, wstate::maximizedVert | wstate::maximizedHorz);
  EXPECT_EQ(requests[1].kind, Request::Kind::moveResize);
  EXPECT_EQ(requests[1].rect, (pf::WindowRect{8, 8, 946, 1041}));
  // Read back as client plus decoration, the frame is the one asked for.
  EXPECT_EQ(d.window({100, 10})->frame, QRect(8, 8, 948, 1064));

  // A window that is gone, or now belongs to another process, is not moved.
  f.server.clearRequests();
  EXPECT_FALSE(d.setFrame({100, 77}, QRect(0, 0, 500, 500)));
  EXPECT_FALSE(d.setFrame({555, 10}, QRect(0, 0, 500, 500)));
  EXPECT_TRUE(f.server.requests().empty());
}

// The manager takes its time: nothing waits for it. The window is placed by
// its new decoration when the state's change arrives, or, when it never
// does, once the bound has passed.
TEST(EwmhTilingDesktop, AWindowLeavingMaximisedIsPlacedFromTheManagersEvent) {
  for (const bool eventComes : {true, false}) {
    DesktopFixture f;
    auto& w = f.server.add(10, 100, "Editor", "a");
    w.extents = {0, 0, 0, 0};
    w.states = wstate::maximizedVert | wstate::maximizedHorz;
    f.server.applyRequests = false;
    auto d = f.desktop();
    ASSERT_TRUE(d.setFrame({100, 10}, QRect(8, 8, 948, 1064)));
    ASSERT_EQ(f.server.requests().size(), 1u) << eventComes;
    EXPECT_EQ(f.server.requests()[0].kind, Request::Kind::changeStates);
    f.dispatcher.advance(EwmhTilingDesktop::kUnmaximizeBoundMs - 1);
    EXPECT_EQ(f.server.requests().size(), 1u) << eventComes;
    pf::WindowRect expected{8, 8, 948, 1064};
    if (eventComes) {
      f.server.find(10)->states = 0;
      f.server.find(10)->extents = {1, 1, 22, 1};
      pf::WindowServerEvent e;
      e.kind = pf::WindowServerEvent::Kind::stateChanged;
      e.window = 10;
      f.server.emit(e);
      expected = {8, 8, 946, 1041};
    } else {
      f.dispatcher.advance(1);
    }
    const auto requests = f.server.requests();
    ASSERT_EQ(requests.size(), 2u) << eventComes;
    EXPECT_EQ(requests[1].kind, Request::Kind::moveResize);
    EXPECT_EQ(requests[1].rect, expected) << eventComes;
    f.dispatcher.advance(1000);
    EXPECT_EQ(f.server.requests().size(), 2u) << eventComes;
  }
}

TEST(EwmhTilingDesktop, LayoutsSeeOtherProgramsWindowsOnTheCurrentDesktop) {
  DesktopFixture f;
  f.server.currentDesktop = 1;
  f.server.add(10, 100, "Editor", "a");
  f.server.add(11, 100, "Editor", "find").type = pf::WindowType::dialog;
  f.server.add(12, 101, "Viewer", "min").states = wstate::hidden;
  f.server.add(13, 102, "Clock", "everywhere").desktop = pf::kAllDesktops;
  f.server.add(14, 103, "Other", "elsewhere").desktop = 0;
  f.server.add(15, kSelf, "tessarin", "ours");
  f.server.add(16, 104, "Menu", "menu").type = pf::WindowType::menu;
  auto d = f.desktop();
  const auto windows = d.layoutWindows();
  std::vector<std::uint32_t> ids;
  for (const auto& w : windows) ids.push_back(w.key.windowId);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{10, 11, 12, 13, 16}));
  EXPECT_EQ(windows[0].role, LayoutWindow::Role::standard);
  EXPECT_EQ(windows[1].role, LayoutWindow::Role::dialog);
  EXPECT_TRUE(windows[2].minimized);
  EXPECT_EQ(windows[4].role, LayoutWindow::Role::other);
  // Without a desktop entry a program goes by its window class.
  EXPECT_EQ(windows[0].bundleId, "Editor");
  EXPECT_EQ(windows[0].frame, QRect(100, 100, 640, 480));
}

TEST(EwmhTilingDesktop, TheEngineTilesTheActiveWindowAndForgetsItsFormerFrameWhenItsProgramEnds) {
  pf::FakeDispatcher dispatcher;
  pf::FakeWindowServer server;
  pf::FakeDesktopGeometry geometry;
  geometry.monitorList = {fullHd()};
  test_support::FakeOwnWindows own;
  server.add(10, 100, "Editor", "a");
  server.activeWindow = 10;
  bool running = true;
  WindowEngineConfig c;
  c.selfPid = kSelf;
  c.geometry = &geometry;
  c.processStartTime = [&running](std::int32_t) { return running ? std::optional<std::uint64_t>(1) : std::nullopt; };
  EwmhWindowEngine engine(server, dispatcher, own, pf::Logger("t", "w", std::make_shared<pf::MemoryLogSink>()), c);
  engine.drainWorker();
  dispatcher.runPending();
  ASSERT_NE(engine.tiler(), nullptr);
  engine.tiler()->setGap(8);

  EXPECT_EQ(engine.executeWindowCommand("win:left_half"), WindowCommandOutcome::done("Moved Editor to Left Half"));
  EXPECT_EQ(server.find(10)->frame(), (pf::WindowRect{8, 8, 948, 1064}));
  EXPECT_EQ(engine.tiler()->savedFrames().size(), 1u);

  server.remove(10);
  running = false;
  pf::WindowServerEvent gone;
  gone.kind = pf::WindowServerEvent::Kind::clientRemoved;
  gone.window = 10;
  server.emit(gone);
  dispatcher.runPending();
  EXPECT_EQ(engine.tiler()->savedFrames().size(), 0u);
  engine.drainWorker();
}

TEST(EwmhTilingDesktop, AnEngineWithoutMonitorsCannotTile) {
  tessarin::NullWindowControlEngine null;
  EXPECT_EQ(null.tiler(), nullptr);
  EXPECT_EQ(null.executeWindowCommand("win:left_half").kind, WindowCommandOutcome::Kind::noAdjustableWindow);
}
