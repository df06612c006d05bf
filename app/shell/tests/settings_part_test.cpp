// Applying settings under the real shell: what a save in the preferences
// window changes, tiling keys registered only for a changed list, drag
// snapping only with the input capability, and the window made once.
#include <gtest/gtest.h>

#include <algorithm>

#include "tessarin/shell/app_url_route.h"
#include "test_support.h"

namespace tessarin::testing {
namespace {

class SettingsPartTest : public ::testing::Test {
 protected:
  SettingsPartTest() {
    h.shellGlue = true;
    h.fp.capabilities->value = {true, true, true, false};
  }
  AppDelegate& start() {
    d = h.make();
    d->startUp();
    h.fp.dispatcher->runPending();
    return *d;
  }
  RecPreferencesWindow& openWindow() {
    d->settings().openPreferences(kNoPreferencesPage);
    return *h.preferencesWindow;
  }

  Harness h;
  std::unique_ptr<AppDelegate> d;
};

TEST_F(SettingsPartTest, SavedSettingsReachEveryModuleWithTheirLimits) {
  start();
  auto& window = openWindow();
  UserPreferences saved = *d->userPrefs();
  saved.panelWidth = 1500;
  saved.panelMaxRows = 2;
  saved.windowTilingGapPx = 50;
  saved.windowTilingHotkeysEnabled = true;
  saved.clipboardEnabled = false;
  h.calls.clear();
  window.save(saved);
  // The panel gets the settings and keeps them within its limits (1180, 4;
  // see the launcher's settings tests); the saved values stay as saved.
  ASSERT_TRUE(h.launcher->prefs);
  EXPECT_EQ(h.launcher->prefs->panelWidth, 1500u);
  EXPECT_EQ(d->userPrefs()->panelWidth, 1500u);
  ASSERT_FALSE(h.tiling->plans.empty());
  EXPECT_EQ(h.tiling->plans.back().gapPx, 32u);
  EXPECT_EQ(h.tiling->plans.back().hotkeys, TilingPlan::Hotkeys::reregister);
  EXPECT_NE(std::find(h.calls.begin(), h.calls.end(), "clipboard.configure(0,0)"), h.calls.end());
}

TEST(SectionsToRearm, OnlyEnabledCompanionsThatAreNotRunning) {
  using S = SettingsSection;
  UserPreferences all = defaultTestPreferences();
  all.windowSwitcherEnabled = all.mouseReverseScrollEnabled = all.windowTilingDragSnapEnabled =
      all.snippetAutoExpandEnabled = true;
  UserPreferences dragOnly = defaultTestPreferences();
  dragOnly.windowTilingDragSnapEnabled = true;
  struct Case {
    const char* name;
    const UserPreferences& prefs;
    CompanionsInPlace running;
    SettingsSections want;
  };
  const std::vector<Case> cases{
      {"nothing runs", all, {.inputTrusted = true},
       {S::windowSwitcher, S::tilingAndMouse, S::snippets}},
      {"everything runs", all, {true, true, true, true, true}, {}},
      {"no input access", all, {}, {}},
      {"the drag tap alone is missing", all, {true, true, true, false, true}, S::tilingAndMouse},
      {"switcher tap missing", all, {true, false, true, true, true}, S::windowSwitcher},
      {"features off", defaultTestPreferences(), {.inputTrusted = true}, {}},
      {"drag snapping on, no mouse feature", dragOnly, {.inputTrusted = true}, S::tilingAndMouse},
  };
  for (const auto& c : cases) EXPECT_EQ(sectionsToRearm(c.prefs, c.running), c.want) << c.name;
}

// The settings window's Refresh and Recheck, the status menu and a panel
// showing set up what is missing and leave running keys, theme and services.
TEST_F(SettingsPartTest, RefreshSetsUpTheMissingTapAndLeavesTheRestRunning) {
  h.prefs.windowSwitcherEnabled = true;
  start();
  auto& window = openWindow();
  ASSERT_TRUE(window.callbacks.rearmCompanions);
  auto logged = [this](const std::string& prefix) {
    return std::any_of(h.calls.begin(), h.calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  };
  h.calls.clear();
  window.callbacks.rearmCompanions();
  EXPECT_TRUE(logged("applyWindowSwitcherSettings"));
  for (const char* untouched : {"hotkeys.", "theme.apply", "updates.configure", "clipboard.configure", "tiling."})
    EXPECT_FALSE(logged(untouched)) << untouched << " in " << ::testing::PrintToString(h.calls);
  // With the tap in place, nothing at all.
  h.tap->installed = true;
  h.calls.clear();
  window.callbacks.rearmCompanions();
  EXPECT_FALSE(logged("applyWindowSwitcherSettings"));
}

TEST_F(SettingsPartTest, TheSameTilingKeysTwiceRegisterOnce) {
  h.prefs.windowTilingHotkeysEnabled = true;
  start();
  EXPECT_EQ(h.tiling->registrations, 1);  // at start-up
  auto& window = openWindow();
  UserPreferences saved = *d->userPrefs();
  window.save(saved);
  window.save(saved);
  EXPECT_EQ(h.tiling->registrations, 1);
  saved.tilingHotkeyOverrides = {HotkeyBindingRecord("win:center", 0, 0, false)};
  window.save(saved);
  EXPECT_EQ(h.tiling->registrations, 2);
  EXPECT_EQ(h.tiling->applied.size(), 17u);
  saved.windowTilingHotkeysEnabled = false;
  window.save(saved);
  EXPECT_FALSE(h.tiling->registered);
}

TEST_F(SettingsPartTest, DragSnappingNeedsTheInputCapability) {
  h.prefs.windowTilingDragSnapEnabled = true;
  h.fp.capabilities->value = {true, false, true, false};
  start();
  EXPECT_FALSE(h.tiling->dragTap);
  EXPECT_TRUE(h.tiling->plans.back().dragSnapEnabled);
  // Granted, then any saved setting installs it.
  h.fp.capabilities->value.xtest = true;
  openWindow().save(*d->userPrefs());
  EXPECT_TRUE(h.tiling->dragTap);
}

// The window reports a saved language; the program's texts and the
// engine's built-in commands follow it at once.
TEST_F(SettingsPartTest, ASavedLanguageTakesEffectInTheTextsAndTheEngine) {
  h.systemLanguages = {"zh-CN"};
  h.prefs.appLanguage = "system";
  start();
  ASSERT_FALSE(h.l10n.isEnglish());
  auto& window = openWindow();
  h.calls.clear();
  window.callbacks.onLanguageChanged("en");
  EXPECT_TRUE(h.l10n.isEnglish());
  EXPECT_EQ(h.engine->lastLocale, "en");
  window.callbacks.onLanguageChanged("system");
  EXPECT_EQ(h.l10n.effectiveLocaleCode(), "zh-Hans");
  EXPECT_EQ(h.engine->lastLocale, "zh-Hans");
}

TEST_F(SettingsPartTest, TheWindowIsMadeOnceAndOpensOnTheAskedPage) {
  start();
  d->settings().openPreferences(kPageAbout);
  d->settings().openPreferences(kNoPreferencesPage);
  d->settings().openPreferences(9);  // no such page: the page stays
  EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "create preferencesWindow"), 1);
  EXPECT_EQ(h.preferencesWindow->page, kPageAbout);
  EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "preferences.reloadAll"), 3);
}

