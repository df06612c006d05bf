// The status item's drawn icon and the rounded-corner rule it is built with.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "tessarin/views/menu_symbols.h"
#include "views_test_app.h"

namespace tessarin {
namespace {

std::vector<QPointF> pathPoints(const QPainterPath& path) {
  std::vector<QPointF> pts;
  for (int i = 0; i < path.elementCount(); ++i) pts.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
  return pts;
}

void expectNear(QPointF a, QPointF b) {
  EXPECT_NEAR(a.x(), b.x(), 1e-9);
  EXPECT_NEAR(a.y(), b.y(), 1e-9);
}

TEST(RoundedCorners, OpenPathRoundsOnlyInnerCornersWithTheLimit) {
  // Chevron: legs of ~7.31, so 0.35 x 7.31 = 2.56 is capped by the limit 1.45.
  const QPainterPath p = roundedCornerPath({{2.7, 8.15}, {9, 4.45}, {15.3, 8.15}}, false, 1.45);
  const auto pts = pathPoints(p);
  ASSERT_EQ(pts.size(), 6u);  // move, line, cubic (3), line
  expectNear(pts[0], {2.7, 8.15});
  const double leg = std::hypot(6.3, 3.7);
  const QPointF towardsP = QPointF(9, 4.45) + (QPointF(2.7, 8.15) - QPointF(9, 4.45)) * (1.45 / leg);
  const QPointF towardsN = QPointF(9, 4.45) + (QPointF(15.3, 8.15) - QPointF(9, 4.45)) * (1.45 / leg);
  expectNear(pts[1], towardsP);
  expectNear(pts[2], {9, 4.45});  // both control points on the corner
  expectNear(pts[3], {9, 4.45});
  expectNear(pts[4], towardsN);
  expectNear(pts[5], {15.3, 8.15});
}

TEST(RoundedCorners, ShortEdgesUseThirtyFivePercent) {
  const QPainterPath p = roundedCornerPath({{0, 0}, {2, 0}, {2, 10}}, false, 5);
  const auto pts = pathPoints(p);
  expectNear(pts[1], {2 - 0.7, 0});  // 0.35 x min(2, 10)
  expectNear(pts[4], {2, 0.7});
}

TEST(RoundedCorners, ClosedPathStartsOnTheFirstCornersIncomingEdge) {
  const auto s = statusIconShapes();
  const auto pts = pathPoints(s.rhombus);
  // From the left corner towards the top corner, 1.5 before the top.
  const QPointF top(9, 15.25), left(2.3, 11.35);
  const double edge = std::hypot(6.7, 3.9);
  expectNear(pts[0], top + (left - top) * (1.5 / edge));
  // Clockwise: the next corner is the right one.
  EXPECT_GT(pts[3].x(), 9);
  EXPECT_TRUE(s.rhombus.contains(QPointF(9, 11.35)));
  EXPECT_FALSE(s.rhombus.contains(QPointF(9, 15.2)));  // the rounded top is cut
}

TEST(StatusIcon, DrawnInTheGivenColourAtTraySizes) {
  testing::viewsApp();
  for (int px : {16, 22, 32}) {
    const QImage img = statusIconImage(px, QColor(20, 30, 40));
    ASSERT_EQ(img.size(), QSize(px, px));
    // The rhombus' middle is solid; the corners of the square stay clear.
    const QColor mid = img.pixelColor(px / 2, int(px * (18 - 11.35) / 18));
    EXPECT_EQ(mid.alpha(), 255) << px;
    EXPECT_EQ(mid.rgb() & 0xffffff, QColor(20, 30, 40).rgb() & 0xffffff) << px;
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(img.pixelColor(px - 1, px - 1).alpha(), 0);
    // The chevron is lighter than the rhombus.
    int chevronAlpha = 0;
    for (int x = 0; x < px; ++x) chevronAlpha = std::max(chevronAlpha, img.pixelColor(x, int(px * (18 - 5.2) / 18)).alpha());
    EXPECT_GT(chevronAlpha, 60) << px;
    EXPECT_LT(chevronAlpha, 200) << px;
  }
  EXPECT_FALSE(statusIcon(Qt::white).availableSizes().isEmpty());
}

TEST(MenuSymbols, StateSymbolsAreSolidInTheirColour) {
  testing::viewsApp();
  QImage img(26, 26, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    EXPECT_TRUE(paintMenuSymbol(p, "exclamationmark.triangle.fill", QRectF(0, 0, 26, 26), QColor(255, 149, 0)));
    EXPECT_FALSE(paintMenuSymbol(p, "", QRectF(0, 0, 26, 26), Qt::red));
    EXPECT_FALSE(paintMenuSymbol(p, "no.such.symbol", QRectF(0, 0, 26, 26), Qt::red));
  }
  EXPECT_EQ(img.pixelColor(6, 21).rgb() & 0xffffff, QColor(255, 149, 0).rgb() & 0xffffff);
  EXPECT_EQ(img.pixelColor(1, 1).alpha(), 0);
}

TEST(MenuSymbols, EveryNameTheMenusUseIsDrawn) {
  testing::viewsApp();
  QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  for (const char* name :
       {"magnifyingglass", "doc.on.clipboard", "macwindow.on.rectangle", "computermouse", "doc.text.magnifyingglass",
        "gearshape", "wrench.and.screwdriver", "arrow.down.circle", "power", "arrow.triangle.2.circlepath",
        "internaldrive", "arrow.uturn.backward.square", "folder", "stethoscope", "sparkles", "waveform.path.ecg",
        "minus.circle.fill", "exclamationmark.triangle.fill", "checkmark.circle.fill", "exclamationmark.circle.fill",
        "hand.raised", "arrow.clockwise", "command", "rectangle.on.rectangle", "slider.horizontal.3",
        "arrow.up.arrow.down", "arrow.left.arrow.right", "waveform.path", "info.circle",
        "arrow.triangle.2.circlepath.circle.fill", "lock.shield"})
    EXPECT_TRUE(paintMenuSymbol(p, name, QRectF(0, 0, 16, 16), Qt::black)) << name;
}

}  // namespace
}  // namespace tessarin
