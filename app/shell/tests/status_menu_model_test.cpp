// The status menu as a function of what the program knows: the toggle and
// clipboard items, the switcher, mouse and index submenus with their states,
// the maintenance items and the compact counts.
#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include "tessarin/views/floating_toast.h"
#include "test_support.h"
#include "tessarin/testing/fake_engine.h"
#include "tessarin/base/l10n.h"
#include "tessarin/shell/status_menu_model.h"
#include "tessarin/views/style.h"

namespace tessarin {
namespace {

using platform::MenuItem;

const QLocale kUs(QLocale::English, QLocale::UnitedStates);

// ---- compact counts ---------------------------------------------------------------

struct CountCase {
  std::uint32_t n;
  bool english;
  const char* text;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.n << (c.english ? " en" : " zh"); }


class CompactCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(CompactCount, RoundsBeforeChoosingNoUnitAfter) {
  EXPECT_EQ(formatCount(GetParam().n, GetParam().english, kUs), GetParam().text) << GetParam().n;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompactCount,
    ::testing::Values(CountCase{0, true, "0"}, CountCase{999, true, "999"}, CountCase{1000, true, "1k"},
                      CountCase{1049, true, "1k"}, CountCase{1050, true, "1.1k"}, CountCase{12000, true, "12k"},
                      CountCase{12345, true, "12.3k"}, CountCase{999949, true, "999.9k"},
                      CountCase{999950, true, "1000k"}, CountCase{999960, true, "1000k"},
                      CountCase{1000000, true, "1M"}, CountCase{2500000, true, "2.5M"},
                      CountCase{4294967295u, true, "4295M"}, CountCase{9999, false, "9,999"},
                      CountCase{10000, false, "1万"}, CountCase{12345, false, "1.2万"},
                      CountCase{30000, false, "3万"}, CountCase{4294967295u, false, "429496.7万"}));

TEST(CompactCount, FullCountsFollowTheLocalesGrouping) {
  EXPECT_EQ(formatFullCount(12345, kUs), "12,345");
  EXPECT_EQ(formatFullCount(12345, QLocale(QLocale::German, QLocale::Germany)), "12.345");
  EXPECT_EQ(formatFullCount(12345, QLocale::c()), "12345");
}

// ---- the menu ----------------------------------------------------------------------

class StatusMenu : public ::testing::Test {
 protected:
  StatusMenu() : l10n_([] { return std::vector<std::string>{"en"}; }), prefs_(testing::defaultTestPreferences()) {
    l10n_.apply("en");
    prefs_.hotkeyKeyCode = 49;
    prefs_.hotkeyModifiers = 2048;
    state_.prefs = &prefs_;
    state_.mainHotkey = std::pair{49u, 2048u};
    state_.capabilities = {true, true, true, true};
    state_.locale = kUs;
  }
  StatusMenuView build() {
    return buildStatusMenu(state_, l10n_, [this](StatusMenuAction a) { chosen_.push_back(a); });
  }
  const MenuItem& item(const StatusMenuView& v, const std::string& id) {
    const MenuItem* i = v.menu.find(id);
    if (!i) throw std::runtime_error("no item " + id);
    return *i;
  }
  void chinese() { l10n_.apply("zh-Hans"); }

  L10n l10n_;
  UserPreferences prefs_;
  StatusMenuState state_;
  std::vector<StatusMenuAction> chosen_;
};

TEST_F(StatusMenu, ItemsInOrderWithLinuxShortcuts) {
  const auto v = build();
  std::vector<std::string> ids;
  for (const auto& i : v.menu.items) ids.push_back(i.kind == MenuItem::Kind::Separator ? "-" : i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"menu.summon", "menu.clipboard", "-", "", "menu.window_switcher",
                                           "menu.mouse_scroll", "menu.file_index", "-", "menu.preferences",
                                           "menu.maintenance", "menu.check_updates", "-", "menu.quit"}));
  EXPECT_EQ(v.menu.items[3].title, "Status & Controls");
  EXPECT_EQ(item(v, "menu.preferences").shortcut, "Ctrl+,");
  EXPECT_EQ(item(v, "menu.quit").shortcut, "Ctrl+Q");
  EXPECT_EQ(item(v, "menu.reset_layout").shortcut, "Ctrl+Alt+0");
  std::vector<std::string> maintenance;
  for (const auto& i : item(v, "menu.maintenance").children) maintenance.push_back(i.title);
  EXPECT_EQ(maintenance,
            (std::vector<std::string>{"Rescan Apps", "Rebuild Local File Index",
                                      "Reset Panel Position & Size", "Open Data & Index Folder",
                                      "Export Diagnostic Bundle…", "Run Setup Guide…"}));
  for (const char* id : {"menu.window_switcher", "menu.mouse_scroll", "menu.file_index", "menu.maintenance"}) {
    EXPECT_TRUE(item(v, id).enabled) << id;
    EXPECT_FALSE(item(v, id).symbol.empty()) << id;
  }
}

