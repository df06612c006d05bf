#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "tessarin/views/theme_manager.h"
#include "views_test_app.h"

using namespace tessarin;

TEST(ThemeManager, ApplyTable) {
  struct Case {
    ThemeSettings in;
    AppearanceMode mode;
    double opacity;
  };
  const Case cases[] = {
      {{"dark", 0, true, true, false, ""}, AppearanceMode::dark, 0.40},
      {{"light", 100, true, true, false, ""}, AppearanceMode::light, 0.95},
      {{"system", 72, true, true, false, ""}, AppearanceMode::system, 0.72},
      {{"Dark", 50, true, true, false, ""}, AppearanceMode::system, 0.50},
      {{"", 95, true, true, false, ""}, AppearanceMode::system, 0.95},
      {{"sepia", 39, true, true, false, ""}, AppearanceMode::system, 0.40},
  };
  for (const auto& c : cases) {
    ThemeManager t;
    t.apply(c.in);
    EXPECT_EQ(t.appearanceMode, c.mode) << c.in.appearanceMode;
    EXPECT_DOUBLE_EQ(t.glassOpacity, c.opacity) << c.in.glassOpacity;
  }
}

TEST(ThemeManager, SwitchesFollowSettingsAndPresetStaysLiquidGlassAndEveryApplyNotifies) {
  ThemeManager t;
  int notified = 0;
  QObject::connect(&t, &ThemeManager::themeDidChange, [&] { ++notified; });
  ThemeSettings s{"system", 72, false, false, true, "pro_dark"};
  t.apply(s);
  EXPECT_FALSE(t.showSectionHeaders);
  EXPECT_FALSE(t.showCalcHeroCard);
  EXPECT_TRUE(t.showKeycapFooter);
  EXPECT_EQ(t.preset, ThemePreset::liquidGlass);
  s.showKeycapFooter = false;  // one switch only
  t.apply(s);
  EXPECT_EQ(notified, 2);

  struct Prefs {  // the shape of the engine's settings record
    std::string appearanceMode = "dark";
    std::uint32_t glassOpacity = 80;
    bool showScopeBar = true, showCalcHeroCard = true, showKeycapFooter = false;
    std::string themePreset = "swiss_light";
  } prefs;
  t.apply(prefs);
  EXPECT_EQ(t.appearanceMode, AppearanceMode::dark);
  EXPECT_DOUBLE_EQ(t.glassOpacity, 0.80);
}

TEST(ThemeManager, PresetTexts) {
  EXPECT_EQ(themePresetFromText("obsidian_hud"), ThemePreset::obsidianHud);
  EXPECT_EQ(themePresetFromText("Pro_Dark"), std::nullopt);
  for (auto p : {ThemePreset::liquidGlass, ThemePreset::proDark, ThemePreset::swissLight, ThemePreset::obsidianHud})
    EXPECT_EQ(themePresetFromText(themePresetText(p)), p);
}

TEST(ThemeManager, ResolveFollowsWindowAppearance) {
  tessarin::testing::viewsApp();
  ThemeManager t;
  EXPECT_FALSE(t.resolve(std::nullopt).isDark);  // no match reads as light
  EXPECT_TRUE(t.resolve(AppearanceName::dark).isDark);
  QWidget window;
  QWidget child(&window);
  t.apply(ThemeSettings{"dark", 60, true, true, false, ""});
  t.applyAppearance(&window);
  auto r = t.resolve(&child);
  EXPECT_TRUE(r.isDark);
  EXPECT_DOUBLE_EQ(r.glassOpacity, 0.60);
  t.apply(ThemeSettings{"light", 60, true, true, false, ""});
  t.applyAppearance(&window);
  EXPECT_FALSE(t.resolve(&child).isDark);
  EXPECT_EQ(ThemeManager::bestMatch(darkPalette()), AppearanceName::dark);
  EXPECT_EQ(ThemeManager::bestMatch(lightPalette()), AppearanceName::light);
}
