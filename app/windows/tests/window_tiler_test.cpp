// The tiling commands on a desktop in memory: size cycling, restoring the
// frame from before tiling, moving between displays, the outcomes and their
// texts, and the bounded memory of frames.
#include <gtest/gtest.h>

#include "fake_tiling_desktop.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/windows/window_tiler.h"

namespace tessarin::windows {
namespace {

using Kind = WindowCommandOutcome::Kind;

// One 1440 × 900 monitor: X and bottom-left coordinates differ only in y.
struct TilerFixture : ::testing::Test {
  testing::FakeTilingDesktop desktop;
  platform::FakeClock clock;
  bool english = true;
  WindowTiler tiler{desktop, clock, [this] { return english; }};
  const WindowKey key{42, 0x1200001};
  const QRect start{200, 150, 640, 480};

  TilerFixture() {
    desktop.add(key, "Files", start);
    desktop.active = key;
    tiler.setGap(8);
  }
  WindowCommandOutcome run(const char* cmd, platform::Millis advanceMs = 100) {
    clock.set(clock.nowMs() + advanceMs);
    return tiler.executeWindowCommand(cmd);
  }
  int width() { return desktop.frameOf(key).width(); }
};

TEST_F(TilerFixture, LeftHalfWithGap8) {
  EXPECT_EQ(run("win:left_half"), WindowCommandOutcome::done("Moved Files to Left Half"));
  EXPECT_EQ(desktop.frameOf(key), QRect(8, 8, 708, 884));
  run("win:top_right");
  EXPECT_EQ(desktop.frameOf(key), QRect(724, 8, 708, 438));  // the top in X is y = 8
}

TEST_F(TilerFixture, RepeatedPressesCycleHalfTwoThirdsThirdAndBack) {
  std::vector<int> widths;
  for (int i = 0; i < 4; ++i) {
    run("win:left_half");
    widths.push_back(width());
  }
  EXPECT_EQ(widths, (std::vector<int>{708, 946, 469, 708}));
  EXPECT_EQ(run("win:left_half").message, "Moved Files to First Two Thirds");
}

TEST_F(TilerFixture, APressLongAfterStillCyclesWhileTheWindowStaysPut) {
  run("win:left_half");
  run("win:left_half", 5000);
  EXPECT_EQ(width(), 946);
  // The user moved it away: start again at the half.
  desktop.moveTo(key, QRect(300, 300, 500, 400));
  run("win:left_half", 5000);
  EXPECT_EQ(width(), 708);
  // Moved away but pressed again quickly: still the next step.
  desktop.moveTo(key, QRect(300, 300, 500, 400));
  run("win:left_half", 1000);
  EXPECT_EQ(width(), 946);
}

TEST_F(TilerFixture, AnotherCommandOrWindowStartsAtTheHalf) {
  run("win:left_half");
  run("win:right_half");
  EXPECT_EQ(desktop.frameOf(key), QRect(724, 8, 708, 884));
  const WindowKey other{43, 7};
  desktop.add(other, "Editor", QRect(10, 10, 300, 300));
  desktop.active = other;
  run("win:right_half");
  EXPECT_EQ(desktop.frameOf(other).width(), 708);
  desktop.active = key;
  run("win:right_half");  // the last cycle was the other window's
  EXPECT_EQ(width(), 708);
}

TEST_F(TilerFixture, WithCyclingOffEveryPressIsTheHalf) {
  tiler.setCycleSizes(false);
  for (int i = 0; i < 3; ++i) {
    run("win:bottom_left");
    EXPECT_EQ(desktop.frameOf(key), QRect(8, 454, 708, 438));
  }
}

TEST_F(TilerFixture, RestoreReturnsToTheFrameBeforeTheWholeSeries) {
  run("win:left_half");
  run("win:maximize");
  run("win:center_third");
  EXPECT_EQ(run("win:restore"), WindowCommandOutcome::done("Restored Files to previous position"));
  EXPECT_EQ(desktop.frameOf(key), start);
  EXPECT_EQ(run("win:restore"), WindowCommandOutcome::done("No previous window position to restore"));
  EXPECT_EQ(desktop.frameOf(key), start);
  EXPECT_FALSE(tiler.lastCycle().has_value());
}

TEST_F(TilerFixture, RestoreEndsTheCycle) {
  run("win:left_half");
  run("win:restore");
  run("win:left_half");
  EXPECT_EQ(width(), 708);
}

TEST_F(TilerFixture, NextDisplayWrapsAndNarrowsToTheTarget) {
  desktop.monitorList = {{"left", QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900), true},
                         {"right", QRect(1440, 0, 1024, 768), QRect(1440, 0, 1024, 768), false}};
  desktop.moveTo(key, QRect(1500, 100, 600, 400));
  EXPECT_EQ(run("win:next_display"), WindowCommandOutcome::done("Moved Files to Next Display"));
  // From the second display to the first, at the same relative place.
  const QRect moved = desktop.frameOf(key);
  EXPECT_EQ(moved.size(), QSize(600, 400));
  EXPECT_EQ(moved.x(), 84);  // 60/1024 of 1440, rounded
  EXPECT_EQ(run("win:prev_display").message, "Moved Files to Previous Display");
  EXPECT_EQ(desktop.frameOf(key).x(), 1500);

