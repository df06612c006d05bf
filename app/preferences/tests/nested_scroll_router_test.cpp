// Who scrolls, the page or a table inside it: a burst or gesture belongs to
// one of them from start to end.
#include <gtest/gtest.h>

#include <vector>

#include "tessarin/preferences/nested_scroll_router.h"

namespace tessarin {
namespace {

using D = InnerScrollDecision;
using Owner = NestedScrollRouter::Owner;
namespace ph = scroll_phase;

const int kTableA = 0, kTableB = 0;
const void* const tableA = &kTableA;
const void* const tableB = &kTableB;

// A wheel notch at time t (seconds) at (x, y); positive dy scrolls up.
ScrollSample notch(double t, double dy, double x = 100, double y = 100, double dx = 0) {
  return {t, x, y, dy, dx, ph::kNone, ph::kNone};
}
ScrollSample touch(double t, int phase, double dy, int momentum = ph::kNone, double dx = 0) {
  return {t, 100, 100, dy, dx, phase, momentum};
}

InnerScrollState middle() { return {false, false, true, true, false}; }
InnerScrollState atTop() { return {true, false, true, true, false}; }
InnerScrollState atBottom() { return {false, true, true, true, false}; }

TEST(NestedScrollRouter, AWheelBurstStartedInsideATableStaysThereAfterItHitsItsEnd) {
  NestedScrollRouter r;
  EXPECT_EQ(routeForInner(r, tableA, notch(10.00, -3), middle()), D::scrollInner);
  EXPECT_EQ(routeForInner(r, tableA, notch(10.03, -3), middle()), D::scrollInner);
  // The table reached its bottom; the burst goes on.
  for (double t : {10.06, 10.09, 10.20, 10.41}) {
    EXPECT_EQ(routeForInner(r, tableA, notch(t, -3), atBottom()), D::scrollInner) << t;
    EXPECT_FALSE(r.routeForOuter(notch(t, -3), true)) << "the page ignores what bubbles up";
  }
  // 0.22 s of quiet ends it: the next notch at the bottom moves the page.
  EXPECT_EQ(routeForInner(r, tableA, notch(10.63, -3), atBottom()), D::scrollOuter);
  EXPECT_EQ(r.owner, Owner::outer);
}

TEST(NestedScrollRouter, ABurstStartingAtTheEdgeGoingPastItScrollsThePageForItsWholeLength) {
  struct Case {
    InnerScrollState state;
    double dy;
    D first;
  };
  const Case cases[] = {
      {atTop(), +3, D::scrollOuter},     // up at the top
      {atBottom(), -3, D::scrollOuter},  // down at the bottom
      {atTop(), -3, D::scrollInner},     // down at the top: the table moves
      {atBottom(), +3, D::scrollInner},
      {{false, false, false, true, false}, -3, D::scrollOuter},  // a table that cannot scroll
  };
  for (const Case& c : cases) {
    NestedScrollRouter r;
    EXPECT_EQ(routeForInner(r, tableA, notch(5.0, c.dy), c.state), c.first) << c.dy;
    // Later notches of the same burst follow the first, wherever the table stands.
    EXPECT_EQ(routeForInner(r, tableA, notch(5.04, c.dy), middle()), c.first) << c.dy;
  }
}

TEST(NestedScrollRouter, ABurstEndsAfterAPauseOrAFlipOnlyWhenThePointerMovedAway) {
  struct Case {
    const char* what;
    ScrollSample next;
    bool sameBurst;
  };
  // The burst began at (100, 100) going down, last notch at 1.00.
  const Case cases[] = {
      {"quick notch, pointer moved", notch(1.05, -3, 200, 200), true},
      {"pause, pointer still", notch(1.10, -3, 105, 108), true},
      {"pause, pointer moved 15 pt", notch(1.10, -3, 100, 115), false},
      {"pause, pointer moved 14 pt", notch(1.10, -3, 100, 114), true},
      {"flip, pointer still", notch(1.02, +3, 100, 100), true},
      {"flip, pointer moved", notch(1.02, +3, 130, 100), false},
      {"quiet, pointer still", notch(1.23, -3), false},
      {"time went backwards", notch(0.90, -3), false},
  };
  for (const Case& c : cases) {
    NestedScrollRouter r;
    ASSERT_EQ(routeForInner(r, tableA, notch(0.97, -3), middle()), D::scrollInner);
    ASSERT_EQ(routeForInner(r, tableA, notch(1.00, -3, 100, 100), middle()), D::scrollInner);
    // At the edge it heads for, a new burst would go to the page.
    const D d = routeForInner(r, tableA, c.next, c.next.deltaY > 0 ? atTop() : atBottom());
    if (c.sameBurst) EXPECT_EQ(d, D::scrollInner) << c.what;
    else EXPECT_NE(d, D::scrollInner) << c.what;
  }
}

TEST(NestedScrollRouter, AnotherTableGetsNothingOfABurstItDidNotStart) {
  NestedScrollRouter r;
  EXPECT_EQ(routeForInner(r, tableA, notch(1.0, -3), middle()), D::scrollInner);
  EXPECT_EQ(routeForInner(r, tableB, notch(1.03, -3, 101, 130), middle()), D::drop);
  EXPECT_EQ(routeForInner(r, tableB, notch(1.5, -3, 101, 130), middle()), D::scrollInner);
}

TEST(NestedScrollRouter, AWheelBurstOnThePageKeepsThePageWhenItReachesATable) {
  NestedScrollRouter r;
  EXPECT_TRUE(r.routeForOuter(notch(1.0, -3, 100, 40), true));
  EXPECT_EQ(r.owner, Owner::outer);
  EXPECT_EQ(routeForInner(r, tableA, notch(1.03, -3, 100, 48), middle()), D::scrollOuter);
  EXPECT_FALSE(r.routeForOuter(notch(1.1, -3), false)) << "a page that cannot scroll never does";
}

TEST(NestedScrollRouter, HorizontalMotionOverATableWithoutAHorizontalScrollerScrollsNothing) {
  NestedScrollRouter r;
  EXPECT_EQ(routeForInner(r, tableA, notch(1.0, 0.5, 100, 100, -6), middle()), D::drop);
  EXPECT_EQ(routeForInner(r, tableA, touch(2.0, ph::kChanged, 0.5, ph::kNone, -6), middle()), D::drop);
  EXPECT_EQ(r.owner, Owner::none);
  InnerScrollState wide = middle();
  wide.hasHorizontalScroller = true;
  EXPECT_EQ(routeForInner(r, tableA, touch(2.02, ph::kChanged, 0.5, ph::kNone, -6), wide), D::scrollInner);
}

TEST(NestedScrollRouter, OnAPageThatCannotScrollTheTableTakesEverything) {
  NestedScrollRouter r;
  InnerScrollState s = atBottom();
  s.outerCanScroll = false;
  EXPECT_EQ(routeForInner(r, tableA, notch(1.0, -3), s), D::scrollInner);
  EXPECT_EQ(r.owner, Owner::inner);
}

TEST(NestedScrollRouter, ATouchpadGestureStartedInATableStaysThereThroughItsMomentum) {
  NestedScrollRouter r;
  EXPECT_EQ(routeForInner(r, tableA, touch(1.00, ph::kMayBegin, 0), middle()), D::drop);
  EXPECT_EQ(routeForInner(r, tableA, touch(1.01, ph::kBegan, 0), middle()), D::drop);
  EXPECT_EQ(routeForInner(r, tableA, touch(1.02, ph::kChanged, -4), middle()), D::scrollInner);
  EXPECT_EQ(routeForInner(r, tableA, touch(1.04, ph::kChanged, -4), atBottom()), D::scrollInner);
  EXPECT_FALSE(r.routeForOuter(touch(1.04, ph::kChanged, -4), true));
  // The fingers lift; momentum follows and still belongs to the table.
  EXPECT_EQ(routeForInner(r, tableA, touch(1.05, ph::kEnded, 0), atBottom()), D::scrollInner);
  EXPECT_EQ(routeForInner(r, tableA, touch(1.07, ph::kNone, -2, ph::kChanged), atBottom()), D::scrollInner);
  EXPECT_EQ(routeForInner(r, tableA, touch(1.09, ph::kNone, 0, ph::kEnded), atBottom()), D::scrollInner);
  EXPECT_EQ(r.owner, Owner::none);
  EXPECT_FALSE(r.isTrackpadGestureActive);
}

TEST(NestedScrollRouter, ATouchpadGestureAtTheTableEdgeOrInMomentumGoesToThePage) {
  {
    NestedScrollRouter r;
    routeForInner(r, tableA, touch(1.0, ph::kBegan, 0), atTop());
    EXPECT_EQ(routeForInner(r, tableA, touch(1.02, ph::kChanged, 4), atTop()), D::scrollOuter);
    EXPECT_EQ(routeForInner(r, tableA, touch(1.04, ph::kChanged, -4), middle()), D::scrollOuter);
  }
  {
    NestedScrollRouter r;  // momentum arriving over a table with no owner
    EXPECT_EQ(routeForInner(r, tableA, touch(1.0, ph::kNone, -4, ph::kChanged), middle()), D::scrollOuter);
  }
}

TEST(NestedScrollRouter, AGestureAfterMoreThanSixTenthsOfASecondOfSilenceIsANewOne) {
  for (auto [gap, pageScrolls] : {std::pair{0.7, true}, std::pair{0.5, false}}) {
    NestedScrollRouter r;
    routeForInner(r, tableA, touch(1.0, ph::kBegan, 0), middle());
    ASSERT_EQ(routeForInner(r, tableA, touch(1.02, ph::kChanged, -4), middle()), D::scrollInner);
    // No began phase (it was lost): only the silence tells the gestures apart.
    EXPECT_EQ(r.routeForOuter(touch(1.02 + gap, ph::kChanged, -4), true), pageScrolls) << gap;
  }
}

TEST(NestedScrollRouter, ACancelledTouchOrEndedMomentumFreesTheOwnerButAnEndedTouchDoesNot) {
  struct Case {
    int phase, momentum;
    Owner after;
  };
  const Case cases[] = {
      {ph::kEnded, ph::kNone, Owner::outer},
      {ph::kCancelled, ph::kNone, Owner::none},
      {ph::kNone, ph::kEnded, Owner::none},
      {ph::kNone, ph::kCancelled, Owner::none},
  };
  for (const Case& c : cases) {
    NestedScrollRouter r;
    ASSERT_TRUE(r.routeForOuter(touch(1.0, ph::kBegan, 0), true));
    r.routeForOuter(touch(1.02, c.phase, 0, c.momentum), true);
    EXPECT_EQ(r.owner, c.after) << c.phase << "/" << c.momentum;
  }
}

TEST(NestedScrollRouter, AWheelNotchAfterAGestureStartsAFreshBurst) {
  NestedScrollRouter r;
  routeForInner(r, tableA, touch(1.0, ph::kBegan, 0), middle());
  ASSERT_EQ(routeForInner(r, tableA, touch(1.01, ph::kChanged, -4), middle()), D::scrollInner);
  EXPECT_EQ(routeForInner(r, tableA, notch(1.02, -3), atBottom()), D::scrollOuter);
}

TEST(ScrollEdges, TopAndBottomWithinHalfAPoint) {
  struct Case {
    double visMin, visMax, top, bottom;
    bool atTop, atBottom;
  };
  const Case cases[] = {
      {0, 200, 0, 0, true, false},
      {0.4, 200.4, 0, 0, true, false},
      {0.6, 200.6, 0, 0, false, false},
      {400, 600, 0, 0, false, true},
      {399.6, 599.6, 0, 0, false, true},
      {-8, 192, 8, 0, true, false},  // a top inset lets the view rest above the document
      {0, 608, 0, 8, true, true},
  };
  for (const Case& c : cases) {
    const ScrollEdges e = scrollEdges(c.visMin, c.visMax, 0, 600, c.top, c.bottom);
    EXPECT_EQ(e.atTop, c.atTop) << c.visMin;
    EXPECT_EQ(e.atBottom, c.atBottom) << c.visMin;
  }
}

}  // namespace
}  // namespace tessarin
