// The tiling manager on fakes: which hot keys it registers and when, what a
// hot key does, and snapping a dragged window from pointer events.
#include <gtest/gtest.h>

#include "tessarin/platform/testing/fakes.h"
#include "tessarin/platform/testing/tiling_inputs.h"
#include "tessarin/testing/fake_engine.h"
#include "fake_tiling_desktop.h"
#include "tessarin/windows/tiling_manager.h"

namespace tessarin::windows {
namespace {

class RecordingPreview final : public SnapPreview {
 public:
  void show(const QRect& target, const std::string& cmdId, const std::string&) override {
    shown.push_back({target, cmdId});
    showing = true;
  }
  void hide() override {
    ++hides;
    showing = false;
  }
  bool isShowing() const override { return showing; }
  std::vector<std::pair<QRect, std::string>> shown;
  int hides = 0;
  bool showing = false;
};

constexpr std::uint32_t kCtrlAlt = 0x1800;
constexpr std::uint32_t kLeftArrow = 123;

struct ManagerFixture : ::testing::Test {
  platform::FakeGlobalHotkeys hotkeys;
  platform::FakePointerObserver pointer;
  platform::FakeDesktopGeometry geometry;
  platform::FakeCapabilities capabilities;
  platform::FakeDispatcher dispatcher;
  testing::FakeTilingDesktop desktop;
  WindowTiler tiler{desktop, dispatcher.clock(), [] { return true; }};
  RecordingPreview preview;
  std::shared_ptr<platform::MemoryLogSink> logs = std::make_shared<platform::MemoryLogSink>();
  std::unique_ptr<DesktopWindowTilingManager> manager;
  UserPreferences prefs = tessarin::testing::defaultTestPreferences();
  const WindowKey key{42, 0x1200001};