  desktop.moveTo(key, QRect(0, 0, 1400, 880));
  run("win:next_display");
  EXPECT_EQ(desktop.frameOf(key), QRect(1440, 0, 1024, 768));
}

TEST_F(TilerFixture, AWindowOnTheSecondDisplayTilesThere) {
  desktop.monitorList = {{"left", QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900), true},
                         {"right", QRect(1440, 0, 1024, 768), QRect(1440, 24, 1024, 744), false}};
  desktop.moveTo(key, QRect(1600, 200, 300, 300));
  run("win:maximize");
  EXPECT_EQ(desktop.frameOf(key), QRect(1448, 32, 1008, 728));
}

TEST_F(TilerFixture, OneDisplayIsSaidAndTheFrameStillKept) {
  EXPECT_EQ(run("win:next_display"), WindowCommandOutcome::done("Only one display is connected"));
  EXPECT_TRUE(desktop.writes.empty());
  EXPECT_TRUE(tiler.savedFrames().contains(key));
}

TEST_F(TilerFixture, NoWindowFullScreenOrNoTrust) {
  desktop.find(key)->tiling.fullscreen = true;
  EXPECT_EQ(run("win:left_half").kind, Kind::noAdjustableWindow);
  desktop.find(key)->tiling.fullscreen = false;
  desktop.active.reset();
  EXPECT_EQ(run("win:left_half").kind, Kind::noAdjustableWindow);
  desktop.active = key;
  desktop.isTrusted = false;
  EXPECT_EQ(run("win:left_half").kind, Kind::accessibilityRequired);
  desktop.isTrusted = true;
  desktop.monitorList.clear();
  EXPECT_EQ(run("win:left_half").kind, Kind::noAdjustableWindow);
  EXPECT_TRUE(desktop.writes.empty());
}

TEST_F(TilerFixture, UnknownCommandGivesNoWindowButTheFrameIsKept) {
  EXPECT_EQ(run("win:sideways").kind, Kind::noAdjustableWindow);
  EXPECT_TRUE(tiler.savedFrames().contains(key));
}

TEST_F(TilerFixture, WhileWeAreActiveThePreviousProgramsWindowIsTheTarget) {
  desktop.active.reset();
  desktop.lastExternal = key;
  EXPECT_EQ(run("win:left_half").kind, Kind::done);
  EXPECT_EQ(desktop.targetQueries.back(), true);
}

TEST_F(TilerFixture, AnUnreadableFrameCountsAsADefaultWindow) {
  desktop.find(key)->tiling.frame.reset();
  run("win:maximize");
  EXPECT_EQ(desktop.frameOf(key), QRect(8, 8, 1424, 884));
  run("win:restore");
  EXPECT_EQ(desktop.frameOf(key), QRect(100, 100, 900, 650));
}

