// The launcher panel as a window under an X server with a window manager
// (openbox): the user moves it by dragging its background without losing it,
// and it reopens where it was left; without a compositing manager its
// rounded corners are cut by the window's shape rather than painted black;
// it never shows in taskbars or pagers.
#include <gtest/gtest.h>

#include <QProcess>
#include <QScreen>
#include <algorithm>
#include <cstdlib>

#include "tessarin/launcher/panel_geometry.h"
#include "x11/x11_launcher.h"

using namespace tessarin;
using namespace tessarin::testing;

namespace {

bool xdotool(const QStringList& args) { return QProcess::execute("xdotool", args) == 0; }

using X11PanelWindow = X11Launcher;

}  // namespace

TEST_F(X11PanelWindow, AClickOnTheFooterKeepsThePanelAndADragMovesItWhereItOpensNextTime) {
  show();
  const QPoint start = other().rootPosition(window());
  const QPoint footer = start + QPoint(300, c->views().window()->height() - 10);

  // A click on the footer's text is a click on the background: nothing moves, nothing hides.
  ASSERT_TRUE(xdotool({"mousemove", QString::number(footer.x()), QString::number(footer.y())}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  EXPECT_FALSE(waitUntil([&] { return !c->isPanelVisible(); }, 1500)) << "the click hid the panel";
  EXPECT_EQ(other().rootPosition(window()), start);
  EXPECT_TRUE(c->placement().savedCorners().empty());

  // A drag moves the panel by as much as the pointer moved, and it stays shown and focused.
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(xdotool({"mousemove_relative", "--", "10", "20"}));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  const QPoint moved = start + QPoint(100, 200);
  ASSERT_TRUE(waitUntil([&] { return other().rootPosition(window()) == moved; }))
      << "panel at " << other().rootPosition(window()).x() << "," << other().rootPosition(window()).y();
  ASSERT_TRUE(waitUntil([&] { return !c->placement().savedCorners().empty(); }));
  EXPECT_TRUE(c->isPanelVisible());
  EXPECT_EQ(other().activeWindow(), window());

  // The moved place is kept for this screen, in the settings too (bottom-left coordinates).
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double top = screen->geometry().height() - moved.y();
  ASSERT_EQ(c->placement().savedCorners().size(), 1u);
  const launcher::TopLeft point = c->placement().savedCorners().begin()->second;
  EXPECT_EQ(point.x, moved.x());
  EXPECT_EQ(point.top, top);
  const auto stored = launcher::decodeScreenPositions(h.fp.platform.defaults->value(launcher::kSavedTopLeftByScreenKey));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, c->placement().savedCorners());

  // Hidden and shown again, it opens where it was left.
  c->hidePanel();
  ASSERT_TRUE(waitUntil([&] { return !c->isPanelVisible(); }));
  show();
  EXPECT_TRUE(waitUntil([&] { return other().rootPosition(window()) == moved; }))
      << "panel at " << other().rootPosition(window()).x() << "," << other().rootPosition(window()).y();
}

TEST_F(X11PanelWindow, CornersAreCutWithoutACompositorAndWholeWithOne) {
  show();
  const int w = c->views().window()->width(), ht = c->views().window()->height();
  // openbox composites nothing: the window's shape leaves the corner pixels out.
  ASSERT_TRUE(waitUntil([&] { return !other().shapeContains(window(), 0, 0); }));
  EXPECT_FALSE(other().shapeContains(window(), w - 1, ht - 1));
  EXPECT_FALSE(other().shapeContains(window(), w - 1, 0));
  EXPECT_TRUE(other().shapeContains(window(), w / 2, ht / 2));
  EXPECT_TRUE(other().shapeContains(window(), 0, ht / 2));
  EXPECT_TRUE(other().shapeContains(window(), w / 2, 0));

  // A compositing manager appears (it takes its selection): the shape goes,
  // as the compositor blends the transparent corners itself.
  ASSERT_TRUE(other().claimSelection("_NET_WM_CM_S0"));
  EXPECT_TRUE(waitUntil([&] { return other().shapeContains(window(), 0, 0); })) << "shape kept under a compositor";
  EXPECT_FALSE(c->views().window()->isWindowShaped());

  // It goes away again: the corners are cut again.
  other().releaseSelection("_NET_WM_CM_S0");
  EXPECT_TRUE(waitUntil([&] { return !other().shapeContains(window(), 0, 0); })) << "shape not restored";
}

TEST_F(X11PanelWindow, NeverListedInTaskbarsOrPagers) {
  for (int round = 0; round < 2; ++round) {
    show();
    const auto states = other().wmState(window());
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end()) << round;
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_PAGER"), states.end()) << round;
    // Qt's own state for a window that stays on top is kept beside them.
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end()) << round;
    c->hidePanel();
    // Withdrawn by the window manager (which drops the states) before the
    // next showing, as between two presses of the hot key.
    ASSERT_TRUE(waitUntil([&] { return !c->isPanelVisible() && other().wmState(window()).empty(); }));
  }
}