  ManagerFixture() {
    capabilities.value = {true, true, true, false};
    desktop.monitorList = {{"main", QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), true}};
    desktop.add(key, "Files", QRect(400, 200, 800, 600));
    desktop.active = key;
    prefs.windowTilingHotkeysEnabled = true;
    prefs.windowTilingDragSnapEnabled = true;
    prefs.windowTilingGapPx = 8;
  }
  DesktopWindowTilingManager& make() {
    manager = std::make_unique<DesktopWindowTilingManager>(
        TilingManagerDeps{.hotkeys = hotkeys,
                          .pointer = pointer,
                          .geometry = geometry,
                          .dispatcher = dispatcher,
                          .desktop = desktop,
                          .tiler = tiler,
                          .preview = preview,
                          .log = platform::Logger("com.tessarin.app", "ui", logs),
                          .english = [] { return true; }});
    return *manager;
  }
  // As the shell applies the settings.
  void applySettings() {
    manager->apply(planTilingSettings(prefs, capabilities.trustedForInput(), manager->hotkeysRegistered(),
                                      manager->appliedSpecs()));
  }
  std::string lastLog() const { return logs->all().empty() ? "" : logs->all().back().message; }
};

TEST_F(ManagerFixture, EighteenHotKeysAndOneRunsItsCommand) {
  make();
  applySettings();
  EXPECT_EQ(hotkeys.registered.size(), 18u);
  EXPECT_EQ(manager->registeredHotkeyCount(), 18u);
  EXPECT_TRUE(manager->conflictedCmdIds().empty());
  EXPECT_EQ(lastLog(), "WindowTilingManager registered 18/18 tiling hotkeys");
  ASSERT_TRUE(hotkeys.press(kLeftArrow, kCtrlAlt));
  EXPECT_EQ(desktop.frameOf(key), QRect(8, 8, 948, 1064));
}

TEST_F(ManagerFixture, AKeyHeldElsewhereIsConflictedAndTheOthersRegister) {
  hotkeys.taken = {{kLeftArrow, kCtrlAlt}};
  make();
  applySettings();
  EXPECT_EQ(manager->registeredHotkeyCount(), 17u);
  EXPECT_EQ(manager->conflictedCmdIds(), (std::vector<std::string>{"win:left_half"}));
  EXPECT_EQ(lastLog(), "WindowTilingManager registered 17/18 tiling hotkeys");
  EXPECT_EQ(manager->appliedSpecs().size(), 18u);
}

// Nothing tells us when another program lets a key go: a later try
// registers it, and leaves alone what must stay unregistered.
TEST_F(ManagerFixture, AKeyLetGoIsRegisteredOnTheNextTry) {
  hotkeys.taken = {{kLeftArrow, kCtrlAlt}};
  geometry.options = "terminate:ctrl_alt_bksp";
  make();
  applySettings();
  ASSERT_EQ(manager->registeredHotkeyCount(), 16u);
  const std::size_t logged = logs->all().size();
  EXPECT_FALSE(manager->retryConflictedHotkeys());  // still held: nothing changes, nothing logged
  EXPECT_EQ(manager->registeredHotkeyCount(), 16u);
  EXPECT_EQ(logs->all().size(), logged);

  hotkeys.taken.clear();
  EXPECT_TRUE(manager->retryConflictedHotkeys());
  EXPECT_EQ(manager->registeredHotkeyCount(), 17u);
  EXPECT_EQ(manager->conflictedCmdIds(), (std::vector<std::string>{"win:restore"}));  // it would end the server
  EXPECT_EQ(hotkeys.registered.count(116), 0u);
  EXPECT_EQ(lastLog(), "WindowTilingManager registered 17/18 tiling hotkeys");
  ASSERT_TRUE(hotkeys.press(kLeftArrow, kCtrlAlt));
  EXPECT_EQ(desktop.frameOf(key), QRect(8, 8, 948, 1064));
  EXPECT_FALSE(manager->retryConflictedHotkeys());

  // Switched off, nothing is tried.
  prefs.windowTilingHotkeysEnabled = false;
  applySettings();
  EXPECT_FALSE(manager->retryConflictedHotkeys());
  EXPECT_TRUE(hotkeys.registered.empty());
}

TEST_F(ManagerFixture, UnchangedSettingsDoNotRegisterAgain) {
  make();
  applySettings();
  hotkeys.taken = {{kLeftArrow, kCtrlAlt}};  // would conflict if registered again
  applySettings();
  EXPECT_TRUE(manager->conflictedCmdIds().empty());
  prefs.tilingHotkeyOverrides = {HotkeyBindingRecord("win:center", 0, 0, false)};
  applySettings();
  EXPECT_EQ(manager->appliedSpecs().size(), 17u);
  EXPECT_EQ(manager->conflictedCmdIds(), (std::vector<std::string>{"win:left_half"}));
  EXPECT_EQ(hotkeys.registered.size(), 16u);
  prefs.windowTilingHotkeysEnabled = false;
  applySettings();
  EXPECT_TRUE(hotkeys.registered.empty());
  EXPECT_FALSE(manager->hotkeysRegistered());
}

TEST_F(ManagerFixture, CtrlAltBackSpaceIsLeftAloneWhereItEndsTheServer) {
  geometry.options = "grp:alt_shift_toggle,terminate:ctrl_alt_bksp";
  make();
  applySettings();
  EXPECT_EQ(manager->registeredHotkeyCount(), 17u);
  EXPECT_EQ(manager->conflictedCmdIds(), (std::vector<std::string>{"win:restore"}));
  EXPECT_EQ(hotkeys.registered.count(116), 0u);
  // Moved to another key by the user, it registers.
  prefs.tilingHotkeyOverrides = {HotkeyBindingRecord("win:restore", 51, 0x1A00, true)};
  applySettings();
  EXPECT_EQ(hotkeys.registered.count(116), 1u);
}

TEST_F(ManagerFixture, GapAndCyclingComeFromTheSettings) {
  prefs.windowTilingGapPx = 50;
  prefs.windowTilingCycleSizes = false;
  make();
  applySettings();
  EXPECT_EQ(tiler.gap(), 32);
  EXPECT_FALSE(tiler.cycleSizes());
}

struct DragFixture : ManagerFixture {
  using PK = platform::PointerEvent::Kind;
  // The window manager moves the window with the mouse, grabbed by its title.
  void dragWindow(QPoint from, QPoint to, int steps = 60) {
    const QRect start = desktop.frameOf(key);
    for (int i = 1; i <= steps; ++i) {
      const QPoint p = from + (to - from) * i / steps;
      desktop.moveTo(key, start.translated(p - from));
      dispatcher.advance(20);
      pointer.send(PK::drag, p);
    }
  }
};

TEST_F(DragFixture, DraggingAWindowToTheLeftEdgeSnapsItThere) {
  make();
  applySettings();
  ASSERT_TRUE(manager->dragTapInstalled());
  const QPoint title(600, 210);
  pointer.send(PK::buttonDown, title);
  dragWindow(title, QPoint(0, 500));
  ASSERT_EQ(preview.shown.size(), 1u);
  EXPECT_EQ(preview.shown[0], (std::pair<QRect, std::string>{QRect(8, 8, 948, 1064), "win:left_half"}));
  pointer.send(PK::buttonUp, QPoint(0, 500));
  EXPECT_EQ(preview.hides, 1);
  EXPECT_NE(desktop.frameOf(key), QRect(8, 8, 948, 1064));  // 20 ms later
  dispatcher.advance(20);
  EXPECT_EQ(desktop.frameOf(key), QRect(8, 8, 948, 1064));
  // The frame as the drag began is the one restore returns to.
  tiler.executeWindowCommand("win:restore");
  EXPECT_EQ(desktop.frameOf(key).size(), QSize(800, 600));
  EXPECT_NEAR(desktop.frameOf(key).x(), 400, 12);
}

// The pointer reaches the edge before the window manager moves the window
// (a busy server) and rests there: no motion comes after the move, and the
// release still finds the window dragged and snaps it.
TEST_F(DragFixture, AWindowThatMovesOnlyOnceThePointerRestsAtTheEdgeStillSnaps) {
  make();
  applySettings();
  const QPoint title(600, 210), edge(0, 500);
  const QRect start = desktop.frameOf(key);
  pointer.send(PK::buttonDown, title);
  dispatcher.advance(20);
  pointer.send(PK::drag, title - QPoint(10, 0));  // the window is looked for
  dispatcher.advance(50);
  pointer.send(PK::drag, title - QPoint(20, 0));  // probed: not moved yet
  dispatcher.advance(10);
  pointer.send(PK::drag, edge);  // too soon for another probe
  desktop.moveTo(key, start.translated(edge - title));
  dispatcher.advance(200);
  pointer.send(PK::buttonUp, edge);
  dispatcher.advance(20);
  EXPECT_EQ(desktop.frameOf(key), QRect(8, 8, 948, 1064));
}

// Where the window manager moves the window in a drag: with the pointer,
// only after the release, already before the press was looked at (a busy
// server), or not at all.
enum class Moves : std::uint8_t { withPointer, afterRelease, beforePress, never };

struct LateDragCase {
  const char* name;
  QPoint press, release;
  Moves moves;
  QRect expected;  // the window's frame once everything has settled
};

const QRect kStartFrame(400, 200, 800, 600);  // title bar from y 200 to 224
const QRect kLeftHalf(8, 8, 948, 1064);

const LateDragCase kLateDrags[] = {
    {"title bar, moved only after the release", {600, 210}, {0, 500}, Moves::afterRelease, kLeftHalf},
    {"title bar, moved before the press was read", {600, 210}, {0, 500}, Moves::beforePress, kLeftHalf},
    {"press read late inside the content, moved after the release", {600, 250}, {0, 500}, Moves::afterRelease,
     kLeftHalf},
    {"inside the content to the edge", {800, 500}, {0, 500}, Moves::never, kStartFrame},
    {"title bar, dropped away from the edges", {600, 210}, {900, 600}, Moves::withPointer,
     kStartFrame.translated(300, 390)},
    {"title bar, released off the zones, moved after the release", {600, 210}, {900, 600}, Moves::afterRelease,
     kStartFrame.translated(300, 390)},
};

TEST_F(DragFixture, AQuickDragIsJudgedByWhereTheWindowEndsUp) {
  for (const auto& c : kLateDrags) {
    SCOPED_TRACE(c.name);
    desktop.windows.clear();
    desktop.add(key, "Files", kStartFrame).tiling.titleHeight = 24;
    make();
    applySettings();
    const QRect dropped = kStartFrame.translated(c.release - c.press);
    if (c.moves == Moves::beforePress) desktop.moveTo(key, dropped);
    pointer.send(PK::buttonDown, c.press);
    for (int i = 1; i <= 12; ++i) {
      const QPoint p = c.press + (c.release - c.press) * i / 12;
      if (c.moves == Moves::withPointer) desktop.moveTo(key, kStartFrame.translated(p - c.press));
      dispatcher.advance(15);
      pointer.send(PK::drag, p);
    }
    pointer.send(PK::buttonUp, c.release);
    dispatcher.advance(100);
    if (c.moves == Moves::afterRelease) desktop.moveTo(key, dropped);
    dispatcher.advance(kReleaseSettleMs + 100);
    EXPECT_EQ(desktop.frameOf(key), c.expected);
    EXPECT_FALSE(preview.showing);
    EXPECT_TRUE(manager->idle());
  }
}

TEST_F(DragFixture, ADragInTheContentNeverSnaps) {
  make();
  applySettings();
  pointer.send(PK::buttonDown, QPoint(800, 500));
  for (int x = 790; x >= 0; x -= 10) {
    dispatcher.advance(20);
    pointer.send(PK::drag, QPoint(x, 500));
  }
  pointer.send(PK::buttonUp, QPoint(0, 500));
  dispatcher.advance(100);
  EXPECT_TRUE(preview.shown.empty());
  EXPECT_EQ(desktop.frameOf(key), QRect(400, 200, 800, 600));
}

TEST_F(DragFixture, OffWithoutTheSettingOrTheInputCapability) {
  prefs.windowTilingDragSnapEnabled = false;
  make();
  applySettings();
  EXPECT_FALSE(manager->dragTapInstalled());
  prefs.windowTilingDragSnapEnabled = true;
  capabilities.value.xinput2 = false;
  applySettings();
  EXPECT_FALSE(manager->dragTapInstalled());
  capabilities.value.xinput2 = true;
  applySettings();
  EXPECT_TRUE(manager->dragTapInstalled());
  applySettings();
  EXPECT_EQ(pointer.starts, 1);
}

TEST_F(DragFixture, RemovingTheTapMidDragHidesThePreviewAndSnapsNothing) {
  make();
  applySettings();
  const QPoint title(600, 210);
  pointer.send(PK::buttonDown, title);
  dragWindow(title, QPoint(0, 500));
  ASSERT_TRUE(preview.showing);
  manager->removeDragTap();
  EXPECT_FALSE(preview.showing);
  EXPECT_FALSE(pointer.isRunning());
  pointer.send(PK::buttonUp, QPoint(0, 500));
  dispatcher.advance(100);
  EXPECT_NE(desktop.frameOf(key), QRect(8, 8, 948, 1064));
}

}  // namespace
}  // namespace tessarin::windows
