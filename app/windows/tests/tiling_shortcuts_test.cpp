// The tiling shortcuts with the user's overrides, and what one application of
// the tiling settings asks of the tiling manager.
#include <gtest/gtest.h>

#include "tessarin/testing/fake_engine.h"
#include "tessarin/windows/tiling_shortcuts.h"

namespace tessarin {
namespace {

HotkeyBindingRecord over(std::string id, std::uint32_t key, std::uint32_t mods, bool enabled) {
  return HotkeyBindingRecord(std::move(id), key, mods, enabled);
}

TEST(TilingSpecs, DefaultsInOrder) {
  const auto& d = defaultTilingShortcuts();
  ASSERT_EQ(d.size(), 18u);
  for (std::size_t i = 0; i < d.size(); ++i) EXPECT_EQ(d[i].id, 101 + i);
  EXPECT_EQ(d.front(), (TilingShortcutSpec{101, 123, 0x1800, "win:left_half"}));
  EXPECT_EQ(d.back(), (TilingShortcutSpec{118, 123, 0x1900, "win:prev_display"}));
  EXPECT_EQ(effectiveTilingSpecs({}), d);
}

TEST(TilingSpecs, OverridesDropReplaceOrKeep) {
  const auto specs = effectiveTilingSpecs({
      over("win:center", 0, 0, false),               // dropped
      over("win:maximize", 46, 0x0900, true),        // replaced
      over("win:restore", 0, 0, true),               // no modifiers: unchanged
      over("win:left_half", 0, 0, false),            // the later one wins:
      over("win:left_half", 4, 0x1000, true),
      over("win:unknown", 1, 0x100, true),           // no such row
  });
  ASSERT_EQ(specs.size(), 17u);
  EXPECT_EQ(specs[0], (TilingShortcutSpec{101, 4, 0x1000, "win:left_half"}));
  EXPECT_EQ(specs[4], (TilingShortcutSpec{105, 46, 0x0900, "win:maximize"}));
  EXPECT_EQ(specs[5].cmdId, "win:top_left");
  EXPECT_EQ(specs[14], (TilingShortcutSpec{116, 51, 0x1800, "win:restore"}));
}

TEST(TilingPlanTest, RegistersOnlyWhenNoneAreOrTheListChanged) {
  UserPreferences p = testing::defaultTestPreferences();
  p.windowTilingHotkeysEnabled = true;
  p.windowTilingGapPx = 50;
  auto first = planTilingSettings(p, true, false, {});
  EXPECT_EQ(first.hotkeys, TilingPlan::Hotkeys::reregister);
  EXPECT_EQ(first.gapPx, 32u);
  EXPECT_EQ(first.specs, defaultTilingShortcuts());
  EXPECT_EQ(planTilingSettings(p, true, true, first.specs).hotkeys, TilingPlan::Hotkeys::keep);
  p.tilingHotkeyOverrides = {over("win:center", 0, 0, false)};
  EXPECT_EQ(planTilingSettings(p, true, true, first.specs).hotkeys, TilingPlan::Hotkeys::reregister);
  p.windowTilingHotkeysEnabled = false;
  EXPECT_EQ(planTilingSettings(p, true, true, first.specs).hotkeys, TilingPlan::Hotkeys::unregister);
}

TEST(TilingPlanTest, DragTapOnlyWithTheInputCapability) {
  UserPreferences p = testing::defaultTestPreferences();
  p.windowTilingDragSnapEnabled = true;
  EXPECT_TRUE(planTilingSettings(p, true, false, {}).wantDragTap);
  EXPECT_FALSE(planTilingSettings(p, false, false, {}).wantDragTap);
  EXPECT_TRUE(planTilingSettings(p, false, false, {}).dragSnapEnabled);
  p.windowTilingDragSnapEnabled = false;
  EXPECT_FALSE(planTilingSettings(p, true, false, {}).wantDragTap);
  p.windowTilingGapPx = 8;
  EXPECT_EQ(planTilingSettings(p, true, false, {}).gapPx, 8u);
}

}  // namespace
}  // namespace tessarin
