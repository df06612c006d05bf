// The window engine on a fake window manager and a fake clock: debounced
// rebuilds, events patching the cache and the order, listing, and the
// window actions with their follow-ups.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "fake_own_windows.h"
#include "kv/testing/temp_dir.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/windows/ewmh_window_engine.h"

using namespace tessarin::windows;
namespace pf = tessarin::platform;
using Event = pf::WindowServerEvent;
using Request = pf::FakeWindowServer::Request;

namespace {

constexpr std::int32_t kSelf = 99;

Event event(Event::Kind kind, pf::WindowId window = 0, std::int32_t pid = 0) {
  Event e;
  e.kind = kind;
  e.window = window;
  e.pid = pid;
  return e;
}

class WindowEngineTest : public ::testing::Test {
 protected:
  WindowEngineTest()
      : apps_(std::make_shared<pf::DesktopAppIndex>(std::vector<std::string>{tmp_.path() + "/applications"})) {
    std::filesystem::create_directories(tmp_.path() + "/applications");
    std::ofstream(tmp_.path() + "/applications/org.example.Editor.desktop")
        << "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\nStartupWMClass=Editor\n";
  }
  ~WindowEngineTest() override {
    if (engine) engine->drainWorker();
    engine.reset();
  }

  void start() {
    WindowEngineConfig c;
    c.selfPid = kSelf;
    c.userTime = [this] { return userTime.load(); };
    c.processStartTime = [this](std::int32_t pid) -> std::optional<std::uint64_t> {
      std::lock_guard lock(processesMutex);
      auto it = processes.find(pid);
      if (it == processes.end()) return std::nullopt;
      return it->second;
    };
    c.apps = apps_;
    c.startApp = [this](const std::string& entry) {
      started.push_back(entry);
      return startSucceeds;
    };
    c.tell = [this](const std::string& text) { told.push_back(text); };
    engine = std::make_unique<EwmhWindowEngine>(server, dispatcher, own, pf::Logger("com.tessarin.app", "windows", sink),
                                                c);
    settle();
  }
  // Lets the worker finish and the main thread take what it handed back.
  void settle() {
    engine->drainWorker();
    dispatcher.runPending();
  }
  void advance(pf::Millis ms) {
    dispatcher.advance(ms);
    settle();
  }
  void setProcess(std::int32_t pid, std::optional<std::uint64_t> start) {
    std::lock_guard lock(processesMutex);
    if (start) processes[pid] = *start;
    else processes.erase(pid);
  }
  // Exactly one rebuild, `ms` after now and not a moment earlier.
  void expectOneRebuildAfter(pf::Millis ms) {
    const int reads = server.clientReads();
    advance(ms - 1);
    EXPECT_EQ(server.clientReads(), reads) << "rebuilt before " << ms << " ms";
    advance(1);
    EXPECT_EQ(server.clientReads(), reads + 1) << "no rebuild at " << ms << " ms";
  }
  std::optional<ManagedWindow> cached(std::uint32_t id) {
    for (const auto& w : engine->cachedWindows())
      if (w.windowId == id) return w;
    return std::nullopt;
  }
  int activations(std::uint32_t window) {
    int n = 0;
    for (const auto& r : server.requests())
      if (r.kind == Request::Kind::activate && r.window == window) ++n;
    return n;
  }

  kv::test_support::TempDir tmp_;
  std::shared_ptr<pf::DesktopAppIndex> apps_;
  pf::FakeDispatcher dispatcher;
  pf::FakeWindowServer server;
  test_support::FakeOwnWindows own;
  std::shared_ptr<pf::MemoryLogSink> sink = std::make_shared<pf::MemoryLogSink>();
  std::mutex processesMutex;
  std::map<std::int32_t, std::uint64_t> processes;
  std::atomic<std::uint32_t> userTime{0};
  std::vector<std::string> started;  // desktop entries started again
  bool startSucceeds = true;
  std::vector<std::string> told;  // what the user was told
  std::unique_ptr<EwmhWindowEngine> engine;
};

}  // namespace

// ---- rebuilds ---------------------------------------------------------------------

