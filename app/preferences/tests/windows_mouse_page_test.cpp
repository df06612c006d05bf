// The Windows & Mouse page in the settings window over a fake engine: what
// its controls show and what each of them stores.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <future>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "tessarin/platform/desktop_apps.h"
#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/settings_tables.h"
#include "tessarin/preferences/testing/prefs_harness.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/segmented_control.h"

namespace tessarin {
namespace {

using testing::PrefsHarness;

constexpr int kWindowsPage = 2;

HotkeyBindingRecord binding(std::string id, std::uint32_t key, std::uint32_t mods, bool enabled) {
  return HotkeyBindingRecord(std::move(id), key, mods, enabled);
}

WindowLayoutPresetRecord layout(std::string id, std::string name) {
  return WindowLayoutPresetRecord(std::move(id), std::move(name), {});
}

class WindowsMousePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.fp.capabilities->value = {true, true, true, false};
    h.engine->prefs.windowTilingGapPx = 8;
  }
  // Makes the window on the page, after the test set the engine's settings.
  void open() {
    h.make();
    h.window->selectPage(kWindowsPage);
  }
  template <class W>
  W* find(const QString& name) {
    W* w = h.window->page(kWindowsPage)->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  PrefSwitch* toggle(const QString& name) { return find<PrefSwitch>(name); }
  const UserPreferences& lastSaved() {
    EXPECT_FALSE(h.engine->saved.empty());
    return h.engine->saved.back();
  }
  std::size_t saves() const { return h.engine->saved.size(); }
  QString labelText(const QString& name) {
    auto* label = find<QLabel>(name);
    return label ? label->toolTip().isEmpty() ? label->text() : label->toolTip() : QString();
  }

  PrefsHarness h;
};

// ---- gap --------------------------------------------------------------------------------

TEST_F(WindowsMousePageTest, StoredGapAboveTheLimitShowsTheLimitAndTheSliderStoresEvenValues) {
  h.engine->prefs.windowTilingGapPx = 40;
  open();
  EXPECT_EQ(find<QLabel>("tilingGapValueLabel")->text(), "32 pt");
  auto* slider = find<QSlider>("tilingGapSlider");
  EXPECT_EQ(slider->value(), slider->maximum());
  EXPECT_EQ(saves(), 0u) << "showing the settings saves nothing";

  slider->setValue(3);
  EXPECT_EQ(lastSaved().windowTilingGapPx, 6u);
  EXPECT_EQ(find<QLabel>("tilingGapValueLabel")->text(), "6 pt");
  slider->setValue(slider->maximum());
  EXPECT_EQ(lastSaved().windowTilingGapPx, 24u);
}

TEST_F(WindowsMousePageTest, AGapOf30ShowsItsValueWithTheSliderAtItsEnd) {
  h.engine->prefs.windowTilingGapPx = 30;
  open();
  EXPECT_EQ(find<QLabel>("tilingGapValueLabel")->text(), "30 pt");
  EXPECT_EQ(find<QSlider>("tilingGapSlider")->value(), find<QSlider>("tilingGapSlider")->maximum());
}

// ---- tiling overrides ----------------------------------------------------------------------------

TEST_F(WindowsMousePageTest, TurningACommandOffAndOnAgainRestoresTheOverrides) {
  const auto maximize = binding("win:maximize", 40, 0x1A00, true);
  h.engine->prefs.tilingHotkeyOverrides = {maximize};
  open();
  auto* left = toggle("tilingOverrideSwitch:win:left_half");
  auto* recorder = find<HotkeyRecorderButton>("tilingOverrideButton:win:left_half");
  ASSERT_TRUE(left && recorder);
  EXPECT_TRUE(left->isChecked());
  EXPECT_EQ(recorder->text(), "Ctrl+Alt+Left");

  left->click();
  EXPECT_EQ(lastSaved().tilingHotkeyOverrides,
            (std::vector<HotkeyBindingRecord>{maximize, binding("win:left_half", 123, 0x1800, false)}));
  EXPECT_FALSE(recorder->isEnabled());

  left->click();
  EXPECT_EQ(lastSaved().tilingHotkeyOverrides, std::vector<HotkeyBindingRecord>{maximize});
  EXPECT_TRUE(recorder->isEnabled());
  EXPECT_EQ(find<HotkeyRecorderButton>("tilingOverrideButton:win:maximize")->text(), "Ctrl+Alt+Shift+K");
}

TEST_F(WindowsMousePageTest, RecordedShortcutsStoreOnlyWhatDiffersFromTheDefault) {
  open();
  auto* recorder = find<HotkeyRecorderButton>("tilingOverrideButton:win:left_half");
  ASSERT_TRUE(recorder && recorder->onHotkeyCaptured);

  struct Step {
    const char* name;
    std::uint32_t key, mods;
    std::vector<HotkeyBindingRecord> stored;
    const char* title;
  } steps[] = {
      {"the default again", 123, 0x1800, {}, "Ctrl+Alt+Left"},
      {"a custom shortcut", 40, 0x1A00, {binding("win:left_half", 40, 0x1A00, true)}, "Ctrl+Alt+Shift+K"},
      {"another custom one replaces it", 4, 0x1800, {binding("win:left_half", 4, 0x1800, true)}, "Ctrl+Alt+H"},
      {"the default removes it", 123, 0x1800, {}, "Ctrl+Alt+Left"},
  };
  for (const auto& s : steps) {
    recorder->click();
    ASSERT_TRUE(recorder->isRecording()) << s.name;
    recorder->stopRecording(false);
    recorder->onHotkeyCaptured(s.key, s.mods);
    EXPECT_EQ(lastSaved().tilingHotkeyOverrides, s.stored) << s.name;
    EXPECT_EQ(recorder->text(), s.title) << s.name;
    EXPECT_EQ(recorder->previousTitle(), s.title) << s.name;
    EXPECT_FALSE(recorder->isRecording()) << s.name;
  }
}

TEST_F(WindowsMousePageTest, DisablingACustomShortcutKeepsItAndAnEntryWithoutModifiersShowsTheDefault) {
  h.engine->prefs.tilingHotkeyOverrides = {binding("win:center", 4, 0x1A00, true), binding("win:restore", 9, 0, false)};
  open();
  EXPECT_FALSE(toggle("tilingOverrideSwitch:win:restore")->isChecked());
  EXPECT_EQ(find<HotkeyRecorderButton>("tilingOverrideButton:win:restore")->text(), "Ctrl+Alt+Backspace");

  toggle("tilingOverrideSwitch:win:center")->click();
  EXPECT_EQ(lastSaved().tilingHotkeyOverrides,
            (std::vector<HotkeyBindingRecord>{binding("win:restore", 9, 0, false), binding("win:center", 4, 0x1A00, false)}));
}

TEST_F(WindowsMousePageTest, ResetEmptiesTheOverridesWhileTheRowsAreHiddenAndSaysSo) {
  h.engine->prefs.tilingHotkeyOverrides = {binding("win:left_half", 4, 0x1800, false)};
  open();
  auto* container = find<QWidget>("tilingCustomContainer");
  auto* disclosure = find<QPushButton>("tilingDisclosureBtn");
  EXPECT_TRUE(container->isHidden());
  EXPECT_EQ(disclosure->text(), "▸ Customize 18 Shortcuts");

  find<QPushButton>("tilingResetButton")->click();
  EXPECT_TRUE(lastSaved().tilingHotkeyOverrides.empty());
  EXPECT_TRUE(toggle("tilingOverrideSwitch:win:left_half")->isChecked());
  EXPECT_EQ(h.toast.shown, std::vector<std::string>{"Tiling shortcuts reset"});

  disclosure->click();
  EXPECT_FALSE(container->isHidden());
  EXPECT_EQ(disclosure->text(), "▾ Customize 18 Shortcuts");
}

// ---- switches ----------------------------------------------------------------------------------------

TEST_F(WindowsMousePageTest, SwitcherOptionsFollowTheEnableSwitchAndKeepTheirStates) {
  h.engine->prefs.windowSwitcherEnabled = true;
  h.engine->prefs.windowSwitcherQuickSwitch = true;
  h.engine->prefs.windowSwitcherShowMinimized = false;
  h.engine->prefs.windowSwitcherCurrentSpaceOnly = true;
  open();
  const char* dependents[] = {"switcherQuickSwitchSwitch", "switcherMinimizedSwitch", "switcherCurrentSpaceSwitch"};
  for (const char* name : dependents) EXPECT_TRUE(toggle(name)->isEnabled()) << name;

  toggle("switcherEnableSwitch")->click();
  const UserPreferences& off = lastSaved();
  EXPECT_FALSE(off.windowSwitcherEnabled);
  EXPECT_TRUE(off.windowSwitcherQuickSwitch);
  EXPECT_FALSE(off.windowSwitcherShowMinimized);
  EXPECT_TRUE(off.windowSwitcherCurrentSpaceOnly);
  for (const char* name : dependents) EXPECT_FALSE(toggle(name)->isEnabled()) << name;
  EXPECT_TRUE(toggle("switcherQuickSwitchSwitch")->isChecked());
  EXPECT_TRUE(toggle("switcherCmdTabSwitch")->isEnabled());

  toggle("switcherEnableSwitch")->click();
  for (const char* name : dependents) EXPECT_TRUE(toggle(name)->isEnabled()) << name;
}

TEST_F(WindowsMousePageTest, SuperTabTurnsTheSwitcherOnAndNeedsInputAccess) {
  h.engine->prefs.windowSwitcherEnabled = false;
  h.engine->prefs.windowSwitcherUseCmdTab = false;
  h.fp.capabilities->value = {true, true, false, false};
  open();
  auto* superTab = toggle("switcherCmdTabSwitch");
  superTab->click();
  EXPECT_FALSE(superTab->isChecked());
  EXPECT_EQ(saves(), 0u);
  ASSERT_EQ(h.dialogs->count("info"), 1);
  EXPECT_EQ(h.dialogs->last("info")->title, "Input Access Required");
  EXPECT_TRUE(h.dialogs->last("info")->message.contains("XInput2"));

  h.fp.capabilities->value = {true, true, true, false};
  superTab->click();
  EXPECT_TRUE(lastSaved().windowSwitcherUseCmdTab);
  EXPECT_TRUE(lastSaved().windowSwitcherEnabled);
  EXPECT_TRUE(toggle("switcherEnableSwitch")->isChecked());
}

TEST_F(WindowsMousePageTest, StyleCardsSelectOneStyle) {
  h.engine->prefs.windowSwitcherStyle = "tiles";
  open();
  auto* grid = find<SwitcherModeCardView>("switcherModeCard_cards");
  auto* list = find<SwitcherModeCardView>("switcherModeCard_list");
  EXPECT_TRUE(grid->isSelected()) << "an unknown style shows the grid";
  EXPECT_FALSE(list->isSelected());

  list->onSelect("list");
  EXPECT_EQ(lastSaved().windowSwitcherStyle, "list");
  EXPECT_TRUE(list->isSelected());
  EXPECT_FALSE(grid->isSelected());
  grid->onSelect("cards");
  EXPECT_EQ(lastSaved().windowSwitcherStyle, "cards");
  EXPECT_TRUE(grid->isSelected());
  EXPECT_FALSE(list->isSelected());
}

// Smoothing cannot work on X11: its feel presets stay off and the banner says
// so while the setting is on (it is kept for a session where it works).
TEST_F(WindowsMousePageTest, SmoothScrollingThatCannotWorkHereIsSaidAndItsFeelStaysOff) {
  h.engine->prefs.mouseSmoothScrollEnabled = false;
  h.engine->prefs.mouseReverseScrollEnabled = h.engine->prefs.mouseReverseHorizontalEnabled = false;
  h.engine->prefs.mouseSmoothPreset = "silky";
  MouseScrollStatus found;
  h.callbacks.mouseScrollStatus = [&] { return found; };
  PreferencesDeps deps = h.deps();
  deps.runningPrograms = [] { return std::vector<RunningProgram>{}; };
  h.window = std::make_unique<PreferencesWindowController>(deps);
  h.window->selectPage(kWindowsPage);
  auto* feel = find<SegmentedControl>("mouseSmoothPresetSegment");
  auto* banner = find<QWidget>("mouseBanner");
  EXPECT_EQ(feel->selectedSegment(), 2);
  EXPECT_FALSE(feel->isEnabled());
  EXPECT_TRUE(banner->isHidden());

  found.smoothingUnavailable = true;  // what applying the saved setting finds
  toggle("mouseSmoothSwitch")->click();
  EXPECT_TRUE(lastSaved().mouseSmoothScrollEnabled);
  EXPECT_FALSE(feel->isEnabled());
  EXPECT_FALSE(banner->isHidden());
  EXPECT_EQ(labelText("mouseStatusLabel"), "Smooth scrolling is not available on X11; the setting is kept");

  found = {};
  toggle("mouseSmoothSwitch")->click();
  EXPECT_FALSE(lastSaved().mouseSmoothScrollEnabled);
  EXPECT_TRUE(banner->isHidden());
  EXPECT_EQ(feel->selectedSegment(), 2);
}

// Two notes at once: each shows whole on a line of its own in the window as
// it opens, in either language; neither is cut into the other.
TEST(WindowsMouseBanner, EachMouseNoteShowsWholeOnItsOwnLine) {
  struct Case {
    const char* language;
    QString shown;
  } cases[] = {{"en", "No mouse here offers reversed scrolling\n"
                      "Smooth scrolling is not available on X11; the setting is kept"},
               {"zh-Hans", QString::fromUtf8("当前的鼠标不支持反转滚动\nX11 下无法使用平滑滚动，设置已保留")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    PrefsHarness h(c.language);
    h.engine->prefs.mouseReverseScrollEnabled = true;
    h.engine->prefs.mouseSmoothScrollEnabled = true;
    h.callbacks.mouseScrollStatus = [] {
      MouseScrollStatus s;
      s.reversalUnavailable = s.smoothingUnavailable = true;
      return s;
    };
    h.make();
    h.window->selectPage(kWindowsPage);
    QWidget* window = h.window->window();
    window->show();
    QApplication::processEvents();
    auto* label = h.window->page(kWindowsPage)->findChild<QLabel*>("mouseStatusLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), c.shown.toStdString());
    EXPECT_GE(label->height(), 2 * label->fontMetrics().lineSpacing());
    window->hide();
  }
}

TEST_F(WindowsMousePageTest, TilingAndMouseSwitchesSaveAllSixFlags) {
  UserPreferences& p = h.engine->prefs;
  p.windowTilingHotkeysEnabled = p.windowTilingCycleSizes = p.windowTilingDragSnapEnabled = false;
  p.mouseReverseScrollEnabled = p.mouseReverseHorizontalEnabled = p.mouseSmoothScrollEnabled = false;
  open();
  toggle("tilingCycleSwitch")->click();
  toggle("mouseReverseHSwitch")->click();
  const UserPreferences& saved = lastSaved();
  EXPECT_FALSE(saved.windowTilingHotkeysEnabled);
  EXPECT_TRUE(saved.windowTilingCycleSizes);
  EXPECT_FALSE(saved.windowTilingDragSnapEnabled);
  EXPECT_FALSE(saved.mouseReverseScrollEnabled);
  EXPECT_TRUE(saved.mouseReverseHorizontalEnabled);
  EXPECT_FALSE(saved.mouseSmoothScrollEnabled);
  EXPECT_EQ(h.updates, 2);
}

// ---- banners -------------------------------------------------------------------------------------------

TEST_F(WindowsMousePageTest, AccessBannerShowsTheSwitcherKeysAndRefreshSetsUpOnlyWhatIsMissing) {
  h.engine->prefs.windowSwitcherEnabled = true;
  h.engine->prefs.windowSwitcherUseCmdTab = true;
  bool claimed = false;
  int rearms = 0;
  h.callbacks.isSwitcherTapInstalled = [&] { return claimed; };
  h.callbacks.rearmCompanions = [&] {
    ++rearms;
    claimed = true;
  };
  open();
  EXPECT_EQ(labelText("axStatusLabel"),
            "Input access available, switcher keys not claimed — click Refresh to retry");

  const int before = h.updates;
  find<QPushButton>("axRefreshButton")->click();
  EXPECT_EQ(rearms, 1) << "the shell sets up what is missing";
  // Not every setting again: the keys, theme and services in force stay.
  EXPECT_EQ(h.updates, before);
  EXPECT_EQ(saves(), 0u) << "without saving";
  find<QPushButton>("mouseRecheckButton")->click();
  EXPECT_EQ(rearms, 2);
  EXPECT_EQ(h.updates, before);
  EXPECT_EQ(labelText("axStatusLabel"),
            "Input access available · Window Switcher (Super+Tab / Super+`) and tiling ready");
}

TEST_F(WindowsMousePageTest, ConflictBannersNameCompetingToolsAndHeldTilingKeys) {
  std::vector<RunningProgram> running = {{"", "imwheel"}, {"", "alttab"}};
  std::vector<std::string> held;
  h.callbacks.tilingConflictedCmdIds = [&] { return held; };
  UserPreferences& p = h.engine->prefs;
  p.mouseReverseScrollEnabled = true;
  p.mouseReverseHorizontalEnabled = p.mouseSmoothScrollEnabled = false;
  p.windowTilingHotkeysEnabled = true;
  p.windowSwitcherEnabled = true;
  PreferencesDeps deps = h.deps();
  deps.runningPrograms = [&] { return running; };
  h.window = std::make_unique<PreferencesWindowController>(deps);
  h.window->selectPage(kWindowsPage);

  auto* mouseBanner = find<QWidget>("mouseBanner");
  auto* tilingBanner = find<QWidget>("tilingConflictBanner");
  EXPECT_FALSE(mouseBanner->isHidden());
  EXPECT_TRUE(labelText("mouseStatusLabel").startsWith("Detected IMWheel running"));
  EXPECT_FALSE(tilingBanner->isHidden());
  EXPECT_TRUE(labelText("tilingConflictLabel").startsWith("Detected alttab running"));

  held = {"win:center"};
  find<QPushButton>("mouseRecheckButton")->click();
  EXPECT_EQ(labelText("tilingConflictLabel"), "Another program holds these tiling shortcuts: Center");

  toggle("mouseReverseVSwitch")->click();
  EXPECT_TRUE(mouseBanner->isHidden()) << "no scroll feature on";
  running.clear();
  held.clear();
  toggle("tilingHotkeysSwitch")->click();
  EXPECT_TRUE(tilingBanner->isHidden());
}

// ---- lists ---------------------------------------------------------------------------------------------

TEST_F(WindowsMousePageTest, ExcludedApplicationsAreAddedOnceAndRemovedBySelection) {
  h.engine->prefs.mouseScrollExcludedApps = {};
  open();
  auto* table = find<PrefTableView>("mouseExcludedTable");
  auto* empty = find<QLabel>("mouseExcludedEmptyLabel");
  auto* add = find<QPushButton>("mouseExcludedAddButton");
  EXPECT_FALSE(empty->isHidden());

  add->click();  // cancelled
  EXPECT_EQ(saves(), 0u);
  h.dialogs->application = DesktopAppChoice{"org.gnome.Terminal", "Terminal", "/x/org.gnome.Terminal.desktop"};
  add->click();
  EXPECT_EQ(lastSaved().mouseScrollExcludedApps, std::vector<std::string>{"org.gnome.Terminal"});
  EXPECT_TRUE(empty->isHidden());
  EXPECT_EQ(table->rowCount(), 1);
  h.dialogs->application->desktopId = "ORG.GNOME.TERMINAL";
  add->click();
  EXPECT_EQ(saves(), 1u) << "the same application in other letters is not added";
  h.dialogs->application->desktopId = "firefox";
  add->click();
  EXPECT_EQ(lastSaved().mouseScrollExcludedApps, (std::vector<std::string>{"org.gnome.Terminal", "firefox"}));

  auto* remove = find<QPushButton>("mouseExcludedRemoveButton");
  table->setSelectedRow(-1);
  remove->click();
  EXPECT_EQ(saves(), 2u) << "nothing selected";
  table->setSelectedRow(0);
  remove->click();
  EXPECT_EQ(lastSaved().mouseScrollExcludedApps, std::vector<std::string>{"firefox"});
  table->setSelectedRow(0);
  remove->click();
  EXPECT_TRUE(lastSaved().mouseScrollExcludedApps.empty());
  EXPECT_FALSE(empty->isHidden());
}

TEST_F(WindowsMousePageTest, CaptureAsksWithTheTrimmedNameAndKeepsTheInputWhenNothingWasCaptured) {
  std::vector<std::optional<std::string>> asked;
  std::optional<WindowLayoutPresetRecord> result;
  h.callbacks.onCaptureWindowLayout = [&](const std::optional<std::string>& name) {
    asked.push_back(name);
    // The shell adds a captured layout to the running settings.
    if (result) h.settings->change({}, [&](UserPreferences& p) { p.windowLayouts.push_back(*result); });
    return result;
  };
  open();
  auto* input = find<QLineEdit>("layoutNameInput");
  auto* capture = find<QPushButton>("layoutCaptureButton");
  auto* empty = find<QLabel>("layoutEmptyLabel");
  EXPECT_FALSE(empty->isHidden());

  input->setText("   \n");
  capture->click();
  input->setText("  Coding ");
  capture->click();
  EXPECT_EQ(asked, (std::vector<std::optional<std::string>>{std::nullopt, "Coding"}));
  EXPECT_EQ(input->text(), "  Coding ") << "nothing captured: the name stays";

  result = layout("a1b2c3d4", "Coding");
  capture->click();
  EXPECT_EQ(input->text(), "");
  EXPECT_TRUE(empty->isHidden()) << "the window read the new layout back";
  EXPECT_EQ(find<PrefTableView>("layoutTable")->rowCount(), 1);
}

TEST_F(WindowsMousePageTest, LayoutsApplyAndDeleteBySelection) {
  h.engine->prefs.windowLayouts = {layout("11111111", "Coding"), layout("22222222", "Writing")};
  std::vector<std::string> applied;
  h.callbacks.onApplyWindowLayout = [&](const std::string& id) { applied.push_back(id); };
  open();
  auto* table = find<PrefTableView>("layoutTable");
  auto* apply = find<QPushButton>("layoutApplyButton");
  auto* remove = find<QPushButton>("layoutDeleteButton");

  table->setSelectedRow(-1);
  apply->click();
  remove->click();
  EXPECT_TRUE(applied.empty());
  EXPECT_EQ(saves(), 0u);

  table->setSelectedRow(1);
  apply->click();
  table->onDoubleClick(1);
  EXPECT_EQ(applied, (std::vector<std::string>{"22222222", "22222222"}));

  remove->click();
  EXPECT_EQ(lastSaved().windowLayouts, std::vector<WindowLayoutPresetRecord>{layout("11111111", "Coding")});
  table->setSelectedRow(0);
  remove->click();
  EXPECT_TRUE(lastSaved().windowLayouts.empty());
  EXPECT_FALSE(find<QLabel>("layoutEmptyLabel")->isHidden());
}

// The installed applications are read on a worker. A read that has not
// ended holds nothing on the main thread: the window opens, shows the
// excluded application by its id and closes meanwhile; once the read ends
// the application shows by its name.
TEST(WindowsMouseExcludedApps, TheWindowOpensAndClosesWhileTheApplicationsAreStillRead) {
  using platform::DesktopAppIndex;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> readEnded{false};
  PrefsHarness h;
  h.engine->prefs.mouseScrollExcludedApps = {"org.example.Editor"};
  h.apps = std::make_shared<DesktopAppIndex>(std::vector<std::string>{}, [released, &readEnded](const auto&) {
    // Bounded: a window that waited for the read is seen to have waited.
    released.wait_for(std::chrono::seconds(20));
    auto table = std::make_shared<DesktopAppIndex::Table>();
    table->byId.emplace("org.example.editor",
                        platform::DesktopApp{"org.example.Editor", "Editor", "/nowhere/org.example.Editor.desktop", {}});
    readEnded = true;
    return std::shared_ptr<const DesktopAppIndex::Table>(table);
  });
  h.make();
  h.window->selectPage(kWindowsPage);
  QWidget* window = h.window->window();
  window->show();
  QApplication::processEvents();
  auto* table = h.window->page(kWindowsPage)->findChild<PrefTableView*>("mouseExcludedTable");
  ASSERT_NE(table, nullptr);
  auto shownNames = [table] {
    QStringList names;
    for (auto* w : table->findChildren<QWidget*>())
      if (auto* l = dynamic_cast<TextLabel*>(w); l && l->isVisibleTo(table)) names << l->text();
    return names;
  };
  EXPECT_TRUE(shownNames().contains("org.example.Editor"));
  EXPECT_FALSE(shownNames().contains("Editor"));
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(readEnded) << "the window waited for the applications to be read";

  release.set_value();
  h.apps->waitForReads();  // the read and what it posts
  h.fp.dispatcher->runPending();
  window->show();  // shown again as it was left
  QApplication::processEvents();
  EXPECT_TRUE(shownNames().contains("Editor"));
  window->hide();
}

TEST(WindowsMousePageDialogs, PagesReachTheWindowsOwnDialogsWhenNoneWereGiven) {
  PrefsHarness h;
  h.dialogs = nullptr;
  h.make();
  EXPECT_NE(h.window->deps().dialogs, nullptr);
}

TEST(WindowsMousePageChinese, TextsFollowTheLanguage) {
  PrefsHarness h("zh-Hans");
  h.engine->prefs.windowTilingGapPx = 12;
  h.make();
  QWidget* page = h.window->page(kWindowsPage);
  EXPECT_EQ(page->findChild<QPushButton*>("tilingDisclosureBtn")->text(), "▸ 自定义 18 组快捷键");
  EXPECT_EQ(page->findChild<QPushButton*>("tilingOverrideButton:win:next_display")->text(), "Ctrl+Alt+Super+Right");
  EXPECT_EQ(page->findChild<QLabel*>("tilingGapValueLabel")->text(), "12 pt");
}

}  // namespace
}  // namespace tessarin