TEST_F(SettingsPartTest, AVisibleWindowReloadsAfterASaveFromElsewhere) {
  start();
  openWindow();
  h.calls.clear();
  h.fp.statusItem->open();
  ASSERT_TRUE(h.fp.statusItem->choose("mouse.smooth"));
  EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "preferences.reloadAll"), 1);
  // The window shows the running settings that the menu changed.
  EXPECT_TRUE(h.preferencesWindow->settings.current()->mouseSmoothScrollEnabled);
  // Its own save is not read back into it.
  h.calls.clear();
  EXPECT_TRUE(h.preferencesWindow->save(*d->userPrefs()));
  EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "preferences.reloadAll"), 0);
}

TEST_F(SettingsPartTest, OfLinksHandedOverTogetherTheLastUnderstoodOneOpensItsPage) {
  start();
  d->openUrls({"tessarin://settings?page=mouse", "https://settings?page=about", "TESSARIN://Preferences?PAGE=About",
               "tessarin://other?page=files"});
  std::vector<std::string> pages;
  for (const auto& c : h.calls)
    if (c.rfind("preferences.selectPage", 0) == 0) pages.push_back(c);
  EXPECT_EQ(pages, (std::vector<std::string>{"preferences.selectPage(5)"}));
  EXPECT_EQ(h.preferencesWindow->page, kPageAbout);
}

