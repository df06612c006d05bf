#include <gtest/gtest.h>

#include "tessarin/windows/switcher_layout.h"

using namespace tessarin;
using namespace tessarin::switcher;
using Dir = SwitcherMoveDirection;

TEST(SwitcherSelection, CardMoves) {
  struct Case {
    int n, cols, from;
    Dir dir;
    int to;
  };
  for (const auto& c : std::vector<Case>{
           {7, 5, 3, Dir::down, 6},   // below: no tile, the last window
           {7, 5, 6, Dir::down, 1},   // last row: same column in the first row
           {7, 5, 1, Dir::up, 6},     // first row, column 1: the last row is shorter, the last window
           {7, 5, 3, Dir::up, 6},
           {7, 5, 0, Dir::up, 5},     // same column in the last row
           {7, 5, 5, Dir::up, 0},
           {7, 5, 2, Dir::down, 6},
           {7, 5, 4, Dir::right, 5},
           {7, 5, 6, Dir::next, 0},
           {7, 5, 0, Dir::left, 6},
           {7, 5, 0, Dir::prev, 6},
           {4, 4, 2, Dir::down, 2},   // one row: stays in its column
           {4, 4, 2, Dir::up, 2},
           {12, 6, 8, Dir::up, 2},
           {12, 6, 8, Dir::down, 2},
           {12, 0, 1, Dir::down, 2},  // no columns yet counts as one
       }) {
    EXPECT_EQ(movedSelection(DisplayStyle::cards, c.n, c.from, c.cols, c.dir), c.to)
        << c.n << " windows, " << c.cols << " columns, from " << c.from << " dir " << int(c.dir);
  }
}

TEST(SwitcherSelection, ListWrapsAtBothEnds) {
  EXPECT_EQ(movedSelection(DisplayStyle::list, 5, 0, 5, Dir::up), 4);
  EXPECT_EQ(movedSelection(DisplayStyle::list, 5, 4, 5, Dir::down), 0);
  EXPECT_EQ(movedSelection(DisplayStyle::list, 5, 2, 5, Dir::left), 1);
  EXPECT_EQ(movedSelection(DisplayStyle::list, 5, 2, 5, Dir::right), 3);
  EXPECT_EQ(movedSelection(DisplayStyle::list, 0, 0, 5, Dir::down), 0);
}

TEST(SwitcherSelection, InitialSelection) {
  EXPECT_EQ(initialSelection(1, false), 0);
  EXPECT_EQ(initialSelection(1, true), 0);
  EXPECT_EQ(initialSelection(4, false), 1);
  EXPECT_EQ(initialSelection(4, true), 3);
}

TEST(SwitcherGeometry, PanelSizeAndPlace) {
  const QRectF wide(0, 0, 1920, 1080), narrow(0, 0, 400, 800);
  struct Case {
    DisplayStyle style;
    int count;
    QRectF screen;
    int columns;
    double width, height;
  };
  for (const auto& c : std::vector<Case>{
           {DisplayStyle::cards, 12, wide, 6, 6 * 126 + 5 * 8 + 28, 2 * 102 + 8 + 28 + 80},
           {DisplayStyle::cards, 7, wide, 5, 5 * 126 + 4 * 8 + 28, 2 * 102 + 8 + 28 + 80},
           {DisplayStyle::cards, 3, wide, 3, 520, 102 + 28 + 80},       // at least 520 wide
           {DisplayStyle::cards, 20, wide, 6, 6 * 126 + 5 * 8 + 28, 3 * 102 + 16 + 28 + 80},  // three rows shown
           {DisplayStyle::cards, 5, narrow, 2, 340, 3 * 102 + 16 + 28 + 80},  // too narrow for three: two
           {DisplayStyle::cards, 0, wide, 1, 520, 102 + 28 + 80},
           {DisplayStyle::list, 5, wide, 1, 620, 5 * 48 + 12 + 80},
           {DisplayStyle::list, 14, wide, 1, 620, 10 * 48 + 12 + 80},
           {DisplayStyle::list, 3, narrow, 1, 340, 3 * 48 + 12 + 80},
       }) {
    const auto g = panelGeometry(c.style, c.count, c.screen);
    if (c.style == DisplayStyle::cards) {
      EXPECT_EQ(g.columns, c.columns) << c.count;
    }
    EXPECT_EQ(g.frame.w, c.width) << c.count;
    EXPECT_EQ(g.frame.h, c.height) << c.count;
    // Centred, a little above the middle.
    EXPECT_EQ(g.frame.x, std::round((c.screen.width() - c.width) / 2)) << c.count;
    EXPECT_EQ(g.frame.y, std::round((c.screen.height() - c.height) / 2 + c.screen.height() * 0.04)) << c.count;
  }
  // The visible frame's origin moves the panel with it.
  const auto shifted = panelGeometry(DisplayStyle::list, 2, QRectF(1920, 40, 1280, 1000));
  EXPECT_EQ(shifted.frame.x, 1920 + 330);
}