TEST_F(WindowEngineTest, TenRefreshRequestsTenMsApartRebuildOnce50MsAfterTheLast) {
  start();
  const int base = server.clientReads();
  EXPECT_EQ(base, 1);  // the first rebuild at start
  for (int i = 0; i < 10; ++i) {
    engine->scheduleCacheRefresh(50);
    advance(10);
  }
  expectOneRebuildAfter(40);  // 50 ms after the last request
  advance(1000);
  EXPECT_EQ(server.clientReads(), base + 1);
}

TEST_F(WindowEngineTest, AStaleCacheIsServedAndOneRebuildFollows15MsLater) {
  server.add(10, 100, "Editor", "notes.txt");
  start();
  EXPECT_EQ(engine->listWindows(std::nullopt, true, false).size(), 1u);
  server.add(11, 100, "Editor", "todo.txt");
  advance(2400);
  EXPECT_EQ(engine->listWindows(std::nullopt, true, false).size(), 1u);  // fresh: no rebuild asked
  advance(101);
  EXPECT_EQ(engine->listWindows(std::nullopt, true, false).size(), 1u);  // stale, served as it is
  expectOneRebuildAfter(15);
  EXPECT_EQ(engine->listWindows(std::nullopt, true, false).size(), 2u);
}

TEST_F(WindowEngineTest, TheFirstListingDoesNotWaitForTheWorkerToBeFirst) {
  server.add(10, 100, "Editor", "a");
  server.add(11, 0, "Xmessage", "hello");
  WindowEngineConfig c;
  c.selfPid = kSelf;
  c.processStartTime = [](std::int32_t) { return std::optional<std::uint64_t>(1); };
  engine = std::make_unique<EwmhWindowEngine>(server, dispatcher, own, pf::Logger("t", "w", sink), c);
  // Whether or not the worker's rebuild has run, the listing holds both.
  EXPECT_EQ(engine->listWindows(std::nullopt, true, false).size(), 2u);
}

// ---- events ---------------------------------------------------------------------------

TEST_F(WindowEngineTest, ActivationMovesTheWindowToTheFrontAndRemembersTheApplication) {
  server.add(10, 100, "Editor", "a");
  server.add(20, 200, "Viewer", "b");
  setProcess(100, 1);
  start();
  server.emit(event(Event::Kind::activeWindowChanged, 20, 200));
  server.emit(event(Event::Kind::activeWindowChanged, 10, 100));
  EXPECT_EQ(engine->mruOrder(), (std::vector<WindowKey>{{100, 10}, {200, 20}}));
  EXPECT_EQ(engine->currentActiveWindowKey(), (WindowKey{100, 10}));
  ASSERT_TRUE(engine->lastExternalApp());
  EXPECT_EQ(*engine->lastExternalApp(), (ExternalApp{100, 10, "org.example.Editor", "Editor"}));
  expectOneRebuildAfter(50);
  ASSERT_TRUE(engine->rememberedMeta({100, 10}));
  EXPECT_EQ(engine->rememberedMeta({100, 10})->title, "a");

  // Our own windows count through the toolkit, not through activation.
  server.emit(event(Event::Kind::activeWindowChanged, 500, kSelf));
  EXPECT_EQ(engine->mruOrder().front(), (WindowKey{100, 10}));
  EXPECT_EQ(engine->lastExternalApp()->pid, 100);
  EXPECT_EQ(dispatcher.activeTimerCount(), 0u);
  own.becomeKey(90);
  EXPECT_EQ(engine->mruOrder().front(), (WindowKey{kSelf, 90}));
}

TEST_F(WindowEngineTest, TitleBurstsPatchTheCacheWithoutARebuild) {
  server.add(10, 100, "Editor", "a");
  start();
  server.emit(event(Event::Kind::activeWindowChanged, 10, 100));
  advance(100);
  const int reads = server.clientReads();
  for (const char* t : {"b", "c", "", "d"}) {
    Event e = event(Event::Kind::titleChanged, 10);
    e.title = t;
    server.emit(e);
  }
  EXPECT_EQ(cached(10)->title, "d");
  EXPECT_EQ(engine->rememberedMeta({100, 10})->title, "d");
  advance(5000);
  EXPECT_EQ(server.clientReads(), reads);
}

