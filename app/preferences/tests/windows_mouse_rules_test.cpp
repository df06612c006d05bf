// The Windows & Mouse page's decisions: tiling overrides, gap, feel, style,
// excluded applications, layout names and banner texts.
#include <gtest/gtest.h>

#include "tessarin/preferences/windows_mouse_rules.h"
#include "tessarin/testing/fake_engine.h"

namespace tessarin {
namespace {

HotkeyBindingRecord binding(std::string id, std::uint32_t key, std::uint32_t mods, bool enabled) {
  return HotkeyBindingRecord(std::move(id), key, mods, enabled);
}

constexpr std::uint32_t kCtrlAlt = 0x1800, kCtrlAltShift = 0x1A00;
constexpr std::uint32_t kLeft = 123, kH = 4, kK = 40;

// ---- tiling overrides ----

struct OverrideCase {
  const char* name;
  std::vector<HotkeyBindingRecord> before;
  std::string cmd;
  std::uint32_t key, mods;
  bool enabled;
  std::vector<HotkeyBindingRecord> after;
};

TEST(TilingOverrides, SettingACommandReplacesItsEntriesAndNeverStoresAnEnabledDefault) {
  const auto other = binding("win:maximize", kK, kCtrlAltShift, true);
  const std::vector<OverrideCase> cases = {
      {"the default shortcut stores nothing", {}, "win:left_half", kLeft, kCtrlAlt, true, {}},
      {"the default shortcut removes a custom entry",
       {other, binding("win:left_half", kH, kCtrlAlt, true)},
       "win:left_half", kLeft, kCtrlAlt, true, {other}},
      {"a custom shortcut stores one entry after the others",
       {binding("win:left_half", kH, kCtrlAlt, true), other},
       "win:left_half", kK, kCtrlAltShift, true, {other, binding("win:left_half", kK, kCtrlAltShift, true)}},
      {"a disabled default is stored", {}, "win:left_half", kLeft, kCtrlAlt, false,
       {binding("win:left_half", kLeft, kCtrlAlt, false)}},
      {"repeated entries of one command become one",
       {binding("win:center", 8, kCtrlAlt, false), other, binding("win:center", 9, kCtrlAlt, true)},
       "win:center", kH, kCtrlAlt, true, {other, binding("win:center", kH, kCtrlAlt, true)}},
      {"an unknown command is stored as given", {}, "win:custom", kLeft, kCtrlAlt, true,
       {binding("win:custom", kLeft, kCtrlAlt, true)}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(withTilingOverride(c.before, c.cmd, c.key, c.mods, c.enabled), c.after) << c.name;
}

TEST(TilingOverrides, TurningACommandOffAndOnAgainRestoresTheList) {
  const std::vector<HotkeyBindingRecord> start = {binding("win:maximize", kK, kCtrlAltShift, true)};
  const auto off = withTilingCommandEnabled(start, "win:left_half", false);
  ASSERT_TRUE(off);
  EXPECT_EQ(*off, (std::vector<HotkeyBindingRecord>{start[0], binding("win:left_half", kLeft, kCtrlAlt, false)}));
  const auto on = withTilingCommandEnabled(*off, "win:left_half", true);
  ASSERT_TRUE(on);
  EXPECT_EQ(*on, start);
}

TEST(TilingOverrides, DisablingKeepsACustomShortcutAndUnknownCommandsChangeNothing) {
  const std::vector<HotkeyBindingRecord> custom = {binding("win:left_half", kH, kCtrlAltShift, true)};
  EXPECT_EQ(withTilingCommandEnabled(custom, "win:left_half", false),
            (std::vector<HotkeyBindingRecord>{binding("win:left_half", kH, kCtrlAltShift, false)}));
  // On again with a custom key: the entry stays, enabled.
  EXPECT_EQ(withTilingCommandEnabled(*withTilingCommandEnabled(custom, "win:left_half", false), "win:left_half", true),
            custom);
  EXPECT_FALSE(withTilingCommandEnabled(custom, "win:nothing", false));
}

TEST(TilingOverrides, RowShowsTheLastEntryAndAnEntryWithoutModifiersKeepsTheDefault) {
  const TilingShortcutSpec& left = *defaultTilingShortcut("win:left_half");
  struct Case {
    const char* name;
    std::vector<HotkeyBindingRecord> overrides;
    TilingRowState row;
  } cases[] = {
      {"no entry", {binding("win:maximize", kK, kCtrlAlt, false)}, {true, kLeft, kCtrlAlt}},
      {"custom", {binding("win:left_half", kH, kCtrlAltShift, true)}, {true, kH, kCtrlAltShift}},
      {"no modifiers", {binding("win:left_half", kH, 0, false)}, {false, kLeft, kCtrlAlt}},
      {"last wins",
       {binding("win:left_half", kH, kCtrlAltShift, false), binding("win:left_half", kK, kCtrlAlt, true)},
       {true, kK, kCtrlAlt}},
  };
  for (const auto& c : cases) EXPECT_EQ(tilingRowState(c.overrides, left), c.row) << c.name;
  // Turning a modifier-less entry's command on again drops it: it only held the flag.
  EXPECT_EQ(withTilingCommandEnabled({binding("win:left_half", kH, 0, false)}, "win:left_half", true),
            std::vector<HotkeyBindingRecord>{});
}

TEST(TilingOverrides, TitlesFollowTheDefaultTableAndTheLanguage) {
  for (const auto& spec : defaultTilingShortcuts()) {
    EXPECT_NE(tilingCommandTitle(spec.cmdId, true), spec.cmdId) << spec.cmdId;
    EXPECT_NE(tilingCommandTitle(spec.cmdId, false), spec.cmdId) << spec.cmdId;
  }
  EXPECT_EQ(tilingCommandTitle("win:left_third", true), "First Third");
  EXPECT_EQ(tilingCommandTitle("win:prev_display", false), "移至上一显示器");
  EXPECT_EQ(tilingCommandTitle("win:other", true), "win:other");
  EXPECT_EQ(tilingDisclosureTitle(false, true), "▸ Customize 18 Shortcuts");
  EXPECT_EQ(tilingDisclosureTitle(true, false), "▾ 自定义 18 组快捷键");
}

// ---- gap, feel, style ----

TEST(WindowsMouseValues, GapFeelAndStyleMapBothWays) {
  EXPECT_EQ(shownTilingGap(40), 32u);
  EXPECT_EQ(shownTilingGap(30), 30u);
  EXPECT_EQ(tilingGapFromSlider(-3), 0u);
  EXPECT_EQ(tilingGapFromSlider(24), 24u);
  EXPECT_EQ(tilingGapFromSlider(99), 32u);

  const std::pair<const char*, int> presets[] = {{"crisp", 0}, {"balanced", 1}, {"silky", 2}, {"", 1}, {"Silky", 1}};
  for (const auto& [preset, segment] : presets) EXPECT_EQ(smoothPresetSegment(preset), segment) << preset;
  EXPECT_EQ(smoothPresetForSegment(0), "crisp");
  EXPECT_EQ(smoothPresetForSegment(2), "silky");
  EXPECT_EQ(smoothPresetForSegment(1), "balanced");
  EXPECT_EQ(smoothPresetForSegment(-1), "balanced");

  EXPECT_EQ(switcherStyleKey("list"), "list");
  EXPECT_EQ(switcherStyleKey("cards"), "cards");
  EXPECT_EQ(switcherStyleKey("LIST"), "cards");
  EXPECT_EQ(switcherStyleKey(""), "cards");
}

TEST(WindowsMouseValues, ExcludedAppsAreAddedOnceInAnyLetterCase) {
  std::vector<std::string> list = {"org.gnome.Terminal"};
  EXPECT_FALSE(addExcludedApp(list, "ORG.GNOME.terminal"));
  EXPECT_FALSE(addExcludedApp(list, ""));
  EXPECT_TRUE(addExcludedApp(list, "firefox"));
  EXPECT_FALSE(addExcludedApp(list, "Firefox"));
  EXPECT_EQ(list, (std::vector<std::string>{"org.gnome.Terminal", "firefox"}));
}

TEST(WindowsMouseValues, LayoutNamesAreTrimmedAndBlankMeansNone) {
  EXPECT_EQ(layoutCaptureName("  Coding \n"), "Coding");
  EXPECT_EQ(layoutCaptureName("写作 模式"), "写作 模式");
  EXPECT_EQ(layoutCaptureName(" \t\n "), std::nullopt);
  EXPECT_EQ(layoutCaptureName(""), std::nullopt);
}

// ---- banners ----

TEST(WindowsMouseBanners, InputAccessBannerStates) {
  platform::CapabilityReport full{true, true, true, false};
  platform::CapabilityReport noXi{true, true, false, false};
  platform::CapabilityReport noX{false, false, false, false};
  struct Case {
    platform::CapabilityReport caps;
    bool switcher, claimed, superTab, english;
    BannerState want;
  } cases[] = {
      {noXi, true, true, true, true,
       {"hand.raised", BannerTone::accent, "Missing XInput2: window switching, tiling and mouse scroll are off"}},
      {noX, false, false, false, false,
       {"hand.raised", BannerTone::accent, "缺少 X11 会话：窗口切换、分屏与鼠标滚轮增强不可用"}},
      {full, false, false, false, true,
       {"checkmark.circle.fill", BannerTone::green, "Input access available (XTest, XInput2)"}},
      {full, true, false, false, true,
       {"exclamationmark.triangle.fill", BannerTone::orange,
        "Input access available, switcher keys not claimed — click Refresh to retry"}},
      {full, true, true, true, true,
       {"checkmark.circle.fill", BannerTone::green,
        "Input access available · Window Switcher (Super+Tab / Super+`) and tiling ready"}},
      {full, true, true, false, false,
       {"checkmark.circle.fill", BannerTone::green, "输入功能可用 · 窗口切换 (Alt+Tab / Alt+`) 与分屏已就绪"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(inputAccessBanner(c.caps, c.switcher, c.claimed, c.superTab, c.english), c.want) << c.want.text;
}

TEST(WindowsMouseBanners, TilingWarningPrefersTilingToolsThenHeldKeysThenSwitcherTools) {
  std::vector<ConflictCategory> running;
  const ConflictWarning warning = [&](ConflictCategory c) -> std::optional<std::string> {
    for (auto r : running)
      if (r == c) return std::string(conflictCategoryName(c));
    return std::nullopt;
  };
  UserPreferences p = testing::defaultTestPreferences();
  p.windowTilingHotkeysEnabled = false;
  p.windowTilingDragSnapEnabled = false;
  p.windowSwitcherEnabled = true;
  const std::vector<std::string> held = {"win:maximize", "win:left_half"};

  running = {ConflictCategory::windowTiling, ConflictCategory::windowSwitcher};
  EXPECT_EQ(tilingConflictWarning(p, warning, held, true), "windowSwitcher") << "tiling off";
  p.windowTilingDragSnapEnabled = true;
  EXPECT_EQ(tilingConflictWarning(p, warning, held, true), "windowTiling") << "snapping counts as tiling";
  running = {ConflictCategory::windowSwitcher};
  EXPECT_EQ(tilingConflictWarning(p, warning, held, true), "windowSwitcher") << "held keys need the hot keys on";
  p.windowTilingHotkeysEnabled = true;
  EXPECT_EQ(tilingConflictWarning(p, warning, held, true),
            "Another program holds these tiling shortcuts: Left Half, Maximize");
  EXPECT_EQ(tilingConflictWarning(p, warning, held, false), "以下分屏快捷键已被其他程序占用：左半屏、最大化");
  // A tiling key on the keys of one of our own registered keys (Ctrl+Alt+Left
  // here) is not said to be another program's.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> ownKeys{{123, 0x1800}};
  EXPECT_EQ(tilingConflictWarning(p, warning, held, true, ownKeys),
            "Another program holds these tiling shortcuts: Maximize. Another Tessarin shortcut uses the same keys "
            "as: Left Half");
  EXPECT_EQ(tilingConflictWarning(p, warning, {"win:left_half"}, false, ownKeys),
            "以下分屏快捷键与 Tessarin 的其他快捷键相同：左半屏");
  p.windowSwitcherEnabled = false;
  EXPECT_EQ(tilingConflictWarning(p, warning, {}, true), std::nullopt);
}

TEST(WindowsMouseBanners, MouseWarningOnlyWhileAScrollFeatureIsOn) {
  const ConflictWarning warning = [](ConflictCategory c) -> std::optional<std::string> {
    if (c == ConflictCategory::mouseScroll) return std::string("scroll tool");
    return std::nullopt;
  };
  UserPreferences p = testing::defaultTestPreferences();
  p.mouseReverseScrollEnabled = p.mouseReverseHorizontalEnabled = p.mouseSmoothScrollEnabled = false;
  EXPECT_EQ(mouseConflictWarning(p, warning), std::nullopt);
  p.mouseReverseHorizontalEnabled = true;
  EXPECT_EQ(mouseConflictWarning(p, warning), "scroll tool");
}

}  // namespace
}  // namespace tessarin