TEST(SwitcherGeometry, HeaderFromTheRight) {
  const auto l = headerLayout(620, 332, 252, 300, 40);
  EXPECT_EQ(l.title, (Frame{18, 303.5, 240, 17}));
  EXPECT_EQ(l.shortcut, (Frame{620 - 40 - 18, 304, 40, 15}));
  EXPECT_EQ(l.toggle, (Frame{620 - 58 - 102, 301, 92, 22}));
  EXPECT_EQ(l.divider, (Frame{0, 292, 620, 1}));
  EXPECT_EQ(l.content, (Frame{0, 39, 620, 252}));
  EXPECT_EQ(headerLayout(620, 332, 252, 10, 20).shortcut.w, 34);
}

TEST(SwitcherGeometry, CardGridCentresTheUsedColumns) {
  const auto g = cardGrid(7, 5, 690, 242);
  ASSERT_EQ(g.tiles.size(), 7u);
  EXPECT_EQ(g.height, 242);
  EXPECT_EQ(g.tiles[0], (Frame{14, 242 - 14 - 102, 126, 102}));
  EXPECT_EQ(g.tiles[4].x, 14 + 4 * 134);
  EXPECT_EQ(g.tiles[5], (Frame{14, 242 - 14 - 204 - 8, 126, 102}));
  // Two windows in a wide grid are centred.
  const auto two = cardGrid(2, 2, 520, 130);
  EXPECT_EQ(two.tiles[0].x, std::floor((520 - 260) / 2.0));
  // Twenty windows in six columns: four rows, taller than the visible three.
  const auto many = cardGrid(20, 6, 824, 350);
  EXPECT_EQ(many.height, 4 * 102 + 3 * 8 + 28);
  EXPECT_EQ(cardVisibleTarget(g.tiles[0]), (Frame{6, 112, 142, 130}));
}

TEST(SwitcherGeometry, ListRows) {
  EXPECT_EQ(listRowFrame(0, 3, 620), (Frame{0, 3 * 48 + 12 - 6 - 48, 620, 48}));
  EXPECT_EQ(listRowFrame(2, 3, 620).y, 6);

  ListRowInput in{620, 0, false, 0, 500, 40, true};
  auto l = listRowLayout(in);
  // r = 574, D = 518, F = 55: room for the name.
  EXPECT_EQ(l.title, (Frame{56, 14, 518 - 55 - 52, 19}));
  EXPECT_TRUE(l.showBadge);
  EXPECT_EQ(l.badge, (Frame{56 + 411 + 7, 15, 48, 18}));
  EXPECT_TRUE(l.showAppName);
  EXPECT_EQ(l.appName.x, l.badge.maxX() + 8);
  EXPECT_EQ(l.appName.maxX(), 574);
  EXPECT_TRUE(l.showNumber);

  // The quit warning takes its width from the right; a short title keeps its own width.
  in = {620, 9, true, 90, 100, 0, false};
  l = listRowLayout(in);
  EXPECT_EQ(l.warning, (Frame{574 - 90, 16, 90, 16}));
  EXPECT_EQ(l.title.w, 100);
  EXPECT_FALSE(l.showNumber);
  EXPECT_FALSE(l.showAppName);
  EXPECT_FALSE(l.showBadge);

  // A narrow row keeps at least 40 for the title.
  in = {100, 1, false, 0, 300, 200, true};
  l = listRowLayout(in);
  EXPECT_EQ(l.close.x, 240 - 39);
  EXPECT_EQ(l.title.w, 40);
}

