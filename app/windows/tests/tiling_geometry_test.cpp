// Where the tiling commands put a window: the target frames, the gap, the
// display moves, the snap zones and the coordinate flip.
#include <gtest/gtest.h>

#include "tessarin/windows/tiling_geometry.h"

namespace tessarin::windows {
namespace {

const Frame k1440x900{0, 0, 1440, 900};

struct TargetCase {
  const char* cmd;
  int step;
  Frame expected;
};

TEST(TilingTargetRect, EveryCommandWithGap8On1440x900) {
  // v = (8, 8, 1424, 884)
  const TargetCase cases[] = {
      {"win:left_half", 0, {8, 8, 708, 884}},
      {"win:right_half", 0, {724, 8, 708, 884}},
      {"win:left_third", 0, {8, 8, 469, 884}},
      {"win:center_third", 0, {485, 8, 469, 884}},
      {"win:right_third", 0, {962, 8, 470, 884}},
      {"win:first_two_thirds", 0, {8, 8, 946, 884}},
      {"win:last_two_thirds", 0, {485, 8, 947, 884}},
      {"win:top_half", 0, {8, 454, 1424, 438}},
      {"win:bottom_half", 0, {8, 8, 1424, 438}},
      {"win:top_left", 0, {8, 454, 708, 438}},
      {"win:top_right", 0, {724, 454, 708, 438}},
      {"win:bottom_left", 0, {8, 8, 708, 438}},
      {"win:bottom_right", 0, {724, 8, 708, 438}},
      {"win:maximize", 0, {8, 8, 1424, 884}},
      // The cycle steps: two thirds, then one third; corners keep their height.
      {"win:left_half", 1, {8, 8, 946, 884}},
      {"win:left_half", 2, {8, 8, 469, 884}},
      {"win:left_half", 3, {8, 8, 708, 884}},
      {"win:left_half", -1, {8, 8, 469, 884}},
      {"win:right_half", 1, {485, 8, 947, 884}},
      {"win:right_half", 2, {962, 8, 470, 884}},
      {"win:top_half", 1, {8, 306, 1424, 586}},
      {"win:top_half", 2, {8, 603, 1424, 289}},
      {"win:bottom_half", 1, {8, 8, 1424, 586}},
      {"win:bottom_half", 2, {8, 8, 1424, 289}},
      {"win:top_left", 1, {8, 454, 946, 438}},
      {"win:top_right", 2, {962, 454, 470, 438}},
      {"win:bottom_right", 1, {485, 8, 947, 438}},
      {"win:bottom_left", 2, {8, 8, 469, 438}},
      // Without a current frame: 72 % × 80 %; reasonable: 75 % × 85 %; halves
      // of a point round away from zero.
      {"win:center", 0, {208, 97, 1025, 707}},
      {"win:reasonable", 0, {186, 75, 1068, 751}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " step " + std::to_string(c.step));
    const auto r = tilingTargetRect(c.cmd, std::nullopt, c.step, k1440x900, 8, true);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->rect, c.expected);
  }
}

TEST(TilingTargetRect, LeftAndRightPartsFillTheAreaWithOneGap) {
  for (double width : {1000.0, 1001.0, 1002.0, 1919.0}) {
    for (int step = 0; step < 3; ++step) {
      const Frame v{0, 0, width, 800};
      const auto l = tilingTargetRect("win:left_half", std::nullopt, step, v, 8, true);
      const auto r = tilingTargetRect("win:right_half", std::nullopt, step, v, 8, true);
      ASSERT_TRUE(l && r);
      if (step == 0) {
        EXPECT_EQ(l->rect.maxX() + 8, r->rect.x);
      }
      EXPECT_EQ(r->rect.maxX(), width - 8);
    }
  }
}

TEST(TilingTargetRect, CenterKeepsTheCurrentSizeWithinTheArea) {
  const auto small = tilingTargetRect("win:center", Frame{0, 0, 400, 300}, 0, k1440x900, 8, true);
  EXPECT_EQ(small->rect, (Frame{520, 300, 400, 300}));
  const auto big = tilingTargetRect("win:center", Frame{0, 0, 3000, 2000}, 0, k1440x900, 8, true);
  EXPECT_EQ(big->rect, (Frame{8, 8, 1424, 884}));
}

TEST(TilingTargetRect, GapIsFlooredCappedAndNeverNegative) {
  EXPECT_EQ(effectiveGap(33), 32);
  EXPECT_EQ(effectiveGap(8.9), 8);
  EXPECT_EQ(effectiveGap(-5), 0);
  EXPECT_EQ(effectiveGap(std::nan("")), 0);
  for (const char* cmd : {"win:left_half", "win:top_right", "win:center_third"}) {
    EXPECT_EQ(tilingTargetRect(cmd, std::nullopt, 0, k1440x900, 33, true),
              tilingTargetRect(cmd, std::nullopt, 0, k1440x900, 32, true));
    EXPECT_EQ(tilingTargetRect(cmd, std::nullopt, 0, k1440x900, 8.7, true),
              tilingTargetRect(cmd, std::nullopt, 0, k1440x900, 8, true));
  }
  EXPECT_EQ(tilingTargetRect("win:maximize", std::nullopt, 0, k1440x900, 33, true)->rect,
            (Frame{32, 32, 1376, 836}));
}

TEST(TilingTargetRect, TooSmallAreasAndUnplacedCommandsGiveNone) {
  const Frame narrow{0, 0, 130, 500};  // usable width 114
  for (const char* cmd : {"win:left_half", "win:right_half", "win:top_half", "win:maximize", "win:center",
                          "win:reasonable", "win:top_left", "win:center_third"})
    EXPECT_FALSE(tilingTargetRect(cmd, std::nullopt, 0, narrow, 8, true).has_value()) << cmd;
  EXPECT_TRUE(tilingTargetRect("win:maximize", std::nullopt, 0, Frame{0, 0, 136, 136}, 8, true).has_value());
  EXPECT_FALSE(tilingTargetRect("win:maximize", std::nullopt, 0, Frame{0, 0, 135, 500}, 8, true).has_value());
  for (const char* cmd : {"win:restore", "win:next_display", "win:prev_display", "win:unknown", ""})
    EXPECT_FALSE(tilingTargetRect(cmd, std::nullopt, 0, k1440x900, 8, true).has_value()) << cmd;
}

TEST(TilingTargetRect, TitlesByStepAndLanguage) {
  auto title = [](const char* cmd, int step, bool en) {
    return tilingTargetRect(cmd, std::nullopt, step, k1440x900, 0, en)->title;
  };
  EXPECT_EQ(title("win:left_half", 0, true), "Left Half");
  EXPECT_EQ(title("win:left_half", 1, true), "First Two Thirds");
  EXPECT_EQ(title("win:left_half", 2, false), "左三分屏");
  EXPECT_EQ(title("win:bottom_right", 1, true), "Bottom Right 2/3");
  EXPECT_EQ(title("win:top_left", 2, false), "左上 1/3");
  EXPECT_EQ(title("win:reasonable", 2, true), "Reasonable Size");
  EXPECT_EQ(title("win:maximize", 0, false), "最大化");
  EXPECT_EQ(tilingTitle("win:next_display", 0, false), "下一显示器");
  EXPECT_EQ(tilingTitle("win:restore", 0, true), "");
}

TEST(FramesNearlyEqual, WithinTwentyEightPointsPerEdgeAndSize) {
  const Frame a{100, 100, 500, 400};
  EXPECT_TRUE(framesNearlyEqual(a, {128, 72, 528, 372}));
  EXPECT_FALSE(framesNearlyEqual(a, {129, 100, 500, 400}));
  EXPECT_FALSE(framesNearlyEqual(a, {100, 100, 500, 429}));
}

TEST(DisplayMoves, WrapAroundAndKeepThePlaceWithinTheTarget) {
  EXPECT_EQ(displayMoveIndex(1, 2, true), 0u);
  EXPECT_EQ(displayMoveIndex(0, 2, false), 1u);
  EXPECT_EQ(displayMoveIndex(2, 3, true), 0u);
  EXPECT_EQ(displayMoveIndex(0, 3, true), 1u);
  EXPECT_EQ(displayMoveIndex(0, 1, true), 0u);

  const Frame left{0, 0, 1000, 800}, right{1000, 0, 2000, 1000};
  // A quarter across and an eighth up on the source: the same on the target.
  EXPECT_EQ(displayMoveFrame({250, 100, 400, 300}, left, right), (Frame{1500, 125, 400, 300}));
  // Wider than the target: narrowed to it and kept inside.
  EXPECT_EQ(displayMoveFrame({1200, 0, 1800, 900}, right, left), (Frame{0, 0, 1000, 800}));
  // Near the far edge: pushed back in.
  EXPECT_EQ(displayMoveFrame({2500, 900, 400, 90}, right, left), (Frame{600, 710, 400, 90}));
}

TEST(DisplayMoves, TheSourceHoldsTheWindowsCentre) {
  const std::vector<TilingDisplay> ds = {{{0, 0, 1000, 800}, {}}, {{1000, 0, 1000, 800}, {}}};
  EXPECT_EQ(sourceDisplayIndex(ds, {900, 100, 300, 300}), 1u);  // centre 1050
  EXPECT_EQ(sourceDisplayIndex(ds, {700, 100, 300, 300}), 0u);  // centre 850
  EXPECT_EQ(sourceDisplayIndex(ds, {5000, 5000, 10, 10}), 0u);  // on none: the first
}

TEST(Coordinates, FlipAtThePrimaryMonitorsBottom) {
  const std::vector<platform::Monitor> ms = {
      {"right", QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024), false},
      {"main", QRect(0, 0, 1920, 1080), QRect(0, 30, 1920, 1050), true},
  };
  const double maxY = primaryMaxY(ms);
  EXPECT_EQ(maxY, 1080);
  EXPECT_EQ(appKitFrame(QRect(8, 8, 948, 1064), maxY), (Frame{8, 8, 948, 1064}));
  EXPECT_EQ(appKitFrame(QRect(100, 50, 400, 300), maxY), (Frame{100, 730, 400, 300}));
  EXPECT_EQ(xFrame(Frame{100, 730, 400, 300}, maxY), QRect(100, 50, 400, 300));
  EXPECT_EQ(xFrame(Frame{10.5, 20.5, 99.5, 99.4}, maxY), QRect(11, 960, 100, 99));
  const auto ds = tilingDisplays(ms, maxY);
  EXPECT_EQ(ds[0].frame, (Frame{1920, 56, 1280, 1024}));
  EXPECT_EQ(ds[1].visibleFrame, (Frame{0, 0, 1920, 1050}));
  EXPECT_EQ(appKitPoint(QPoint(0, 0), maxY), (Point{0, 1080}));
  EXPECT_EQ(primaryMaxY({{"a", QRect(100, 200, 800, 600), {}, false}}), 800);
  EXPECT_EQ(primaryMaxY({}), 0);
}