TEST_F(SettingsPartTest, WithoutAWindowModuleTheStandInSaysSo) {
  h.noPreferencesWindow = true;
  start();
  d->settings().openPreferences(kPageGeneral);
  ASSERT_EQ(h.toast->shown.size(), 1u);
  EXPECT_EQ(h.toast->shown[0].first, "Preferences are not available in this build");
}

}  // namespace
}  // namespace tessarin::testing

namespace tessarin::testing {
namespace {

// Another program held the summon key, a scope key and a tiling key at
// start, then lets them go. Nothing tells the program: the next reload of
// the settings window, save of a setting or hiding of the panel registers
// them, and the switcher's tap lets the keys through.
TEST(HotkeyRetry, KeysHeldElsewhereAtStartAreRegisteredAtTheNextReloadSaveOrHide) {
  constexpr std::pair<std::uint32_t, std::uint32_t> ctrlAltK{40, 0x1800}, superF{3, 0x100};
  const struct {
    const char* moment;
    std::function<void(Harness&, AppDelegate&)> run;
  } moments[] = {
      {"reload",
       [](Harness& h, AppDelegate& d) {
         d.settings().openPreferences(kNoPreferencesPage);
         h.preferencesWindow->callbacks.retryTakenHotkeys();
       }},
      {"save",
       [](Harness&, AppDelegate& d) {
         d.settingsStore().change(SettingsSection::updates, [](UserPreferences& p) { p.autoCheckUpdates ^= true; });
       }},
      {"hide",
       [](Harness& h, AppDelegate&) {
         h.launcherHost->panelDidHide();
         h.fp.dispatcher->runPending();
       }},
  };
  for (const auto& m : moments) {
    SCOPED_TRACE(m.moment);
    Harness h;
    h.shellGlue = true;
    h.realHotkeys = true;
    h.fp.capabilities->value = {true, true, true, false};
    h.prefs.hotkeyKeyCode = ctrlAltK.first;
    h.prefs.hotkeyModifiers = ctrlAltK.second;
    h.prefs.scopeHotkeys = {HotkeyBindingRecord("file", superF.first, superF.second, true)};
    h.prefs.windowTilingHotkeysEnabled = true;
    h.fp.hotkeys->taken = {ctrlAltK, superF};
    auto d = h.make();
    d->startUp();
    h.fp.dispatcher->runPending();
    HotkeyManager& keys = *d->hotkeyManager();
    ASSERT_EQ(registeredSlotKeys(keys, GlobalHotkeySlot::mainLauncher), kMainHotkeyFallback);
    ASSERT_TRUE(keys.slotConflicts().at(GlobalHotkeySlot::fileSearch));
    ASSERT_NE(h.tiling, nullptr);
    h.tiling->conflicted = {"win:left_half"};

    // Still held: nothing changes.
    m.run(h, *d);
    EXPECT_EQ(registeredSlotKeys(keys, GlobalHotkeySlot::mainLauncher), kMainHotkeyFallback);
    EXPECT_TRUE(keys.slotConflicts().at(GlobalHotkeySlot::fileSearch));
    EXPECT_EQ(h.tiling->conflicted.size(), 1u);

    h.fp.hotkeys->taken.clear();
    h.tiling->heldElsewhere = false;
    m.run(h, *d);
    EXPECT_EQ(registeredSlotKeys(keys, GlobalHotkeySlot::mainLauncher), ctrlAltK);
    EXPECT_EQ(registeredSlotKeys(keys, GlobalHotkeySlot::fileSearch), superF);
    EXPECT_TRUE(h.tiling->conflicted.empty());
    EXPECT_TRUE(h.fp.hotkeys->press(ctrlAltK.first, ctrlAltK.second));
    const auto& through = h.tap->passthroughHotkeys;
    EXPECT_NE(std::find(through.begin(), through.end(), ctrlAltK), through.end());
    EXPECT_NE(std::find(through.begin(), through.end(), superF), through.end());
  }
}

}  // namespace
}  // namespace tessarin::testing