TEST(SwitcherGeometry, Footer) {
  FooterInput in{620, FooterMode::list, 200, false, 0, 0};
  auto l = footerLayout(in);
  EXPECT_EQ(l.hints, (Frame{620 - 204 - 16, 0, 204, 38}));
  EXPECT_EQ(l.left, (Frame{18, 11, 620 - 204 - 28 - 18, 16}));

  in = {620, FooterMode::quitWarning, 0, false, 0, 0};
  l = footerLayout(in);
  EXPECT_EQ(l.hints.w, 160);
  EXPECT_EQ(l.dot, (Frame{18, 16, 6, 6}));
  EXPECT_EQ(l.left.x, 30);

  in = {520, FooterMode::cards, 100, true, 400, 60};
  l = footerLayout(in);
  // hints: c = 140; A = 520 - 140 - 28 = 352; L = 311 - 66 = 245.
  EXPECT_EQ(l.icon, (Frame{18, 11, 16, 16}));
  EXPECT_EQ(l.left, (Frame{41, 10, 245, 17}));
  EXPECT_TRUE(l.showApp);
  EXPECT_EQ(l.app.x, 41 + 245 + 6);

  in = {250, FooterMode::list, 300, false, 0, 0};
  EXPECT_EQ(footerLayout(in).hints.w, 110);
}

TEST(SwitcherTexts, HeaderBadgesAndShortcuts) {
  EXPECT_EQ(headerTitle(3, true, true), "App Windows · 3");
  EXPECT_EQ(headerTitle(12, false, true), "Windows · 12");
  EXPECT_EQ(headerTitle(2, true, false), "当前应用窗口 · 2");
  EXPECT_EQ(shortcutLabel(false, false), "Alt+Tab");
  EXPECT_EQ(shortcutLabel(true, true), "Super+`");

  SwitcherWindow w;
  EXPECT_EQ(stateBadge(w, 0, true), "Current");
  EXPECT_EQ(stateBadge(w, 1, true), std::nullopt);
  w.isOnCurrentSpace = false;
  EXPECT_EQ(stateBadge(w, 0, false), "其他桌面");
  w.isFullscreen = true;
  EXPECT_EQ(stateBadge(w, 1, true), "Full Screen");
  w.isMinimized = true;
  EXPECT_EQ(stateBadge(w, 1, true), "Minimized");
}

TEST(SwitcherTexts, FooterContent) {
  SwitcherWindow w;
  w.appName = "Text Editor";
  w.displayTitle = "notes.txt";
  auto f = footerContent(DisplayStyle::list, "Alt+Tab", &w, false, true);
  EXPECT_EQ(f.left, "Release Alt to switch");
  EXPECT_EQ(f.hints.size(), 4u);
  EXPECT_EQ(f.hints[3], (KeyHint{"QQ", "Quit"}));
  f = footerContent(DisplayStyle::list, "Super+`", &w, false, false);
  EXPECT_EQ(f.left, "松开 Super 切换");
  f = footerContent(DisplayStyle::cards, "Alt+Tab", &w, false, true);
  EXPECT_EQ(f.left, "notes.txt");
  EXPECT_EQ(f.hints[0], (KeyHint{"L", "List"}));
  f = footerContent(DisplayStyle::cards, "Alt+Tab", &w, true, true);
  EXPECT_EQ(f.mode, FooterMode::quitWarning);
  EXPECT_EQ(f.left, "Press Q again to quit \"Text Editor\"");
  f = footerContent(DisplayStyle::cards, "Alt+Tab", &w, true, false);
  EXPECT_EQ(f.left, "再按一次 Q 退出「Text Editor」");
}

TEST(SwitcherWindows, ShowNameRuleAndListChanges) {
  SwitcherWindow w;
  w.appName = "Google Chrome";
  w.displayAppName = "Chrome";
  w.displayTitle = "Report";
  EXPECT_TRUE(showsAppName(w));
  w.displayTitle = "chrome";
  EXPECT_FALSE(showsAppName(w));
  w.displayTitle = "google chrome";
  EXPECT_FALSE(showsAppName(w));
  w.displayAppName.clear();
  w.displayTitle = "Report";
  EXPECT_FALSE(showsAppName(w));

  // Only a change in what the panel shows is a change.
  std::vector<SwitcherWindow> a(2);
  a[0].pid = 1;
  a[1].pid = 2;
  auto b = a;
  b[1].appName = "Other";
  EXPECT_TRUE(sameAsShown(a, b));
  b[1].isMinimized = true;
  EXPECT_FALSE(sameAsShown(a, b));
  b.pop_back();
  EXPECT_FALSE(sameAsShown(a, b));

  // One application: one desktop-file id, else one process.
  SwitcherWindow x, y;
  x.pid = 10, y.pid = 11;
  x.appId = y.appId = "org.example.Editor";
  EXPECT_TRUE(sameApp(x, y));
  x.appId = y.appId = "";
  EXPECT_FALSE(sameApp(x, y));
  y.pid = 10;
  EXPECT_TRUE(sameApp(x, y));
}