TEST_F(WindowEngineTest, AnEmptyTitleKeepsTheLastOneWhileTheWindowExists) {
  server.add(10, 100, "Editor", "notes.txt");
  start();
  server.find(10)->title = "";
  engine->rebuildWindowCache();
  EXPECT_EQ(cached(10)->title, "notes.txt");
  ASSERT_TRUE(engine->rememberedMeta({100, 10}));
  server.remove(10);
  engine->rebuildWindowCache();
  EXPECT_FALSE(engine->rememberedMeta({100, 10}));
}

TEST_F(WindowEngineTest, MinimisingShowsAtOnceAndTheRebuild50MsLaterConfirmsIt) {
  server.add(10, 100, "Editor", "a");
  start();
  server.find(10)->states = pf::window_state::hidden;
  Event e = event(Event::Kind::stateChanged, 10);
  e.states = pf::window_state::hidden;
  server.emit(e);
  EXPECT_TRUE(cached(10)->isMinimized);
  EXPECT_FALSE(cached(10)->isOnCurrentSpace);
  expectOneRebuildAfter(50);
  EXPECT_TRUE(cached(10)->isMinimized);

  // Restored: back on the desktop and most recent.
  server.find(10)->states = 0;
  e.states = 0;
  server.emit(e);
  EXPECT_FALSE(cached(10)->isMinimized);
  EXPECT_TRUE(cached(10)->isOnCurrentSpace);
  EXPECT_EQ(engine->mruOrder().front(), (WindowKey{100, 10}));
}

TEST_F(WindowEngineTest, DesktopChangesPatchWhereWindowsAre) {
  server.add(10, 100, "Editor", "a");
  start();
  server.find(10)->desktop = 2;
  Event moved = event(Event::Kind::desktopChanged, 10);
  moved.desktop = 2;
  server.emit(moved);
  EXPECT_FALSE(cached(10)->isOnCurrentSpace);
  EXPECT_EQ(cached(10)->desktop, 2u);
  server.currentDesktop = 2;
  Event switched = event(Event::Kind::currentDesktopChanged);
  switched.desktop = 2;
  server.emit(switched);
  EXPECT_TRUE(cached(10)->isOnCurrentSpace);
  expectOneRebuildAfter(80);
}

TEST_F(WindowEngineTest, ADestroyedWindowLeavesTheOrderAndTheCacheAtOnce) {
  server.add(10, 100, "Editor", "a");
  server.add(11, 100, "Editor", "b");
  setProcess(100, 1);
  start();
  server.emit(event(Event::Kind::activeWindowChanged, 11, 100));
  server.emit(event(Event::Kind::activeWindowChanged, 10, 100));
  advance(100);
  server.remove(10);
  server.emit(event(Event::Kind::clientRemoved, 10));
  EXPECT_EQ(engine->mruOrder(), (std::vector<WindowKey>{{100, 11}}));
  EXPECT_FALSE(engine->currentActiveWindowKey());
  EXPECT_FALSE(cached(10));
  EXPECT_FALSE(engine->rememberedMeta({100, 10}));
  expectOneRebuildAfter(40);

  // A window the cache never held changes nothing but asks for a rebuild.
  const auto before = engine->cachedWindows();
  server.emit(event(Event::Kind::clientRemoved, 777));
  EXPECT_EQ(engine->cachedWindows(), before);
  expectOneRebuildAfter(40);
}

TEST_F(WindowEngineTest, QuittingAnApplicationForgetsItsWindowsKeysAndItAsTheLastOne) {
  server.add(10, 100, "Editor", "a");
  server.add(20, 200, "Viewer", "b");
  setProcess(100, 1);
  start();
  engine->touchMRU({100, 0});
  server.emit(event(Event::Kind::activeWindowChanged, 10, 100));
  advance(100);
  setProcess(100, std::nullopt);
  server.remove(10);
  server.emit(event(Event::Kind::clientRemoved, 10));
  for (const auto& k : engine->mruOrder()) EXPECT_NE(k.pid, 100);
  EXPECT_FALSE(engine->lastExternalApp());
  advance(100);
  for (const auto& w : engine->cachedWindows()) EXPECT_NE(w.pid, 100);
}

