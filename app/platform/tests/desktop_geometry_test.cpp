// The usable part of each monitor from the panels' struts or the work area,
// and the XKB option that makes Ctrl+Alt+BackSpace end the X server.
#include <gtest/gtest.h>

#include "tessarin/platform/desktop_geometry.h"

using namespace tessarin::platform;

namespace {

const QSize kRoot(3840, 1080);
const std::vector<QRect> kTwo = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)};

Strut bottomPanelOnLeftMonitor() {
  Strut s;
  s.bottom = 40;
  s.bottomStartX = 0;
  s.bottomEndX = 1919;
  return s;
}

TEST(VisibleFrames, AStrutTrimsOnlyTheMonitorItReaches) {
  const auto v = visibleFramesOf(kTwo, kRoot, {bottomPanelOnLeftMonitor()}, QRect(0, 0, 3840, 1040));
  EXPECT_EQ(v[0], QRect(0, 0, 1920, 1040));
  EXPECT_EQ(v[1], QRect(1920, 0, 1920, 1080));  // the work area would have trimmed it too
}

TEST(VisibleFrames, StrutsOnEveryEdge) {
  Strut top = Strut::wholeEdges(0, 0, 30, 0, kRoot);
  Strut left;
  left.left = 64;
  left.leftStartY = 100;
  left.leftEndY = 600;
  Strut right;
  right.right = 48;
  right.rightStartY = 0;
  right.rightEndY = 1079;
  const auto v = visibleFramesOf(kTwo, kRoot, {top, left, right}, std::nullopt);
  EXPECT_EQ(v[0], QRect(64, 30, 1856, 1050));
  EXPECT_EQ(v[1], QRect(1920, 30, 1872, 1050));
}

TEST(VisibleFrames, AStrutBesideTheMonitorsRangeLeavesItAlone) {
  Strut left;
  left.left = 64;
  left.leftStartY = 1100;  // below a 1080-high monitor
  left.leftEndY = 1500;
  EXPECT_EQ(visibleFramesOf({QRect(0, 0, 1920, 1080)}, QSize(1920, 1600), {left}, std::nullopt)[0],
            QRect(0, 0, 1920, 1080));
}

TEST(VisibleFrames, WithoutStrutsTheWorkAreaWhereItOverlaps) {
  const auto v = visibleFramesOf(kTwo, kRoot, {}, QRect(0, 24, 1920, 1056));
  EXPECT_EQ(v[0], QRect(0, 24, 1920, 1056));
  EXPECT_EQ(v[1], QRect(1920, 0, 1920, 1080));
  EXPECT_EQ(visibleFramesOf(kTwo, kRoot, {}, std::nullopt)[1], kTwo[1]);
}

TEST(VisibleFrames, AStrutCoveringTheWholeMonitorIsIgnored) {
  const auto v = visibleFramesOf({QRect(0, 0, 800, 600)}, QSize(800, 600),
                                 {Strut::wholeEdges(0, 0, 600, 0, QSize(800, 600))}, std::nullopt);
  EXPECT_EQ(v[0], QRect(0, 0, 800, 600));
}

TEST(XkbOptions, TerminateOptionAmongOthers) {
  EXPECT_TRUE(xkbOptionsTerminateServer("terminate:ctrl_alt_bksp"));
  EXPECT_TRUE(xkbOptionsTerminateServer("grp:alt_shift_toggle,terminate:ctrl_alt_bksp"));
  EXPECT_TRUE(xkbOptionsTerminateServer("caps:escape, terminate:ctrl_alt_bksp ,compose:ralt"));
  EXPECT_FALSE(xkbOptionsTerminateServer(""));
  EXPECT_FALSE(xkbOptionsTerminateServer("grp:alt_shift_toggle"));
  EXPECT_FALSE(xkbOptionsTerminateServer("terminate:ctrl_alt_bksp_off"));
}

TEST(XkbOptions, TheCombinationIsCtrlAltBackSpaceWithoutShift) {
  EXPECT_TRUE(isServerTerminateCombination(51, 0x1800));
  EXPECT_TRUE(isServerTerminateCombination(51, 0x1900));  // Super does not change the level
  EXPECT_FALSE(isServerTerminateCombination(51, 0x1A00));
  EXPECT_FALSE(isServerTerminateCombination(51, 0x0800));
  EXPECT_FALSE(isServerTerminateCombination(123, 0x1800));
}

}  // namespace
