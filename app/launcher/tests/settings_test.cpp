// What start-up hands the panel: its width, visible rows and row density from
// the settings, and the window scope's dock mode from the user defaults.
#include <gtest/gtest.h>

#include "launcher_fixture.h"
#include "tessarin/launcher/panel_geometry.h"
#include "tessarin/launcher/window_dock_controller.h"

using namespace tessarin;
using namespace tessarin::testing;

TEST(StartUp, GeometryFromSettingsTable) {
  struct Case {
    std::uint32_t width, rows;
    std::string density;
    double expWidth;
    int expRows;
    double expRow;
  };
  const Case cases[] = {
      {300, 40, "compact", 560, 16, 42},   {2000, 1, "comfortable", 1180, 4, 56}, {1500, 2, "standard", 1180, 4, 48},
      {680, 9, "", 680, 9, 48},
      {800, 12, "Compact", 800, 12, 48},   {560, 4, "dense", 560, 4, 48},
  };
  for (const auto& c : cases) {
    LauncherHarness h;
    h.engine->prefs.panelWidth = c.width;
    h.engine->prefs.panelMaxRows = c.rows;
    h.engine->prefs.panelDensity = c.density;
    EXPECT_EQ(launcher::panelMetrics(h.engine->prefs), (launcher::PanelMetrics{c.expWidth, c.expRows, c.expRow}));
    auto& l = h.make();  // the settings reach the panel as at start-up
    EXPECT_EQ(l.placement().preferredWidth(), c.expWidth) << c.width;
    EXPECT_EQ(l.placement().maxVisibleRows(), c.expRows) << c.rows;
    EXPECT_EQ(l.rowHeight(), c.expRow) << c.density;
  }
}

TEST(StartUp, WindowTabDockModeFromUserDefaults) {
  for (int stored : {-1, 0, 1}) {
    LauncherHarness h;
    if (stored >= 0) h.fp.defaults->setValue(kWindowTabUseDockKey, stored == 1);
    auto& l = h.make();
    EXPECT_EQ(l.dock().useDock(), stored != 0) << stored;
  }
}
