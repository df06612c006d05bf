// The hand-laid-out geometry of the launcher's views: result row cells, the
// footer's key hints, score bars, selection plates, the glass tint and the
// panel's edge resizing.
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>

#include "tessarin/views/controls.h"
#include "tessarin/views/glass.h"
#include "tessarin/views/header_views.h"
#include "tessarin/views/result_rows.h"
#include "tessarin/views/theme_manager.h"
#include "views_test_app.h"

namespace tessarin {
namespace {

TEST(Geometry, FramesFlipOnlyWhenApplied) {
  const Frame f{18, 18.5, 19, 19};
  EXPECT_EQ(flipped(f, 56), QRectF(18, 18.5, 19, 19));
  EXPECT_EQ(flipped(Frame{0, 0, 680, 34}, 90), QRectF(0, 56, 680, 34));
  EXPECT_EQ(flippedRect(Frame{0, 34, 680, 1}, 90), QRect(0, 55, 680, 1));
}

// ---- result row cell ------------------------------------------------------------------

TEST(ResultRowLayout, DefaultCellPlacesIconAndTitle) {
  ResultRowCell c;
  RowLabelWidths w;
  w.title = 1000;
  const auto L = layoutResultRow(c, 680, 48, w);
  EXPECT_EQ(L.iconHost, (Frame{20, 10, 28, 28}));
  EXPECT_EQ(L.title.x, 61);
  EXPECT_EQ(L.title.w, 680 - 81);
  EXPECT_FALSE(L.primaryActionVisible);
  EXPECT_EQ(L.title.h, std::ceil(14.5 + 5.5));
}

TEST(ResultRowLayout, RightColumnAndTitleLimits) {
  struct Case {
    const char* name;
    ResultRowCell cell;
    RowLabelWidths widths;
    double width;
    double titleWidth;
    bool secondaryShown;
  };
  ResultRowCell selectedNoText;
  selectedNoText.isRowSelected = true;
  ResultRowCell shortcut;
  shortcut.hasShortcut = true;
  ResultRowCell selected = shortcut;
  selected.isRowSelected = true;
  selected.primaryActionText = "↵ Open";
  ResultRowCell secondary;
  secondary.hasInlineSecondary = true;
  ResultRowCell badgeAndPin = secondary;
  badgeAndPin.hasInlineBadge = true;
  badgeAndPin.hasPinIcon = true;
  ResultRowCell twoLine;
  twoLine.useSingleLine = false;
  const Case cases[] = {
      // A selected row without a primary text gives the width to the title.
      {"selected, no action text", selectedNoText, {1000, 0, 0, 38, 0}, 680, 680 - 81, false},
      // The shortcut column is at least 24 wide: R = 660 - 24 - 10.
      {"short shortcut", shortcut, {1000, 10, 0, 38, 0}, 680, 626 - 61, false},
      {"selected with action", selected, {1000, 10, 50, 38, 0}, 680, 626 - 60 - 61, false},
      // 52 points stay for the secondary text when more than 132 are available.
      {"secondary kept", secondary, {1000, 0, 0, 38, 0}, 680, 599 - 52, true},
      {"narrow: secondary dropped", secondary, {1000, 0, 0, 38, 0}, 61 + 20 + 100, 100, false},
      {"badge and pin reserve", badgeAndPin, {1000, 0, 0, 38, 30}, 680, 599 - (38 + 7 + 20) - 52, true},
      {"very narrow single line", ResultRowCell{}, {1000, 0, 0, 38, 0}, 100, 60, false},
      {"very narrow two lines", twoLine, {1000, 0, 0, 38, 0}, 100, 60, false},
      {"short title", ResultRowCell{}, {42, 0, 0, 38, 0}, 680, 42, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto L = layoutResultRow(c.cell, c.width, 48, c.widths);
    EXPECT_EQ(L.title.w, c.titleWidth);
    EXPECT_EQ(L.secondaryVisible, c.secondaryShown);
  }
}

TEST(ResultRowLayout, CloudAndShortcutMinimumWidths) {
  ResultRowCell c;
  c.hasShortcut = true;
  c.hasCloudLabel = true;
  const auto L = layoutResultRow(c, 680, 48, RowLabelWidths{100, 5, 0, 20, 0});
  EXPECT_EQ(L.shortcut, (Frame{636, 16, 24, 16}));
  EXPECT_EQ(L.cloud, (Frame{626 - 38, 16, 38, 15}));
}

TEST(ResultRowLayout, TwoLineRowWithPin) {
  ResultRowCell c;
  c.useSingleLine = false;
  c.hasPinIcon = true;
  const auto L = layoutResultRow(c, 680, 48, RowLabelWidths{200, 0, 0, 38, 0});
  EXPECT_EQ(L.title, (Frame{61, 6 + 17, 200, 19}));
  EXPECT_EQ(L.pin, (Frame{61 + 200 + 6, 6 + 20, 13, 13}));
  EXPECT_EQ(L.subtitle, (Frame{61, 6, 599, 15}));
}

TEST(ResultRowLayout, TitleHighlightsPastTheEndAreSkipped) {
  tessarin::testing::viewsApp();
  const QFont f = systemFont(14), b = systemFont(14, Weight::semibold);
  const auto runs = highlightedRuns("Safari", {{0, 2}, {4, 5}}, f, b, Qt::black, Qt::blue);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "Sa");
  EXPECT_EQ(runs[0].color, QColor(Qt::blue));
  EXPECT_EQ(runs[1].text, "fari");
}

TEST(CalcHero, ResultAndPillPlacement) {
  const auto L = layoutCalcHero(680, true, 40, 30);
  EXPECT_EQ(L.card, (Frame{14, 5, 652, 66}));
  EXPECT_EQ(L.swatch, (Frame{16, 16, 34, 34}));
  EXPECT_EQ(L.pill, (Frame{652 - 50 - 14, 22, 50, 22}));
  EXPECT_EQ(L.result, (Frame{L.pill.x - 70 - 12, 19, 70, 28}));
  EXPECT_EQ(L.expression.x, 62);
  EXPECT_EQ(layoutCalcHero(680, false, 40, 30).expression.x, 16);
}

// ---- footer hints ------------------------------------------------------------------------

TEST(KeycapFooter, HintsFromTheRightAndSkipsWhatDoesNotFit) {
  // (badge text width, label text width): "↵ Open", a long hint, "Ctrl+K Actions".
  const std::vector<std::pair<double, double>> widths{{8, 30}, {40, 200}, {34, 44}};
  const auto all = layoutHints(600, 34, widths);
  for (const auto& p : all) EXPECT_TRUE(p.shown);
  EXPECT_EQ(all[2].label, (Frame{600 - 44, 34 - 9 - 15, 44, 15}));
  EXPECT_EQ(all[2].badge, (Frame{600 - 44 - 45, 34 - 8 - 18, 41, 18}));

  // 160 wide: the last fits (89 + 12), the long middle one does not, the first (53) still does.
  const auto narrow = layoutHints(160, 34, widths);
  EXPECT_TRUE(narrow[2].shown);
  EXPECT_FALSE(narrow[1].shown);
  EXPECT_TRUE(narrow[0].shown);
  EXPECT_EQ(narrow[0].badge.w, 19);  // a one-character key is at least 19 wide
}

TEST(KeycapFooter, SwitchesModesWithoutLeftovers) {
  tessarin::testing::viewsApp();
  ThemeManager theme;
  KeycapFooterBar bar(nullptr, &theme);
  bar.resize(340, 34);
  EXPECT_EQ(bar.fittingWidth(), 0);
  bar.hints = {{"↵", "Open"}, {"Ctrl+K", "Actions"}};
  theme.showKeycapFooter = true;
  bar.rebuildHints();
  EXPECT_EQ(bar.itemViews.size(), 2u);
  EXPECT_TRUE(bar.plainLabel->isHidden());
  EXPECT_GT(bar.fittingWidth(), 0);
  theme.showKeycapFooter = false;
  bar.rebuildHints();
  EXPECT_TRUE(bar.itemViews.empty());
  // The only child left is the plain line.
  EXPECT_EQ(bar.findChildren<QWidget*>(Qt::FindDirectChildrenOnly), QList<QWidget*>{bar.plainLabel});
  EXPECT_FALSE(bar.plainLabel->isHidden());
  EXPECT_EQ(bar.plainLabel->text(), QString::fromUtf8("↵ Open   Ctrl+K Actions"));
}

TEST(KeycapBadge, OneCharacterKeyIsAtLeastTwentyWide) {
  tessarin::testing::viewsApp();
  KeycapBadgeView badge("K", std::nullopt, 10);
  EXPECT_EQ(badge.intrinsicSize(), QSize(20, 19));
  EXPECT_EQ(badgeLabelFrame(20, 19, 11.2), (Frame{0, 3, 20, 13}));
}

// ---- score card ---------------------------------------------------------------------------

TEST(ScoreBreakdownCard, BarWidths) {
  EXPECT_EQ(scoreBarWidth(1.5, 2, 154), roundHalfAway(0.75 * 154));
  EXPECT_EQ(scoreBarWidth(-20, 100, 154), roundHalfAway(0.2 * 154));
  EXPECT_EQ(scoreBarWidth(0.5, 100, 154), 5);  // 3 % of the track
  EXPECT_EQ(scoreBarWidth(0, 100, 100), 4);  // never thinner than a 4-point stub
  EXPECT_EQ(scoreBarWidth(0, 100, 154), 5);
  EXPECT_EQ(scoreBarWidth(300, 140, 154), 154);
}

TEST(ScoreBreakdownCard, TextsWithAndWithoutABreakdown) {
  tessarin::testing::viewsApp();
  ScoreBreakdownCardView card;
  card.resize(344, 210);
  card.update(std::string("Safari"), ScoreBreakdown(88.4, 1.5, 40, -20, 0, 0, 110.25));
  EXPECT_EQ(card.titleLabel->text(), QString::fromUtf8("ScoreBreakdown · Safari"));
  EXPECT_EQ(card.barRows[2].valLabel->text(), "-20.0");
  EXPECT_EQ(card.barRows[4].valLabel->text(), QString::fromUtf8("×1.50"));
  EXPECT_EQ(card.totalValueLabel->text(), "110.25");
  card.update(std::nullopt, std::nullopt);
  EXPECT_EQ(card.titleLabel->text(), QString::fromUtf8("ScoreBreakdown · —"));
  for (const auto& r : card.barRows) EXPECT_EQ(r.valLabel->text(), QString::fromUtf8("—"));
  EXPECT_EQ(card.totalValueLabel->text(), QString::fromUtf8("—"));
}

// ---- selection plate, glass, resizing -------------------------------------------------------

TEST(SelectionPlate, InsetsAndRadius) {
  const auto p40 = selectionPlate(QRectF(0, 0, 600, 40), 10, 1.5);
  ASSERT_TRUE(p40);
  EXPECT_EQ(p40->rect.height(), 37);
  EXPECT_EQ(p40->radius, 10);
  const auto p18 = selectionPlate(QRectF(0, 0, 600, 18), 10, 1.5);
  ASSERT_TRUE(p18);
  EXPECT_EQ(p18->radius, 7.5);
  EXPECT_FALSE(selectionPlate(QRectF(0, 0, 600, 7), 10, 1.5));
}

TEST(Glass, TintRamp) {
  EXPECT_NEAR(glassTintColor(true, 0.40).alphaF(), 0.22, 1e-3);
  EXPECT_NEAR(glassTintColor(false, 0.40).alphaF(), 0.24, 1e-3);
  EXPECT_NEAR(glassTintColor(true, 0.95).alphaF(), 0.66, 1e-3);
  EXPECT_NEAR(glassTintColor(false, 0.95).alphaF(), 0.72, 1e-3);
  EXPECT_NEAR(glassTintColor(true, 0.72).alphaF(), 0.476, 2e-3);
  EXPECT_NEAR(glassTintColor(false, 0.72).alphaF(), 0.519, 2e-3);
}

// The outline a window is cut to when no compositor blends its corners.
TEST(Glass, RoundedWindowOutline) {
  const QRegion r = roundedWindowRegion(QSize(680, 90), 18);
  struct Case {
    int x, y;
    bool inside;
  };
  const Case cases[] = {
      // the four corner pixels and the ones just along the arc stay out
      {0, 0, false}, {679, 0, false}, {0, 89, false}, {679, 89, false}, {13, 0, false}, {0, 13, false},
      {5, 5, true},  {3, 3, false},   {674, 84, true}, {676, 86, false},
      // where the arc meets the edges, and everything between the corners
      {14, 0, true}, {0, 14, true},   {665, 0, true},  {679, 75, true}, {340, 0, true}, {0, 45, true},
      {340, 45, true}, {679, 45, true}, {340, 89, true},
  };
  for (const auto& c : cases) EXPECT_EQ(r.contains(QPoint(c.x, c.y)), c.inside) << c.x << "," << c.y;
  // Left/right and top/bottom mirror each other.
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 18; ++x) {
      EXPECT_EQ(r.contains(QPoint(x, y)), r.contains(QPoint(679 - x, y))) << x << "," << y;
      EXPECT_EQ(r.contains(QPoint(x, y)), r.contains(QPoint(x, 89 - y))) << x << "," << y;
    }
  // A window smaller than two radii is cut to a pill, never to nothing.
  EXPECT_TRUE(roundedWindowRegion(QSize(20, 10), 18).contains(QPoint(10, 5)));
  EXPECT_TRUE(roundedWindowRegion(QSize(0, 10), 18).isEmpty());
  // Without a radius it is the whole rectangle.
  EXPECT_EQ(roundedWindowRegion(QSize(30, 20), 0), QRegion(0, 0, 30, 20));
}

TEST(PanelResize, EdgeHitTest) {
  EXPECT_EQ(resizeEdges(5, 100, 680, 300), edgeLeft);
  EXPECT_EQ(resizeEdges(7, 100, 680, 300), 0u);
  EXPECT_EQ(resizeEdges(10, 10, 680, 300), edgeBottom | edgeLeft);
  EXPECT_EQ(resizeEdges(675, 5, 680, 300), edgeBottom | edgeRight);
  EXPECT_EQ(resizeEdges(300, 299, 680, 300), edgeTop);
  EXPECT_EQ(resizeEdges(681, 100, 680, 300), edgeRight);
}

TEST(PanelResize, DraggedFrames) {
  const QSizeF minS(560, 84), maxS(1180, 760);
  const Frame start{100, 200, 680, 300};
  // The left edge dragged far right stops at the minimum width, right edge fixed.
  const Frame left = resizedFrame(start, edgeLeft, 400, 0, minS, maxS);
  EXPECT_EQ(left.w, 560);
  EXPECT_EQ(left.maxX(), start.maxX());
  // The bottom edge down by 100 keeps the top.
  const Frame bottom = resizedFrame(start, edgeBottom, 0, -100, minS, maxS);
  EXPECT_EQ(bottom.h, 400);
  EXPECT_EQ(bottom.maxY(), start.maxY());
  const Frame right = resizedFrame(start, edgeRight | edgeTop, 1000, 1000, minS, maxS);
  EXPECT_EQ(right.w, 1180);
  EXPECT_EQ(right.h, 760);
  EXPECT_EQ(right.x, 100);
}

}  // namespace
}  // namespace tessarin
