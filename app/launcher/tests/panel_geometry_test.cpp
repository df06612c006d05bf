#include <gtest/gtest.h>

#include <QVariantList>

#include "tessarin/launcher/panel_geometry.h"

using namespace tessarin;
using namespace tessarin::launcher;

TEST(PanelGeometry, PlacementOnTheScreenUnderTheMouse) {
  const ScreenGeometry laptop{1, {0, 0, 1440, 900}, {0, 0, 1440, 875}};
  const ScreenGeometry side{2, {1440, 0, 1920, 1080}, {1440, 40, 1920, 1040}};
  struct Case {
    const char* name;
    ScreenGeometry screen;
    ScreenPositions saved;
    double w, h;
    Frame expected;
  };
  for (const auto& c : std::vector<Case>{
           {"centred at 78 %", laptop, {}, 680, 218, {380, 465, 680, 218}},
           {"saved corner", side, {{2, {2000, 900}}}, 680, 218, {2000, 682, 680, 218}},
           {"saved top above the screen", laptop, {{1, {400, 2000}}}, 680, 218, {400, 649, 680, 218}},
           {"saved corner off the right edge", laptop, {{1, {1300, 500}}}, 680, 218, {752, 282, 680, 218}},
           {"saved top too low for the height", side, {{2, {1500, 100}}}, 680, 300, {1500, 48, 680, 300}},
           {"other screen's corner is not used", laptop, {{2, {2000, 900}}}, 680, 218, {380, 465, 680, 218}},
       }) {
    EXPECT_EQ(panelFrameOnScreen(c.screen, c.saved, c.w, c.h), c.expected) << c.name;
  }
  const std::vector<ScreenGeometry> both{laptop, side};
  EXPECT_EQ(screenUnderMouse(both, 1500, 10, 1)->number, 2u);
  EXPECT_EQ(screenUnderMouse(both, -50, 10, 2)->number, 2u);  // off every screen: the main one
  EXPECT_EQ(screenUnderMouse(both, -50, 10, std::nullopt)->number, 1u);
  EXPECT_FALSE(screenUnderMouse({}, 0, 0, 1));
}

TEST(PanelGeometry, UserResizesGiveWidthAndRows) {
  struct Case {
    double w, h;
    bool rowsChanged, haveHits, split, banner, diag;
    double preferred;
    std::optional<int> rows;
  };
  for (const auto& c : std::vector<Case>{
           {680, 500, true, true, false, false, false, 680, 8},  // rnd(402 / 48)
           {680, 200, true, true, false, false, false, 680, 4},  // the minimum
           {680, 2000, true, true, false, false, false, 680, 16},
           {680, 500, true, true, false, true, true, 680, 7},  // rnd(338 / 48)
           {680, 500, true, false, false, false, false, 680, std::nullopt},  // no hits, no rows
           {680, 500, false, true, false, false, false, 680, std::nullopt},  // side edge only
           {1100, 500, false, true, false, false, false, 1100, std::nullopt},
           {1100, 500, false, true, true, false, false, 740, std::nullopt},
           {900, 500, false, true, true, false, false, 560, std::nullopt},
           {2000, 500, false, true, false, false, false, 1180, std::nullopt},
           {300, 500, false, true, false, false, false, 560, std::nullopt},
       }) {
    auto r = userResizeOutcome(c.w, c.h, c.rowsChanged, c.haveHits, c.split, c.banner, c.diag, 48);
    EXPECT_EQ(r.preferredWidth, c.preferred) << c.w << "x" << c.h;
    EXPECT_EQ(r.maxVisibleRows, c.rows) << c.w << "x" << c.h;
  }
  EXPECT_EQ(persistedPanelWidth(500), 560u);
  EXPECT_EQ(persistedPanelWidth(700.5), 701u);
  EXPECT_EQ(persistedPanelWidth(5000), 1180u);
  EXPECT_EQ(persistedPanelRows(2), 4u);
  EXPECT_EQ(persistedPanelRows(20), 16u);
}

TEST(PanelGeometry, StoredPositionsRoundTripAndBadEntriesAreSkipped) {
  const ScreenPositions p{{2, {400, 800}}, {4294967295u, {-10.5, 300}}};
  const QVariantMap stored = encodeScreenPositions(p);
  EXPECT_EQ(stored.value("2").toList(), (QVariantList{400.0, 800.0}));
  EXPECT_EQ(decodeScreenPositions(stored), p);

  QVariantMap mixed{{"1", QVariantList{1, 2}},
                    {"+3", QVariantList{3, 4}},
                    {"-0", QVariantList{5, 6}},
                    {"-1", QVariantList{7, 8}},
                    {"4294967296", QVariantList{9, 10}},
                    {"x1", QVariantList{11, 12}},
                    {"", QVariantList{13, 14}},
                    {"5", QVariantList{1, 2, 3}},
                    {"6", QVariantList{QString("7"), QString("8")}}};  // numbers as the INI store keeps them
  EXPECT_EQ(decodeScreenPositions(mixed), (ScreenPositions{{1, {1, 2}}, {3, {3, 4}}, {0, {5, 6}}, {6, {7, 8}}}));
  // Any value that is not a list of numbers voids the whole dictionary.
  EXPECT_FALSE(decodeScreenPositions(QVariantMap{{"1", QVariantList{1, 2}}, {"2", QString("oops")}}));
  EXPECT_FALSE(decodeScreenPositions(QVariantMap{{"1", QVariantList{1, QString("a")}}}));
  EXPECT_FALSE(decodeScreenPositions(QVariant()));
  EXPECT_EQ(decodeScreenPositions(QVariantMap{}), ScreenPositions{});
}