TEST_F(StatusMenu, ToggleTitleShortcutBadgeAndToolTip) {
  auto v = build();
  EXPECT_EQ(item(v, "menu.summon").title, "Show Tessarin");
  EXPECT_EQ(item(v, "menu.summon").shortcut, "Alt+Space");
  EXPECT_EQ(item(v, "menu.summon").badge, "");
  EXPECT_EQ(v.toolTip, "Tessarin (Alt+Space)");
  state_.panelVisible = true;
  EXPECT_EQ(item(build(), "menu.summon").title, "Hide Tessarin");
  state_.mainHotkey = std::pair{96u, 0u};  // F5: no menu shortcut can show it
  v = build();
  EXPECT_EQ(item(v, "menu.summon").shortcut, "");
  EXPECT_EQ(item(v, "menu.summon").badge, "F5");
  EXPECT_EQ(v.toolTip, "Tessarin (F5)");
  chinese();
  EXPECT_EQ(item(build(), "menu.summon").title, "隐藏 Tessarin");
}

// The item and the tooltip name the key that was registered, whatever the
// settings ask for: a key another program holds does nothing.
TEST_F(StatusMenu, TheSummonKeyIsNamedOnlyAsRegistered) {
  struct Case {
    const char* name;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> registered;
    const char* shortcut;
    const char* badge;
    const char* toolTip;
  } cases[] = {
      {"configured key held elsewhere, no other", std::nullopt, "", "", "Tessarin"},
      {"the fallback in force", std::pair{49u, 0x800u}, "Alt+Space", "", "Tessarin (Alt+Space)"},
      {"a key no menu shortcut shows", std::pair{96u, 0u}, "", "F5", "Tessarin (F5)"},
  };
  prefs_.hotkeyKeyCode = 3;  // the settings ask for Ctrl+F
  prefs_.hotkeyModifiers = 0x1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_.mainHotkey = c.registered;
    const auto v = build();
    EXPECT_EQ(item(v, "menu.summon").title, "Show Tessarin");
    EXPECT_EQ(item(v, "menu.summon").shortcut, c.shortcut);
    EXPECT_EQ(item(v, "menu.summon").badge, c.badge);
    EXPECT_EQ(v.toolTip, c.toolTip);
  }
}

TEST_F(StatusMenu, ClipboardOffShowsABadgeInsteadOfTheShortcut) {
  prefs_.clipboardEnabled = false;
  auto v = build();
  EXPECT_EQ(item(v, "menu.clipboard").badge, "Off");
  EXPECT_EQ(item(v, "menu.clipboard").shortcut, "");
  chinese();
  EXPECT_EQ(item(build(), "menu.clipboard").badge, "已关闭");
  prefs_.clipboardEnabled = true;
  EXPECT_EQ(item(build(), "menu.clipboard").badge, "");
}

// The clipboard item shows the key registered for it, or none.
TEST_F(StatusMenu, ClipboardShowsTheRegisteredKey) {
  struct Case {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> registered;
    const char* shortcut;
    const char* badge;
  } cases[] = {
      {std::nullopt, "", ""},
      {std::pair{9u, 0x300u}, "Shift+Super+V", ""},  // V with Shift and Command
      {std::pair{9u, 0x1100u}, "Ctrl+Super+V", ""},
      {std::pair{96u, 0x800u}, "", "Alt+F5"},  // no menu shortcut can show it
  };
  for (const auto& c : cases) {
    state_.clipboardHotkey = c.registered;
    const auto v = build();
    EXPECT_EQ(item(v, "menu.clipboard").shortcut, c.shortcut);
    EXPECT_EQ(item(v, "menu.clipboard").badge, c.badge);
  }
}