struct ZoneCase {
  Point mouse;
  const char* cmd;  // nullptr: no zone
};

TEST(SnapZones, EdgesAndCornerRegions) {
  const Frame d{0, 0, 1920, 1080};
  const ZoneCase cases[] = {
      {{0, 540}, "win:left_half"},
      {{14, 540}, "win:left_half"},
      {{15, 540}, nullptr},
      {{1919, 540}, "win:right_half"},
      {{1906, 540}, "win:right_half"},
      {{960, 1080}, "win:maximize"},
      {{960, 1066}, "win:maximize"},
      {{960, 1}, "win:bottom_half"},
      {{960, 540}, nullptr},
      // Along the top edge within 76 of a corner: that corner, not maximise.
      {{76, 1080}, "win:top_left"},
      {{77, 1080}, "win:maximize"},
      {{1844, 1075}, "win:top_right"},
      // Along the left edge within 76 of the top or bottom.
      {{5, 1004}, "win:top_left"},
      {{5, 1003}, "win:left_half"},
      {{5, 76}, "win:bottom_left"},
      {{50, 5}, "win:bottom_left"},
      {{1915, 30}, "win:bottom_right"},
      {{1900, 2}, "win:bottom_right"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mouse.x) + "," + std::to_string(c.mouse.y));
    const auto cmd = snapZoneCommand(d, c.mouse);
    if (c.cmd) {
      ASSERT_TRUE(cmd.has_value());
      EXPECT_EQ(*cmd, c.cmd);
    } else {
      EXPECT_FALSE(cmd.has_value());
    }
  }
}