TEST_F(WindowEngineTest, AnApplicationOutlivingItsLastWindowIsListedUntilItEnds) {
  server.add(10, 100, "Editor", "a");
  setProcess(100, 1);
  start();
  server.remove(10);
  server.emit(event(Event::Kind::clientRemoved, 10));
  advance(40);
  auto listed = engine->listWindows(std::nullopt, true, false);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].windowId, 0u);
  EXPECT_EQ(listed[0].title, "Editor");
  EXPECT_EQ(listed[0].appBundleId, "org.example.Editor");
  setProcess(100, std::nullopt);
  EXPECT_TRUE(engine->listWindows(std::nullopt, true, false).empty());
  advance(3000);
  engine->listWindows(std::nullopt, true, false);
  advance(15);
  EXPECT_TRUE(engine->cachedWindows().empty());
}

TEST_F(WindowEngineTest, ALaunchedApplicationWaits120MsAnotherWindowOfAKnownOne60) {
  server.add(10, 100, "Editor", "a");
  start();
  server.emit(event(Event::Kind::clientAdded, 20, 200));
  expectOneRebuildAfter(120);
  server.emit(event(Event::Kind::clientAdded, 11, 100));
  expectOneRebuildAfter(60);
  const int reads = server.clientReads();
  server.emit(event(Event::Kind::clientAdded, 30, kSelf));  // ours: nothing
  advance(500);
  EXPECT_EQ(server.clientReads(), reads);
}

// ---- listing --------------------------------------------------------------------------

TEST_F(WindowEngineTest, ListingPutsTheActiveWindowFirstThenRecentOnesThenMinimised) {
  server.add(10, 100, "Editor", "a");
  server.add(20, 200, "Viewer", "b");
  server.add(30, 300, "Terminal", "c").states = pf::window_state::hidden;
  server.add(40, 400, "Browser", "d").desktop = 2;
  own.windows.push_back([] {
    ManagedWindow w;
    w.windowId = 90;
    w.pid = kSelf;
    w.appName = "Tessarin";
    w.title = "Preferences";
    w.isOnCurrentSpace = true;
    return w;
  }());
  start();
  server.emit(event(Event::Kind::activeWindowChanged, 30, 300));
  server.emit(event(Event::Kind::activeWindowChanged, 20, 200));
  server.emit(event(Event::Kind::activeWindowChanged, 10, 100));
  server.activeWindow = 10;
  auto all = engine->listWindows(std::nullopt, true, false);
  std::vector<std::uint32_t> order;
  for (const auto& w : all) order.push_back(w.windowId);
  // 10 focused, 20 recent; 40 and our 90 never used (by name); 30 minimised.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{10, 20, 40, 90, 30}));
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].mruRank, i);
  EXPECT_FALSE(all[2].isOnCurrentSpace);

  auto here = engine->listWindows(std::nullopt, false, true);
  order.clear();
  for (const auto& w : here) order.push_back(w.windowId);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{10, 20, 90}));
  EXPECT_EQ(engine->listWindows(200, true, false).size(), 1u);
  EXPECT_EQ(engine->listWindows(kSelf, true, false).size(), 1u);
}

// ---- focus ---------------------------------------------------------------------------

TEST_F(WindowEngineTest, FocusOnAnotherDesktopSwitchesFirstAndChecksAt220And460) {
  server.add(10, 100, "Editor", "a").desktop = 2;
  start();
  server.applyRequests = false;  // a window manager that does not follow
  userTime = 4242;
  engine->focusWindow(100, 10);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, Request::Kind::switchToDesktop);
  EXPECT_EQ(requests[0].value, 2u);
  EXPECT_EQ(requests[1], (Request{Request::Kind::activate, 10, 4242}));
  EXPECT_EQ(engine->mruOrder().front(), (WindowKey{100, 10}));
  advance(219);
  EXPECT_EQ(activations(10), 1);
  advance(1);
  EXPECT_EQ(activations(10), 2);
  advance(240);
  EXPECT_EQ(activations(10), 3);
  advance(110);  // the confirmation tries once more, then gives up
  EXPECT_EQ(activations(10), 4);
  advance(5000);
  EXPECT_EQ(activations(10), 4);
}