TEST_F(TilerFixture, ChineseTexts) {
  english = false;
  desktop.find(key)->tiling.appName.clear();
  EXPECT_EQ(run("win:left_half").message, "已将「窗口」调整为左半屏");
  EXPECT_EQ(run("win:restore").message, "已恢复「窗口」至分屏前位置");
  EXPECT_EQ(run("win:restore").message, "当前窗口暂无可恢复的分屏前位置");
  EXPECT_EQ(run("win:prev_display").message, "当前仅连接 1 块显示器");
}

TEST(PreTilingFramesTest, KeepsSixtyFourAndNeverDropsTheOneJustStored) {
  PreTilingFrames frames;
  for (std::uint32_t i = 1; i <= 70; ++i) {
    EXPECT_TRUE(frames.remember({1, i}, Frame{double(i), 0, 100, 100}));
    EXPECT_TRUE(frames.contains({1, i}));
    EXPECT_LE(frames.size(), PreTilingFrames::kCapacity);
  }
  EXPECT_EQ(frames.size(), 64u);
  EXPECT_FALSE(frames.contains({1, 6}));  // the oldest went first
  EXPECT_TRUE(frames.contains({1, 7}));
  EXPECT_FALSE(frames.remember({1, 70}, Frame{}));  // kept, not replaced
  EXPECT_EQ(frames.find({1, 70})->x, 70);
  frames.forgetProcess(1);
  EXPECT_EQ(frames.size(), 0u);
}

TEST_F(TilerFixture, TheSixtyFifthWindowCanStillBeRestored) {
  for (std::uint32_t i = 1; i <= 65; ++i) {
    const WindowKey k{100, i};
    desktop.add(k, "App", QRect(int(i), 10, 300, 300));
    desktop.active = k;
    run("win:left_half");
  }
  EXPECT_EQ(tiler.savedFrames().size(), 64u);
  EXPECT_EQ(run("win:restore").message, "Restored App to previous position");
  EXPECT_EQ(desktop.frameOf({100, 65}), QRect(65, 10, 300, 300));
}

TEST_F(TilerFixture, SnapKeepsThePreDragFrameAndEndsTheCycle) {
  run("win:left_half");
  const TilingDisplay display{{0, 0, 1440, 900}, {0, 0, 1440, 900}};
  tiler.executeWindowCommand("win:restore");
  const Frame preDrag{10, 20, 500, 400};
  EXPECT_EQ(tiler.applySnap(key, "win:right_half", display, preDrag),
            WindowCommandOutcome::done("Snapped Files to Right Half"));
  EXPECT_EQ(desktop.frameOf(key), QRect(724, 8, 708, 884));
  EXPECT_FALSE(tiler.lastCycle().has_value());
  run("win:restore");
  EXPECT_EQ(desktop.frameOf(key), QRect(10, 480, 500, 400));  // 900 - 20 - 400
}

TEST_F(TilerFixture, SnapOfAGoneOrFullScreenWindowDoesNothing) {
  const TilingDisplay display{{0, 0, 1440, 900}, {0, 0, 1440, 900}};
  EXPECT_EQ(tiler.applySnap({9, 9}, "win:left_half", display, std::nullopt).kind, Kind::noAdjustableWindow);
  desktop.find(key)->tiling.fullscreen = true;
  EXPECT_EQ(tiler.applySnap(key, "win:left_half", display, std::nullopt).kind, Kind::noAdjustableWindow);
  EXPECT_TRUE(desktop.writes.empty());
}

TEST_F(TilerFixture, AnEndedProcessIsForgotten) {
  run("win:left_half");
  tiler.forgetProcess(key.pid);
  EXPECT_FALSE(tiler.savedFrames().contains(key));
  EXPECT_FALSE(tiler.lastCycle().has_value());
}

}  // namespace
}  // namespace tessarin::windows