TEST(SnapZones, TheDisplayUnderTheMouseHasItsLeftAndTopEdges) {
  const std::vector<TilingDisplay> ds = {{{0, 0, 1000, 800}, {}}, {{1000, 0, 1000, 800}, {}}};
  EXPECT_EQ(displayUnderMouse(ds, {1000, 400}), 1u);  // left edge of the second
  EXPECT_EQ(displayUnderMouse(ds, {999.5, 400}), 0u);
  EXPECT_EQ(displayUnderMouse(ds, {500, 800}), 0u);   // top edge
  EXPECT_FALSE(displayUnderMouse(ds, {500, 0}).has_value());  // bottom edge
  EXPECT_FALSE(displayUnderMouse(ds, {2000, 400}).has_value());
}

TEST(FrameWrite, CornerStaysAndTheClientGetsTheSizeLessTheDecoration) {
  EXPECT_EQ(frameWriteFor(QRect(8, 8, 948, 1064), 1, 1, 22, 4, false), (FrameWrite{false, 8, 8, 946, 1038}));
  EXPECT_EQ(frameWriteFor(QRect(0, 0, 100, 100), 0, 0, 0, 0, true), (FrameWrite{true, 0, 0, 100, 100}));
  EXPECT_EQ(frameWriteFor(QRect(0, 0, 10, 10), 10, 10, 20, 5, false).clientWidth, 1);
}

}  // namespace
}  // namespace tessarin::windows