// The window manager switches desktops first and activates the window it
// last focused there before ours: that stop is not the user's use.
TEST_F(WindowEngineTest, FocusAcrossDesktopsIgnoresTheActivationsOnTheWay) {
  server.add(10, 100, "Editor", "gamma").desktop = 2;
  server.add(20, 200, "Viewer", "alpha").desktop = 1;
  server.add(30, 300, "Terminal", "delta").desktop = 1;
  server.currentDesktop = 2;
  server.activeWindow = 10;
  start();
  server.emit(event(Event::Kind::activeWindowChanged, 20, 200));
  server.emit(event(Event::Kind::activeWindowChanged, 10, 100));
  server.applyRequests = false;
  engine->focusWindow(300, 30);
  Event switched = event(Event::Kind::currentDesktopChanged);
  switched.desktop = 1;
  server.emit(switched);
  server.emit(event(Event::Kind::activeWindowChanged, 20, 200));
  advance(100);
  server.emit(event(Event::Kind::activeWindowChanged, 30, 300));
  const std::vector<WindowKey> expected{{300, 30}, {100, 10}, {200, 20}};
  EXPECT_EQ(engine->mruOrder(), expected);
  // Once the window is there, the user's next choice counts again.
  server.emit(event(Event::Kind::activeWindowChanged, 20, 200));
  EXPECT_EQ(engine->mruOrder().front(), (WindowKey{200, 20}));

  // A request that never arrives stops holding others back after its checks.
  engine->focusWindow(100, 10);
  advance(2000);
  server.emit(event(Event::Kind::activeWindowChanged, 30, 300));
  EXPECT_EQ(engine->mruOrder().front(), (WindowKey{300, 30}));
}

TEST_F(WindowEngineTest, FocusThatTookNeedsNoSecondAttempt) {
  server.add(10, 100, "Editor", "a").desktop = 2;
  server.add(20, 200, "Viewer", "b");
  start();
  engine->focusWindow(100, 10);
  EXPECT_EQ(server.activeWindow, 10u);
  EXPECT_EQ(server.currentDesktop, 2u);
  advance(1000);
  EXPECT_EQ(activations(10), 1);
}

TEST_F(WindowEngineTest, FocusRestoresAMinimisedWindowInTheCacheAtOnceAndChecksAt160And360) {
  server.add(10, 100, "Editor", "a").states = pf::window_state::hidden;
  start();
  ASSERT_TRUE(cached(10)->isMinimized);
  server.applyRequests = false;
  engine->focusWindow(100, 10, false, true);
  EXPECT_FALSE(cached(10)->isMinimized);
  EXPECT_TRUE(cached(10)->isOnCurrentSpace);
  advance(159);
  EXPECT_EQ(activations(10), 1);
  advance(1);
  EXPECT_EQ(activations(10), 2);
  advance(200);
  EXPECT_EQ(activations(10), 3);
}

TEST_F(WindowEngineTest, ANewerFocusRequestSilencesTheOlderOnesFollowUps) {
  server.add(10, 100, "Editor", "a");
  server.add(20, 200, "Viewer", "b");
  start();
  server.applyRequests = false;
  engine->focusWindow(100, 10);
  engine->focusWindow(200, 20);
  advance(2000);
  EXPECT_EQ(activations(10), 1);
  EXPECT_EQ(activations(20), 3);  // at once, at 75, and the confirmation
  EXPECT_EQ(engine->focusGeneration(), 2u);
}

TEST_F(WindowEngineTest, AGoneWindowOrAnApplicationFocusesAnotherWindowOfItNeverALaunch) {
  server.add(10, 100, "Editor", "a");
  server.add(11, 100, "Editor", "b");
  setProcess(100, 1);
  start();
  server.emit(event(Event::Kind::activeWindowChanged, 11, 100));
  server.emit(event(Event::Kind::activeWindowChanged, 10, 100));
  server.remove(10);
  server.clearRequests();
  engine->focusWindow(100, 10);
  EXPECT_EQ(activations(11), 1);
  EXPECT_EQ(activations(10), 0);

  server.clearRequests();
  engine->focusWindow(100, 0);
  EXPECT_EQ(activations(11), 1);

  // A window of the application that is gone and no other: nothing is
  // started while the cache still knows nothing of the window-less state.
  server.remove(11);
  server.clearRequests();
  engine->focusWindow(100, 11);
  advance(2000);
  EXPECT_TRUE(server.requests().empty());
}