TEST_F(StatusMenu, WithoutSettingsTheFixedItemsStay) {
  state_.prefs = nullptr;
  const auto v = build();
  EXPECT_EQ(item(v, "menu.summon").title, "Show Tessarin");
  EXPECT_EQ(item(v, "menu.clipboard").shortcut, "");
  EXPECT_TRUE(item(v, "menu.window_switcher").children.empty());
  EXPECT_EQ(v.toolTip, "Tessarin");
}

struct SwitcherCase {
  const char* name;
  bool enabled, trusted, tap;
  const char* badge;
  const char* status;
  const char* symbol;
  bool missingLine, retry, optionsEnabled;
};
void PrintTo(const SwitcherCase& c, std::ostream* os) { *os << c.name; }


class SwitcherStates : public StatusMenu, public ::testing::WithParamInterface<SwitcherCase> {};

TEST_P(SwitcherStates, BadgeStatusFixesAndOptions) {
  const auto& c = GetParam();
  prefs_.windowSwitcherEnabled = c.enabled;
  prefs_.windowSwitcherUseCmdTab = false;
  state_.capabilities.xinput2 = c.trusted;
  state_.switcherTapInstalled = c.tap;
  const auto v = build();
  EXPECT_EQ(item(v, "menu.window_switcher").badge, c.badge);
  EXPECT_EQ(item(v, "switcher.status").title, c.status);
  EXPECT_EQ(item(v, "switcher.status").symbol, c.symbol);
  EXPECT_FALSE(item(v, "switcher.status").enabled);
  EXPECT_EQ(v.menu.find("switcher.missing_input") != nullptr, c.missingLine);
  EXPECT_EQ(v.menu.find("switcher.retry") != nullptr, c.retry);
  EXPECT_TRUE(item(v, "switcher.enable").enabled);
  EXPECT_EQ(item(v, "switcher.enable").checked, c.enabled);
  EXPECT_EQ(item(v, "switcher.super_tab").enabled, c.optionsEnabled);
  EXPECT_EQ(item(v, "switcher.current_workspace").enabled, c.optionsEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SwitcherStates,
    ::testing::Values(
        SwitcherCase{"OffUntrusted", false, false, false, "Off", "Disabled", "minus.circle.fill", true, false, false},
        SwitcherCase{"OnUntrusted", true, false, false, "Permission", "Needs X11 input extensions",
                     "exclamationmark.triangle.fill", true, false, false},
        SwitcherCase{"Ready", true, true, true, "Ready", "Ready · Alt+Tab / Alt+`", "checkmark.circle.fill", false,
                     false, true},
        SwitcherCase{"TapMissing", true, true, false, "Retry", "Not active · Alt+Tab / Alt+`",
                     "exclamationmark.circle.fill", false, true, true},
        SwitcherCase{"OffTrusted", false, true, true, "Off", "Disabled", "minus.circle.fill", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusMenu, SwitcherTriggerAndMissingPartsInBothLanguages) {
  prefs_.windowSwitcherEnabled = true;
  prefs_.windowSwitcherUseCmdTab = true;
  state_.switcherTapInstalled = true;
  EXPECT_EQ(item(build(), "switcher.status").title, "Ready · Super+Tab / Super+`");
  state_.capabilities = {true, false, false, false};
  auto v = build();
  EXPECT_EQ(item(v, "switcher.missing_input").title, "Missing: XTest, XInput2");
  EXPECT_FALSE(item(v, "switcher.missing_input").enabled);
  EXPECT_FALSE(item(v, "switcher.missing_input").onTrigger);
  state_.capabilities = {false, false, false, false};
  chinese();
  v = build();
  EXPECT_EQ(item(v, "switcher.missing_input").title, "缺少：X11 会话");
  EXPECT_EQ(item(v, "menu.window_switcher").badge, "需权限");
  EXPECT_EQ(item(v, "switcher.current_workspace").title, "仅显示当前工作区窗口");
}

struct MouseCase {
  const char* name;
  bool vertical, horizontal, smooth, trusted;
  std::vector<std::string> conflicts;
  const char* badge;
  const char* status;
  bool missingLine, conflictLine;
  MouseScrollStatus found{};        // what the controller found it cannot do here
  std::vector<std::string> notes{};  // the lines that say so
};
void PrintTo(const MouseCase& c, std::ostream* os) { *os << c.name; }


class MouseStates : public StatusMenu, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(MouseStates, BadgeStatusAndLines) {
  const auto& c = GetParam();
  prefs_.mouseReverseScrollEnabled = c.vertical;
  prefs_.mouseReverseHorizontalEnabled = c.horizontal;
  prefs_.mouseSmoothScrollEnabled = c.smooth;
  state_.capabilities.xtest = c.trusted;
  state_.mouseConflicts = c.conflicts;
  state_.mouseStatus = c.found;
  const auto v = build();
  std::vector<std::string> notes;
  for (int i = 0; const MenuItem* note = v.menu.find("mouse.note." + std::to_string(i)); ++i) notes.push_back(note->title);
  EXPECT_EQ(notes, c.notes);
  EXPECT_EQ(item(v, "menu.mouse_scroll").badge, c.badge);
  EXPECT_EQ(item(v, "mouse.status").title, c.status);
  EXPECT_EQ(v.menu.find("mouse.missing_input") != nullptr, c.missingLine);
  EXPECT_EQ(v.menu.find("mouse.conflict") != nullptr, c.conflictLine);
  EXPECT_EQ(item(v, "mouse.reverse_vertical").checked, c.vertical);
  EXPECT_EQ(item(v, "mouse.smooth").checked, c.smooth);
  for (const char* id : {"mouse.reverse_vertical", "mouse.reverse_horizontal", "mouse.smooth"})
    EXPECT_TRUE(item(v, id).enabled) << id;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MouseStates,
    ::testing::Values(
        MouseCase{"OffWithACompetingTool", false, false, false, true, {"Scroller"}, "Off",
                  "Off · Touchpad unaffected", false, false},
        MouseCase{"VerticalAndSmooth", true, false, true, true, {}, "On", "Active · Vertical + Smooth", false, false},
        MouseCase{"Conflict", false, true, false, true, {"Scroller", "Wheeler"}, "Conflict",
                  "Scroller, Wheeler is also running", false, true},
        MouseCase{"UntrustedComesFirst", true, false, false, false, {"Scroller"}, "Permission",
                  "Needs X11 input extensions", true, true},
        // What cannot work here is never shown as active.
        MouseCase{"SmoothOnX11", true, false, true, true, {}, "On", "Active · Vertical", false, false,
                  MouseScrollStatus{true, false, false},
                  {"Smooth scrolling is not available on X11; the setting is kept"}},
        MouseCase{"SmoothAloneOnX11", false, false, true, true, {}, "Unavailable", "Not available on this machine",
                  false, false, MouseScrollStatus{true, false, false},
                  {"Smooth scrolling is not available on X11; the setting is kept"}},
        MouseCase{"HorizontalAloneUnderLibinput", false, true, false, true, {}, "Unavailable",
                  "Not available on this machine", false, false, MouseScrollStatus{false, true, false},
                  {"These mice reverse both directions together, not horizontal alone"}},
        MouseCase{"NoReversalProperty", true, false, true, true, {}, "Unavailable", "Not available on this machine",
                  false, false, MouseScrollStatus{true, false, true},
                  {"No mouse here offers reversed scrolling",
                   "Smooth scrolling is not available on X11; the setting is kept"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusMenu, MouseTextsInChinese) {
  chinese();
  prefs_.mouseReverseScrollEnabled = true;
  prefs_.mouseSmoothScrollEnabled = true;
  EXPECT_EQ(item(build(), "mouse.status").title, "已开启 · 垂直反转 + 平滑");
  state_.mouseConflicts = {"Scroller", "Wheeler"};
  const auto v = build();
  EXPECT_EQ(item(v, "mouse.status").title, "检测到 Scroller、Wheeler 正在运行");
  EXPECT_EQ(item(v, "mouse.conflict").title, "建议退出 Scroller、Wheeler 以避免双重滚动");
}

struct IndexCase {
  const char* name;
  IndexMenuPhase phase;
  std::uint32_t count;
  bool scanning, access;
  const char* badge;
  const char* status;
  QColor color;
};
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }


class IndexStates : public StatusMenu, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(IndexStates, BadgeStatusGrantAndRebuild) {
  const auto& c = GetParam();
  state_.index = IndexState{c.count, c.scanning, c.phase, c.access};
  const auto v = build();
  EXPECT_EQ(item(v, "menu.file_index").badge, c.badge);
  EXPECT_EQ(item(v, "index.status").title, c.status);
  EXPECT_EQ(item(v, "index.status").symbolColor, c.color);
  EXPECT_EQ(v.menu.find("index.grant_access") != nullptr, !c.access);
  EXPECT_EQ(item(v, "index.rebuild").enabled, !c.scanning);
  EXPECT_EQ(item(v, "menu.reindex_files").enabled, !c.scanning);
}

const SystemColors kLight = SystemColors::forAppearance(false);

INSTANTIATE_TEST_SUITE_P(
    Table, IndexStates,
    ::testing::Values(
        IndexCase{"ReadyCounts", IndexMenuPhase::ready, 12345, false, true, "12.3k", "12,345 items indexed",
                  kLight.green},
        IndexCase{"ReadyEmpty", IndexMenuPhase::ready, 0, false, true, "0", "0 items indexed", kLight.green},
        IndexCase{"ReadyOne", IndexMenuPhase::ready, 1, false, true, "1", "1 item indexed", kLight.green},
        IndexCase{"DegradedEmpty", IndexMenuPhase::degraded, 0, false, false, "Limited", "Folders unreadable",
                  kLight.orange},
        IndexCase{"DegradedWithItems", IndexMenuPhase::degraded, 1500, false, false, "Limited · 1.5k",
                  "1,500 items · some folders unreadable", kLight.orange},
        IndexCase{"Scanning", IndexMenuPhase::scanning, 0, true, true, "Indexing", "Scanning local files…",
                  kLight.accent},
        IndexCase{"PreparingWithoutAccess", IndexMenuPhase::preparing, 0, false, false, "Starting",
                  "Preparing file index…", kLight.secondaryLabel},
        IndexCase{"Rebuilding", IndexMenuPhase::rebuilding, 10, true, true, "Rebuilding", "Rebuilding file index…",
                  kLight.accent}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusMenu, IndexTextsInChinese) {
  chinese();
  state_.index = IndexState{12345, false, IndexMenuPhase::ready, true};
  auto v = build();
  EXPECT_EQ(item(v, "menu.file_index").badge, "1.2万");
  EXPECT_EQ(item(v, "index.status").title, "已索引 12,345 个项目");
  state_.index = IndexState{0, false, IndexMenuPhase::degraded, false};
  EXPECT_EQ(item(build(), "menu.file_index").badge, "需权限");
  state_.index = IndexState{12345, false, IndexMenuPhase::ready, true, 1234};
  EXPECT_EQ(item(build(), "index.status").title, "已索引 12,345 个项目；1,234 个文件夹未监视变化（系统上限）");
}

// The index's texts say what became of the folders it left out: unreadable
// only when each of them cannot be read; missing ones, files in their place
// and refused ones are skipped.
TEST_F(StatusMenu, LeftOutFoldersAreCalledUnreadableOnlyWhenTheyCannotBeRead) {
  using K = FolderProblemKind;
  struct Case {
    const char* name;
    std::vector<K> skipped;
    bool unreadable;
  } cases[] = {
      {"cannot be read", {K::notReadable, K::notReadable}, true},
      {"none named: the engine could not read", {}, true},
      {"missing", {K::missing}, false},
      {"not a folder", {K::notFolder}, false},
      {"refused", {K::refused}, false},
      {"one missing beside one unreadable", {K::notReadable, K::missing}, false},
  };
  struct Texts {
    const char* language;
    std::uint32_t count;
    const char* badge;
    const char* unreadable;
    const char* skipped;
    const char* badgeWhenSkipped;
  } texts[] = {
      {"en", 1500, "Limited · 1.5k", "1,500 items · some folders unreadable", "1,500 items · some folders skipped",
       "Limited · 1.5k"},
      {"en", 0, "Limited", "Folders unreadable", "Folders skipped", "Limited"},
      {"en", 1, "Limited · 1", "1 item · some folders unreadable", "1 item · some folders skipped", "Limited · 1"},
      {"zh-Hans", 1500, "受限 · 1,500", "已索引 1,500 个项目 · 部分文件夹无法读取",
       "已索引 1,500 个项目 · 部分文件夹已跳过", "受限 · 1,500"},
      {"zh-Hans", 0, "需权限", "文件夹无法读取", "文件夹已跳过", "受限"},
  };
  for (const auto& c : cases)
    for (const auto& t : texts) {
      SCOPED_TRACE(std::string(c.name) + ", " + t.language + ", " + std::to_string(t.count) + " items");
      l10n_.apply(t.language);
      state_.index = IndexState{t.count, false, IndexMenuPhase::degraded, false};
      state_.skippedFolders = c.skipped;
      const auto v = build();
      EXPECT_EQ(item(v, "menu.file_index").badge, c.unreadable ? t.badge : t.badgeWhenSkipped);
      EXPECT_EQ(item(v, "index.status").title, c.unreadable ? t.unreadable : t.skipped);
      EXPECT_EQ(item(v, "index.status").symbolColor, kLight.orange);
    }
}

// Unreadable folders and the watch limit at once: both are said.
TEST_F(StatusMenu, FoldersPastTheWatchLimitBesideUnreadableOnes) {
  state_.index = IndexState{1500, false, IndexMenuPhase::degraded, false, 20};
  const auto v = build();
  EXPECT_EQ(item(v, "index.status").title, "1,500 items · some folders unreadable");
  EXPECT_EQ(item(v, "index.unwatched").title, "20 folders are not watched for changes (system limit)");
  EXPECT_EQ(item(v, "index.unwatched").symbolColor, kLight.orange);
  state_.index.unwatchedFolders = 1;
  EXPECT_EQ(item(build(), "index.unwatched").title, "1 folder is not watched for changes (system limit)");
  state_.index.unwatchedFolders = 0;
  EXPECT_EQ(build().menu.find("index.unwatched"), nullptr);
}

TEST_F(StatusMenu, DiagnosticsShowWhenOnOrRevealed) {
  EXPECT_EQ(build().menu.find("menu.diagnostics"), nullptr);
  state_.diagnosticsRevealed = true;
  auto v = build();
  ASSERT_NE(v.menu.find("menu.diagnostics"), nullptr);
  EXPECT_FALSE(item(v, "menu.diagnostics").checked);
  EXPECT_EQ(item(v, "menu.diagnostics").shortcut, "Ctrl+Alt+D");
  state_.diagnosticsRevealed = false;
  state_.diagnosticsEnabled = true;
  v = build();
  EXPECT_TRUE(item(v, "menu.diagnostics").checked);
}

void collect(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out) {
  for (const auto& i : items) {
    out.push_back(&i);
    collect(i.children, out);
  }
}

TEST_F(StatusMenu, EveryItemWithAnActionReportsIt) {
  // A state that shows every actionable item at once.
  prefs_.windowSwitcherEnabled = true;
  state_.switcherTapInstalled = false;
  state_.index.foldersReadable = false;
  state_.diagnosticsEnabled = true;
  const auto v = build();
  std::vector<const MenuItem*> all;
  collect(v.menu.items, all);
  for (const MenuItem* i : all)
    if (i->onTrigger) i->onTrigger();
  std::set<StatusMenuAction> distinct(chosen_.begin(), chosen_.end());
  // All but the accessibility settings, which this desktop has no pane for:
  // its item is a line naming what is missing.
  EXPECT_EQ(distinct.size(), std::size_t(kStatusMenuActionCount - 1));
  EXPECT_EQ(distinct.count(StatusMenuAction::openAccessibilitySettings), 0u);
  for (const MenuItem* i : all)
    if (i->kind == MenuItem::Kind::Action && !i->onTrigger) {
      EXPECT_FALSE(i->enabled) << i->id;
    }
}

TEST(MenuToggles, SixSettingsWithWhatAppliesThem) {
  using A = SettingsSection;
  struct Case {
    StatusMenuAction action;
    bool UserPreferences::*field;
    SettingsSections section;
    bool needsInput;
  };
  const Case cases[] = {
      {StatusMenuAction::toggleSwitcherEnabled, &UserPreferences::windowSwitcherEnabled, A::windowSwitcher, true},
      {StatusMenuAction::toggleSwitcherCmdTab, &UserPreferences::windowSwitcherUseCmdTab, A::windowSwitcher, false},
      {StatusMenuAction::toggleSwitcherCurrentSpaceOnly, &UserPreferences::windowSwitcherCurrentSpaceOnly,
       A::switcherOptions, false},
      {StatusMenuAction::toggleMouseReverseVertical, &UserPreferences::mouseReverseScrollEnabled, A::tilingAndMouse, true},
      {StatusMenuAction::toggleMouseReverseHorizontal, &UserPreferences::mouseReverseHorizontalEnabled, A::tilingAndMouse,
       true},
      {StatusMenuAction::toggleMouseSmoothScroll, &UserPreferences::mouseSmoothScrollEnabled, A::tilingAndMouse, true},
  };
  int toggles = 0;
  for (int i = 0; i < kStatusMenuActionCount; ++i)
    if (settingToggle(StatusMenuAction(i))) ++toggles;
  EXPECT_EQ(toggles, 6);
  for (const auto& c : cases) {
    const auto t = settingToggle(c.action);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->field, c.field);
    EXPECT_EQ(t->section, c.section);
    EXPECT_EQ(t->needsInput, c.needsInput);
  }
}

TEST(IndexAccess, ReadyAndLimitedFollowTheAnswer) {
  using P = IndexMenuPhase;
  struct Case {
    P phase;
    bool had, granted;
    P after;
  };
  for (auto c : {Case{P::degraded, false, true, P::ready}, Case{P::ready, true, false, P::degraded},
                 Case{P::scanning, false, true, P::scanning}, Case{P::preparing, true, false, P::preparing},
                 Case{P::degraded, false, false, P::degraded}, Case{P::ready, true, true, P::ready}}) {
    const IndexState s = withFoldersReadable(IndexState{10, false, c.phase, c.had}, c.granted);
    EXPECT_EQ(s.phase, c.after);
    EXPECT_EQ(s.foldersReadable, c.granted);
  }
}

// What start set aside: its lines in both languages, and at the top of the
// maintenance submenu as lines that tell and do nothing.
TEST(StatusMenuModel, StartupRecoveryLines) {
  StartupRecovery r = testing::Zero<StartupRecovery>::make();
  EXPECT_TRUE(startupRecoveryNotes(r, true).empty());
  r.settingsSetAside = true;  // a FIFO in its place: nothing to keep
  EXPECT_EQ(startupRecoveryNotes(r, true),
            std::vector<std::string>{"Settings file damaged: started on default settings."});
  r.settingsSetAside = false;
  r.databaseSetAside = true;
  r.databaseCopyPath = "/d/state.db.corrupt.1";
  r.unreadablePlaces = 3;
  EXPECT_EQ(startupRecoveryNotes(r, true),
            std::vector<std::string>{
                "Data file damaged: a new one was started. The damaged file was kept as /d/state.db.corrupt.1; "
                "recovered nothing of yours (3 unreadable places skipped)."});
  r.recovered = {RecoveredRows("user_aliases", 4), RecoveredRows("currency_rates", 26)};
  r.unreadablePlaces = 0;
  EXPECT_EQ(startupRecoveryNotes(r, false),
            std::vector<std::string>{"数据文件已损坏：已新建数据文件。损坏的文件已保存为 /d/state.db.corrupt.1；已恢复 4个别名。"});
  // What of the older version's folder did not come over, after the rest.
  r.olderDataFolder = "/d/com.kelvane.app";
  r.olderDataNotCopied = {"state.db: file is not a database", "config.toml: not copied without the database"};
  EXPECT_EQ(startupRecoveryNotes(r, true, false),
            (std::vector<std::string>{
                "Data file damaged: a new one was started. The damaged file was kept as state.db.corrupt.1; recovered 4 "
                "aliases.",
                "Data of the older version was not all copied: its folder was left as it was. Left in com.kelvane.app "
                "(state.db: file is not a database; config.toml: not copied without the database)."}));
  r.databaseSetAside = false;
  EXPECT_EQ(startupRecoveryNotes(r, false),
            std::vector<std::string>{"旧版本的数据未能全部复制：其文件夹保持原样。未复制的内容在 /d/com.kelvane.app 中（"
                                     "state.db: file is not a database; config.toml: not copied without the "
                                     "database）。"});
}

// A settings file that was not read stays until the first save, which
// moves it aside: the note says so, and once moved, where it went (the
// menu by name, the toast and the log by path) and what stood there.
TEST(StatusMenuModel, ASettingsFileNotReadIsNamedWithWhereTheSaveMovedIt) {
  struct Case {
    const char* cause;
    const char* copy;
    bool english;
    bool fullPaths;
    std::string note;
  };
  const Case cases[] = {
      {"unreadable", "", true, true,
       "Settings file could not be read: started on default settings. It stays as it is until the settings are saved, "
       "which first moves it aside."},
      {"unreadable", "", false, true, "设置文件无法读取：已使用默认设置启动。该文件保持原样，保存设置时会先将其移至一旁。"},
      {"unreadable", "/d/config.toml.set-aside.17", true, false,
       "Settings file could not be read: started on default settings. Saving moved it to "
       "config.toml.set-aside.17."},
      {"unreadable", "/d/config.toml.set-aside.17", false, true,
       "设置文件无法读取：已使用默认设置启动。保存时已将其移至 /d/config.toml.set-aside.17。"},
      {"folder", "/d/config.toml.set-aside.17", true, true,
       "Settings file was a folder: started on default settings. Saving moved it to /d/config.toml.set-aside.17."},
      {"dangling_link", "/d/config.toml.set-aside.17", false, false,
       "设置文件原为指向不存在位置的链接：已使用默认设置启动。保存时已将其移至 config.toml.set-aside.17。"},
      {"not_regular_file", "", true, true, "Settings file is not a regular file: started on default settings."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    StartupRecovery r = testing::Zero<StartupRecovery>::make();
    r.settingsSetAside = true;
    r.settingsCause = c.cause;
    r.settingsCopyPath = c.copy;
    EXPECT_EQ(startupRecoveryNotes(r, c.english, c.fullPaths), std::vector<std::string>{c.note});
    EXPECT_TRUE(settingsMovedAsideAtSave(c.cause));
  }
  for (const char* kept : {"damaged", "too_large", ""}) EXPECT_FALSE(settingsMovedAsideAtSave(kept)) << kept;
}

// The toast shows a note whole when it fits three lines, else only its first
// sentence: where the file went, under an ordinary home, must fit.
TEST(StatusMenuModel, TheToastAfterTheSaveShowsWhereTheSettingsFileWent) {
  qtApp();
  for (const bool english : {true, false}) {
    for (const char* cause : {"unreadable", "folder", "dangling_link", "not_regular_file"}) {
      StartupRecovery r = testing::Zero<StartupRecovery>::make();
      r.settingsSetAside = true;
      r.settingsCause = cause;
      r.settingsCopyPath = "/home/annabel/.local/share/com.tessarin.app/config.toml.set-aside.1797519681";
      const std::string note = startupRecoveryNotes(r, english).front();
      EXPECT_TRUE(toastShowsWhole(note)) << note;
    }
  }
}

TEST_F(StatusMenu, WhatStartSetAsideLeadsTheMaintenanceMenu) {
  state_.startupNotes = {"Settings file damaged: started on default settings."};
  const auto v = build();
  const auto& children = item(v, "menu.maintenance").children;
  ASSERT_GE(children.size(), 2u);
  EXPECT_EQ(children[0].title, "Settings file damaged: started on default settings.");
  EXPECT_FALSE(children[0].enabled);
  EXPECT_EQ(children[1].kind, MenuItem::Kind::Separator);
}

}  // namespace
}  // namespace tessarin
