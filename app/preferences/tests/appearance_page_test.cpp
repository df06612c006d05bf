// The Appearance page over a fake engine: what it shows of the stored
// settings, the live opacity with its delayed save, the segments and
// switches, and the panel layout reset.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/pages.h"
#include "single_page_fixture.h"
#include "tessarin/views/segmented_control.h"

namespace tessarin {
namespace {


struct AppearancePageTest : testing::SinglePageFixture {
  explicit AppearancePageTest(const std::string& language = "en", bool make = true)
      : SinglePageFixture(language, makeAppearancePage) {
    if (make) open();
  }
  QSlider* slider() { return find<QSlider>("glassOpacitySlider"); }
  QString opacityText() { return find<QLabel>("glassOpacityValueLabel")->text(); }
  SegmentedControl* segment(const char* name) { return find<SegmentedControl>(name); }
  void clickSegment(SegmentedControl* s, int index) {
    s->resize(s->size());
    const double w = double(s->width()) / s->labels().size();
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(int(w * index + w / 2), s->height() / 2));
  }
  QString summary() { return find<QLabel>("geometrySummaryLabel")->text(); }
};

TEST(AppearancePage, ShowsTheStoredSettingsWithinTheirRanges) {
  struct Case {
    std::uint32_t opacity;
    int shown;
    const char* density;
    int densitySegment;
    const char* mode;
    int modeSegment;
  };
  const Case cases[] = {
      {130, 95, "normal", 1, "system", 0},   {10, 40, "compact", 0, "light", 1},
      {72, 72, "comfortable", 2, "dark", 2}, {95, 95, "roomy", 1, "sepia", 0},
      {40, 40, "", 1, "", 0},
  };
  for (const Case& c : cases) {
    AppearancePageTest t("en", false);
    t.h.engine->prefs.glassOpacity = c.opacity;
    t.h.engine->prefs.panelDensity = c.density;
    t.h.engine->prefs.appearanceMode = c.mode;
    t.h.engine->prefs.showKeycapFooter = true;
    t.h.engine->prefs.showCalcHeroCard = false;
    t.open();
    EXPECT_EQ(t.slider()->value(), c.shown) << c.opacity;
    EXPECT_EQ(t.opacityText(), QString::number(c.shown) + "%");
    EXPECT_EQ(t.segment("densitySegment")->selectedSegment(), c.densitySegment) << c.density;
    EXPECT_EQ(t.segment("appearanceModeSegment")->selectedSegment(), c.modeSegment) << c.mode;
    EXPECT_TRUE(t.find<PrefSwitch>("showScopeBarSwitch")->isChecked());
    EXPECT_FALSE(t.find<PrefSwitch>("showCalcHeroSwitch")->isChecked());
    EXPECT_TRUE(t.find<PrefSwitch>("showKeycapFooterSwitch")->isChecked());
    EXPECT_EQ(t.summary(), "Current size: 680 pt · up to 9 rows (drag edges to resize)");
    // A value out of range is written back only when the slider moves.
    t.h.fp.dispatcher->advance(1000);
    EXPECT_TRUE(t.h.engine->saved.empty());
  }
}

TEST(AppearancePage, OpacityIsLiveWhileMovingAndSavedOnceAfterItRests) {
  AppearancePageTest t;
  for (int v = 71; v >= 50; --v) {
    t.slider()->setValue(v);
    EXPECT_DOUBLE_EQ(t.h.theme.glassOpacity, v / 100.0);
    EXPECT_EQ(t.opacityText(), QString::number(v) + "%");
    t.h.fp.dispatcher->advance(100);  // shorter than the pause that saves
  }
  EXPECT_TRUE(t.h.engine->saved.empty());
  t.h.fp.dispatcher->advance(149);
  EXPECT_TRUE(t.h.engine->saved.empty());
  t.h.fp.dispatcher->advance(1);
  ASSERT_EQ(t.h.engine->saved.size(), 1u);
  EXPECT_EQ(t.h.engine->saved[0].glassOpacity, 50u);
  EXPECT_EQ(t.h.updates, 1);
  t.h.fp.dispatcher->advance(5000);
  EXPECT_EQ(t.h.engine->saved.size(), 1u);
}

TEST(AppearancePage, SegmentsAndSwitchesWriteTheirWords) {
  AppearancePageTest t("en", false);
  t.h.engine->prefs.panelDensity = "standard";
  t.open();
  t.clickSegment(t.segment("densitySegment"), 2);
  t.clickSegment(t.segment("densitySegment"), 1);
  t.clickSegment(t.segment("densitySegment"), 0);
  ASSERT_EQ(t.h.engine->saved.size(), 3u);
  EXPECT_EQ(t.h.engine->saved[0].panelDensity, "comfortable");
  EXPECT_EQ(t.h.engine->saved[1].panelDensity, "normal");
  EXPECT_EQ(t.h.engine->saved[2].panelDensity, "compact");

  t.clickSegment(t.segment("appearanceModeSegment"), 2);
  EXPECT_EQ(t.h.engine->saved.back().appearanceMode, "dark");
  // One switch saves the state of all four controls.
  QTest::mouseClick(t.find<PrefSwitch>("showScopeBarSwitch"), Qt::LeftButton);
  const UserPreferences& last = t.h.engine->saved.back();
  EXPECT_EQ(last.appearanceMode, "dark");
  EXPECT_FALSE(last.showScopeBar);
  EXPECT_TRUE(last.showCalcHeroCard);
  EXPECT_FALSE(last.showKeycapFooter);
}

TEST(AppearancePage, AppearanceChangeRecoloursTheWindowFromTheSavedTheme) {
  AppearancePageTest t("en", false);
  // The shell applies the saved settings to the theme.
  t.h.onApplied = [&](const UserPreferences& p) { t.h.theme.apply(p); };
  t.open();
  t.clickSegment(t.segment("appearanceModeSegment"), 2);
  EXPECT_TRUE(ThemeManager::isDark(t.h.window->window()));
  t.clickSegment(t.segment("appearanceModeSegment"), 1);
  EXPECT_FALSE(ThemeManager::isDark(t.h.window->window()));
}

TEST(AppearancePage, ResetLayoutReloadsTheSizeAndSaysSo) {
  for (const char* language : {"en", "zh-Hans"}) {
    AppearancePageTest t(language, false);
    t.h.engine->prefs.panelWidth = 900;
    t.h.engine->prefs.panelMaxRows = 4;
    int resets = 0;
    // The panel saves its default measures into the running settings.
    t.h.callbacks.onResetPanelLayout = [&] {
      ++resets;
      t.h.settings->change({}, [](UserPreferences& p) {
        p.panelWidth = 680;
        p.panelMaxRows = 9;
      });
    };
    t.open();
    const bool en = std::string(language) == "en";
    EXPECT_EQ(t.summary(), en ? "Current size: 900 pt · up to 4 rows (drag edges to resize)"
                              : QString::fromUtf8("当前尺寸：900 pt · 最多显示 4 行（可直接拖动与缩放窗口）"));
    QTest::mouseClick(t.find<QPushButton>("resetPanelLayout"), Qt::LeftButton);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(t.summary(), en ? "Current size: 680 pt · up to 9 rows (drag edges to resize)"
                              : QString::fromUtf8("当前尺寸：680 pt · 最多显示 9 行（可直接拖动与缩放窗口）"));
    EXPECT_EQ(t.h.toast.shown, (std::vector<std::string>{en ? "Panel layout reset" : "已恢复默认位置与尺寸"}));
    // Already at that size: the toast all the same.
    QTest::mouseClick(t.find<QPushButton>("resetPanelLayout"), Qt::LeftButton);
    EXPECT_EQ(t.h.toast.shown.size(), 2u);
  }
}

}  // namespace
}  // namespace tessarin