// A running application whose last window closed is listed without a window;
// choosing it starts its desktop entry again (such programs mostly run once
// and show their window), and when no window comes the user is told.
TEST_F(WindowEngineTest, AWindowLessApplicationIsStartedAgainAndTheUserToldWhenNoWindowComes) {
  const std::string entry = tmp_.path() + "/applications/org.example.Editor.desktop";
  server.add(10, 100, "Editor", "a");
  setProcess(100, 1);
  start();
  server.remove(10);
  server.emit(event(Event::Kind::clientRemoved, 10));
  advance(40);
  ASSERT_EQ(engine->cachedWindows().size(), 1u);
  ASSERT_EQ(engine->cachedWindows()[0].windowId, 0u);

  // The program shows its window again (here under another process, as a
  // second start handing over to the first would).
  engine->focusWindow(100, 0);
  EXPECT_EQ(started, (std::vector<std::string>{entry}));
  server.add(12, 101, "Editor", "b");
  server.clearRequests();
  advance(EwmhWindowEngine::kRestartCheckMs);
  EXPECT_EQ(activations(12), 1);
  EXPECT_TRUE(told.empty());

  // Nothing shows.
  server.remove(12);
  server.emit(event(Event::Kind::clientRemoved, 12));
  advance(100);
  engine->focusWindow(100, 0);
  EXPECT_EQ(started.size(), 2u);
  advance(EwmhWindowEngine::kRestartCheckMs - 1);
  EXPECT_TRUE(told.empty());
  advance(1);
  EXPECT_EQ(told, (std::vector<std::string>{"\"Editor\" has no window to show"}));

  // The entry cannot be started: said at once.
  startSucceeds = false;
  engine->focusWindow(100, 0);
  EXPECT_EQ(told.back(), "Could not open \"Editor\"");
}

TEST_F(WindowEngineTest, FocusingOurOwnWindowRaisesItThroughTheToolkit) {
  ManagedWindow w;
  w.windowId = 90;
  w.pid = kSelf;
  own.windows.push_back(w);
  start();
  userTime = 7;
  engine->focusWindow(kSelf, 90);
  EXPECT_TRUE(own.raised.empty());  // posted, not done inside the call
  dispatcher.runPending();
  EXPECT_EQ(own.raised, (std::vector<std::uint32_t>{90}));
  EXPECT_EQ(server.requests().back(), (Request{Request::Kind::activate, 90, 7}));
  EXPECT_EQ(engine->mruOrder().front(), (WindowKey{kSelf, 90}));
}

// ---- close and minimise -------------------------------------------------------------

TEST_F(WindowEngineTest, CloseAsksTheWindowAndForgetsItAtOnce) {
  server.add(10, 100, "Editor", "a");
  start();
  server.emit(event(Event::Kind::activeWindowChanged, 10, 100));
  server.applyRequests = false;
  userTime = 9;
  EXPECT_TRUE(engine->closeWindow(100, 10));
  EXPECT_EQ(server.requests().back(), (Request{Request::Kind::close, 10, 9}));
  EXPECT_TRUE(engine->mruOrder().empty());
  EXPECT_FALSE(cached(10));
  expectOneRebuildAfter(120);
}

TEST_F(WindowEngineTest, ClosingAWindowThatIsGoneFailsAndChangesNothing) {
  server.add(10, 100, "Editor", "a");
  start();
  server.emit(event(Event::Kind::activeWindowChanged, 10, 100));
  server.remove(10);
  server.clearRequests();
  EXPECT_FALSE(engine->closeWindow(100, 10));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(engine->mruOrder().size(), 1u);
  EXPECT_TRUE(cached(10));
}

