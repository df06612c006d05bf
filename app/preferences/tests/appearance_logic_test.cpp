#include "tessarin/preferences/appearance_logic.h"

#include <gtest/gtest.h>

using namespace tessarin;

TEST(AppearanceLogic, StoredWordsSelectSegmentsAndSegmentsWriteTheThreeWords) {
  const std::pair<const char*, int> modes[] = {{"system", 0}, {"light", 1}, {"dark", 2}, {"Dark", 0}, {"sepia", 0}, {"", 0}};
  for (const auto& [mode, segment] : modes) EXPECT_EQ(appearanceSegment(mode), segment) << mode;
  EXPECT_EQ(appearanceModeForSegment(0), "system");
  EXPECT_EQ(appearanceModeForSegment(1), "light");
  EXPECT_EQ(appearanceModeForSegment(2), "dark");

  const std::pair<const char*, int> densities[] = {{"compact", 0}, {"normal", 1}, {"comfortable", 2},
                                                   {"standard", 1}, {"", 1},      {"Compact", 1}};
  for (const auto& [density, segment] : densities) EXPECT_EQ(densitySegment(density), segment) << density;
  EXPECT_EQ(densityForSegment(0), "compact");
  EXPECT_EQ(densityForSegment(1), "normal");
  EXPECT_EQ(densityForSegment(2), "comfortable");
}

TEST(AppearanceLogic, OpacityStaysBetween40And95) {
  const std::pair<std::int64_t, std::uint32_t> cases[] = {{130, 95}, {10, 40}, {0, 40},  {-3, 40},
                                                          {40, 40},  {95, 95}, {72, 72}, {4294967295LL, 95}};
  for (const auto& [stored, shown] : cases) EXPECT_EQ(clampGlassOpacity(stored), shown) << stored;
  EXPECT_EQ(opacityLabel(95), "95%");
}

TEST(AppearanceLogic, GeometrySummaryInBothLanguages) {
  EXPECT_EQ(panelGeometrySummary(680, 9, true), "Current size: 680 pt · up to 9 rows (drag edges to resize)");
  EXPECT_EQ(panelGeometrySummary(820, 12, false), QString::fromUtf8("当前尺寸：820 pt · 最多显示 12 行（可直接拖动与缩放窗口）"));
}
