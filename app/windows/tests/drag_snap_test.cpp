// Edge snapping's state machine, driven as the tiling manager drives it: a
// read it asks for is answered at once from a scripted window.
#include <gtest/gtest.h>

#include <functional>

#include "tessarin/windows/drag_snap.h"

namespace tessarin::windows {
namespace {

using Kind = DragEvent::Kind;

struct Driver {
  DragState state;
  DragContext context{{{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}}, 8, true};
  // The active window as the desktop reports it, given the mouse.
  std::function<std::optional<SnapWindow>(const Point&)> activeWindow;
  platform::Millis now = 0;
  std::vector<SnapPreviewRequest> shown;
  int hides = 0;
  std::vector<SnapRequest> snaps;
  int targetReads = 0, windowReads = 0;

  void step(Kind kind, Point mouse) {
    DragEvent e{kind, mouse, now, std::nullopt};
    DragEffects fx = dragStep(state, e, context);
    record(fx);
    if (fx.readTarget) {
      ++targetReads;
      record(dragStep(state, {Kind::targetRead, mouse, now, activeWindow(mouse)}, context));
    }
    if (fx.readWindow) {
      ++windowReads;
      DragEffects read = dragStep(state, {Kind::windowRead, mouse, now, activeWindow(mouse)}, context);
      record(read);
      // After a release the window is read again until it has settled.
      while (read.readWindowAfter) {
        now += *read.readWindowAfter;
        ++windowReads;
        read = dragStep(state, {Kind::windowRead, mouse, now, activeWindow(mouse)}, context);
        record(read);
      }
    }
  }
  void record(const DragEffects& fx) {
    if (fx.showPreview) shown.push_back(*fx.showPreview);
    if (fx.hidePreview) ++hides;
    if (fx.snap) snaps.push_back(*fx.snap);
  }
  void down(Point p) { step(Kind::buttonDown, p); }
  void up(Point p) { step(Kind::buttonUp, p); }
  // Moves the mouse in steps of 10 points, 20 ms apart.
  void dragTo(Point from, Point to) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    const int n = std::max(1, int(std::hypot(dx, dy) / 10));
    for (int i = 1; i <= n; ++i) {
      now += 20;
      step(Kind::drag, {from.x + dx * i / n, from.y + dy * i / n});
    }
  }
};

const WindowKey kWin{7, 0x400001};
const Frame kStart{500, 300, 800, 600};

// A window the window manager moves with the mouse (grabbed by its title).
std::optional<SnapWindow> followsMouse(const Point& grab, const Point& mouse) {
  Frame f = kStart;
  f.x += mouse.x - grab.x;
  f.y += mouse.y - grab.y;
  return SnapWindow{kWin, f};
}

TEST(DragSnap, DraggingAWindowToTheLeftEdgeSnapsTheLeftHalf) {
  Driver d;
  const Point grab{700, 880};
  d.activeWindow = [&](const Point& m) { return followsMouse(grab, m); };
  d.down(grab);
  d.dragTo(grab, {0, 600});
  ASSERT_EQ(d.shown.size(), 1u);  // shown once, not again for each move within the zone
  EXPECT_EQ(d.shown[0], (SnapPreviewRequest{{8, 8, 948, 1064}, "win:left_half", "Left Half", 0}));
  EXPECT_TRUE(d.snaps.empty());
  d.up({0, 600});
  ASSERT_EQ(d.snaps.size(), 1u);
  // The frame when tracking began becomes the frame before tiling.
  EXPECT_EQ(d.snaps[0].key, kWin);
  EXPECT_EQ(d.snaps[0].cmdId, "win:left_half");
  EXPECT_EQ(d.snaps[0].preDragFrame.w, kStart.w);
  EXPECT_NEAR(d.snaps[0].preDragFrame.x, kStart.x, 10);
  EXPECT_EQ(d.hides, 1);
  EXPECT_EQ(d.state, DragState{});
  EXPECT_EQ(d.targetReads, 2);  // as the button went down and once the drag was under way
}

TEST(DragSnap, AWindowIsProbedAtMostEvery45Ms) {
  Driver d;
  const Point grab{700, 880};
  int reads = 0;
  d.activeWindow = [&](const Point&) {
    ++reads;
    return std::optional<SnapWindow>(SnapWindow{kWin, kStart});  // never moves
  };
  d.down(grab);
  for (int i = 1; i <= 4; ++i) {  // 10 ms apart, 2 points each: travel stays under 42
    d.now += 10;
    d.step(Kind::drag, {grab.x + 8 + 2.0 * i, grab.y});
  }
  // The first event over 8 points looks at the window again; the next probe waits 45 ms.
  EXPECT_EQ(d.targetReads, 2);
  EXPECT_EQ(d.windowReads, 0);
  d.now += 20;
  d.step(Kind::drag, {grab.x + 20, grab.y});
  EXPECT_EQ(d.windowReads, 1);
}

TEST(DragSnap, ADragInTheContentIsRejectedAndNeverSnaps) {
  Driver d;
  d.activeWindow = [](const Point&) { return std::optional<SnapWindow>(SnapWindow{kWin, kStart}); };
  const Point p{900, 600};
  d.down(p);
  d.dragTo(p, {0, 600});  // selecting text all the way to the edge
  EXPECT_TRUE(d.state.rejected);
  EXPECT_TRUE(d.shown.empty());
  d.up({0, 600});
  EXPECT_TRUE(d.snaps.empty());
}

TEST(DragSnap, AResizeIsRejected) {
  Driver d;
  const Point edge{1300, 600};
  d.activeWindow = [&](const Point& m) {
    Frame f = kStart;
    f.w += m.x - edge.x;  // dragging the right edge
    return std::optional<SnapWindow>(SnapWindow{kWin, f});
  };
  d.down(edge);
  d.dragTo(edge, {1919, 600});
  EXPECT_TRUE(d.state.rejected);
  d.up({1919, 600});
  EXPECT_TRUE(d.snaps.empty());
  EXPECT_TRUE(d.shown.empty());
}

TEST(DragSnap, NoWindowUnderTheDragIsRejected) {
  Driver d;
  d.activeWindow = [](const Point&) { return std::optional<SnapWindow>(); };
  d.down({100, 100});
  d.dragTo({100, 100}, {0, 100});
  EXPECT_TRUE(d.state.rejected);
  EXPECT_EQ(d.targetReads, 2);
}

TEST(DragSnap, AlongTheTopNearTheCornerIsTheTopLeftQuarter) {
  Driver d;
  const Point grab{700, 880};
  d.activeWindow = [&](const Point& m) { return followsMouse(grab, m); };
  d.down(grab);
  d.dragTo(grab, {70, 1080});
  ASSERT_FALSE(d.shown.empty());
  EXPECT_EQ(d.shown.back().cmdId, "win:top_left");
  d.dragTo({70, 1080}, {600, 1080});
  EXPECT_EQ(d.shown.back().cmdId, "win:maximize");
  d.up({600, 1080});
  ASSERT_EQ(d.snaps.size(), 1u);
  EXPECT_EQ(d.snaps[0].cmdId, "win:maximize");
}

TEST(DragSnap, LeavingTheZonesHidesThePreviewAndReleaseDoesNothing) {
  Driver d;
  const Point grab{700, 880};
  d.activeWindow = [&](const Point& m) { return followsMouse(grab, m); };
  d.down(grab);
  d.dragTo(grab, {5, 500});
  ASSERT_EQ(d.shown.size(), 1u);
  d.dragTo({5, 500}, {400, 500});
  EXPECT_EQ(d.hides, 1);
  EXPECT_FALSE(d.state.activeCmd.has_value());
  d.up({400, 500});
  EXPECT_TRUE(d.snaps.empty());
  EXPECT_EQ(d.hides, 1);  // nothing left to hide
}

TEST(DragSnap, TheSecondDisplaysZonesAndVisibleFrame) {
  Driver d;
  d.context.displays.push_back({{1920, 0, 1280, 1024}, {1920, 0, 1280, 1000}});
  const Point grab{700, 880};
  d.activeWindow = [&](const Point& m) { return followsMouse(grab, m); };
  d.down(grab);
  d.dragTo(grab, {3199, 500});
  ASSERT_FALSE(d.shown.empty());
  EXPECT_EQ(d.shown.back(), (SnapPreviewRequest{{2564, 8, 628, 984}, "win:right_half", "Right Half", 1}));
  d.up({3199, 500});
  EXPECT_EQ(d.snaps.at(0).display, 1u);
}

TEST(DragSnap, AResetOrANewPressForgetsTheDrag) {
  Driver d;
  const Point grab{700, 880};
  d.activeWindow = [&](const Point& m) { return followsMouse(grab, m); };
  d.down(grab);
  d.dragTo(grab, {0, 500});
  d.step(Kind::reset, {0, 500});
  EXPECT_EQ(d.hides, 1);
  EXPECT_EQ(d.state, DragState{});
  d.up({0, 500});
  EXPECT_TRUE(d.snaps.empty());
  // Drag events without a press are ignored.
  d.dragTo({0, 500}, {0, 300});
  EXPECT_EQ(d.targetReads, 2);
}

// Released at the edge with the window unmoved (pressed on a title bar, a
// window manager that never moves it): looked at for a second, then let go.
TEST(DragSnap, AnUndecidedReleaseInAZoneIsLookedAtForASecondAtMost) {
  Driver d;
  SnapWindow still{kWin, kStart, 24};
  d.activeWindow = [&](const Point&) { return std::optional<SnapWindow>(still); };
  const Point title{700, 890};
  d.down(title);
  d.dragTo(title, {0, 600});
  EXPECT_FALSE(d.state.rejected);
  const int before = d.windowReads;
  const platform::Millis releasedAt = d.now;
  d.up({0, 600});
  EXPECT_TRUE(d.snaps.empty());
  EXPECT_EQ(d.state, DragState{});
  EXPECT_GE(d.now - releasedAt, kReleaseSettleMs);
  EXPECT_LE(d.windowReads - before, kReleaseSettleMs / kProbeIntervalMs + 2);
}

TEST(DragSnap, ATrackedWindowThatVanishesIsRejected) {
  Driver d;
  int calls = 0;
  d.activeWindow = [&](const Point&) {
    return ++calls == 1 ? std::optional<SnapWindow>(SnapWindow{kWin, kStart}) : std::nullopt;
  };
  d.down({700, 880});
  d.dragTo({700, 880}, {600, 880});
  EXPECT_TRUE(d.state.rejected);
}

}  // namespace
}  // namespace tessarin::windows