TEST_F(WindowEngineTest, MinimisingTwiceRestores) {
  server.add(10, 100, "Editor", "a");
  start();
  EXPECT_TRUE(engine->minimizeWindow(100, 10));
  EXPECT_EQ(server.requests().back().kind, Request::Kind::iconify);
  EXPECT_TRUE(server.find(10)->states & pf::window_state::hidden);
  EXPECT_TRUE(cached(10)->isMinimized);
  EXPECT_FALSE(cached(10)->isOnCurrentSpace);
  EXPECT_TRUE(engine->minimizeWindow(100, 10));
  EXPECT_EQ(server.requests().back().kind, Request::Kind::activate);
  EXPECT_FALSE(server.find(10)->states & pf::window_state::hidden);
  EXPECT_FALSE(cached(10)->isMinimized);
  EXPECT_TRUE(cached(10)->isOnCurrentSpace);
  EXPECT_FALSE(engine->minimizeWindow(100, 777));

  ManagedWindow mine;
  mine.windowId = 90;
  mine.pid = kSelf;
  own.windows.push_back(mine);
  EXPECT_TRUE(engine->minimizeWindow(kSelf, 90));
  EXPECT_TRUE(own.windows[0].isMinimized);
}

// What a minimise or restore came to is the state read back, never the
// request sent: the window manager acts in its own time or not at all.
TEST_F(WindowEngineTest, AMinimiseOrRestoreIsJudgedByTheStateReadBack) {
  using Kind = MinimizeOutcome::Kind;
  struct Case {
    const char* name;
    std::uint32_t desktop;
    bool minimized;               // before the request
    bool applied;                 // the manager carries requests out at once
    pf::Millis manager = -1;      // else it sets the state this late (-1: never)
    bool closes = false;          // the window goes meanwhile
    MinimizeOutcome outcome;
    pf::Millis by;                // known this long after the request, not before
  };
  const pf::Millis bound = EwmhWindowEngine::kMinimizeCheckBoundMs;
  const std::vector<Case> cases{
      {"carried out at once", 0, false, true, -1, false, {Kind::minimized}, 0},
      {"restored at once", 0, true, true, -1, false, {Kind::restored}, 0},
      {"carried out later", 0, false, false, 200, false, {Kind::minimized}, 200},
      {"refused on another desktop", 2, false, true, -1, false, {Kind::notMinimized, true}, bound},
      {"refused here", 0, false, false, -1, false, {Kind::notMinimized, false}, bound},
      {"restore refused", 0, true, false, -1, false, {Kind::notRestored, false}, bound},
      {"closed meanwhile", 0, false, false, -1, true, {Kind::gone}, 0},
  };
  for (const auto& c : cases) {
    server.windows.clear();
    server.clearRequests();
    auto& w = server.add(10, 100, "Editor", "a");
    w.desktop = c.desktop;
    if (c.minimized) w.states |= pf::window_state::hidden;
    server.iconifyOffDesktop = false;
    server.applyRequests = c.applied;
    start();
    std::vector<MinimizeOutcome> got;
    ASSERT_TRUE(engine->minimizeWindow(100, 10, [&](const MinimizeOutcome& o) { got.push_back(o); })) << c.name;
    EXPECT_TRUE(got.empty()) << c.name << ": told before the state was read";
    pf::Millis elapsed = 0;
    auto step = [&](pf::Millis to) {
      if (to > elapsed) advance(to - elapsed);
      else advance(0);
      elapsed = std::max(elapsed, to);
    };
    if (c.manager >= 0) {
      step(c.manager - 1);
      EXPECT_TRUE(got.empty()) << c.name;
      server.find(10)->states |= pf::window_state::hidden;
    }
    if (c.closes) server.remove(10);
    if (c.by > 0) {
      step(c.by - 1);
      EXPECT_TRUE(got.empty()) << c.name << ": told before " << c.by << " ms";
    }
    step(c.by + EwmhWindowEngine::kMinimizeCheckStepMs);
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0], c.outcome) << c.name;
    advance(2 * bound);
    EXPECT_EQ(got.size(), 1u) << c.name << ": told twice";
    engine->drainWorker();
    engine.reset();
  }
}

TEST_F(WindowEngineTest, AMinimiseTheWindowManagerRefusesLeavesTheWindowAsItIs) {
  server.add(10, 100, "Editor", "a").desktop = 2;
  server.iconifyOffDesktop = false;
  start();
  engine->minimizeWindow(100, 10);
  EXPECT_EQ(server.requests().back().kind, Request::Kind::iconify);
  EXPECT_FALSE(cached(10)->isMinimized);
  advance(1000);
  EXPECT_FALSE(cached(10)->isMinimized);
  const auto listed = engine->listWindows(std::nullopt, true, false);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(listed[0].isMinimized);
}
