// The settings window: headings and page switching, reload order, saving
// and its failure, the delayed list reloads, and the tables' empty states.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "tessarin/preferences/settings_tables.h"
#include "tessarin/preferences/testing/prefs_harness.h"

namespace tessarin {
namespace {

using testing::PrefsHarness;

// A page that makes all six tables and counts its reloads.
class TablesPage final : public PreferencesPage {
 public:
  explicit TablesPage(int* reloads) : reloads_(reloads) {}
  QWidget* build(PrefPageHost& host) override {
    auto* stack = new QVBoxLayout;
    for (PrefTable t : {PrefTable::folders, PrefTable::snippets, PrefTable::webShortcuts, PrefTable::aliases,
                        PrefTable::layouts, PrefTable::excludedApps})
      stack->addWidget(host.makeTableWell(t).well);
    return host.makePageDocument(stack);
  }
  void reload(PrefPageHost&) override { ++*reloads_; }

 private:
  int* reloads_;
};

std::vector<std::unique_ptr<PreferencesPage>> countingPages(int* reloads, int n = 6) {
  std::vector<std::unique_ptr<PreferencesPage>> pages;
  for (int i = 0; i < n; ++i) pages.push_back(std::make_unique<TablesPage>(reloads));
  return pages;
}

int callsOf(const std::vector<std::string>& calls, const std::string& name) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

TEST(PreferencesWindow, OpensOnGeneralInAHiddenWindowOfTheRightSize) {
  PrefsHarness h;
  auto& w = h.make();
  EXPECT_EQ(w.selectedPageIndex(), 0);
  EXPECT_EQ(w.pageTitleText(), "General");
  EXPECT_EQ(w.pageSubtitleText(), "Shortcuts, language, startup behavior, and backup");
  EXPECT_TRUE(w.isNavItemSelected(0));
  EXPECT_EQ(w.shownPage(), w.page(0));
  EXPECT_EQ(w.pageCount(), 6);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.window()->windowTitle(), "Settings");
  EXPECT_EQ(w.window()->size(), QSize(880, 590));
  EXPECT_EQ(w.window()->minimumSize(), QSize(780, 520));
}

// Building the window puts nothing on screen: no part of a page is shown as
// a window of its own before it sits in the window (it would map for a
// moment, and a close sent to it would be lost).
TEST(PreferencesWindow, BuildingItShowsNoWindowOfItsOwn) {
  struct ShownWindows final : QObject {
    QStringList shown;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Show)
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow())
          shown << QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName();
      return false;
    }
  } watch;
  PrefsHarness h;
  QApplication::instance()->installEventFilter(&watch);
  h.make();
  QApplication::instance()->removeEventFilter(&watch);
  EXPECT_TRUE(watch.shown.isEmpty()) << watch.shown.join(", ").toStdString();
  EXPECT_FALSE(h.window->isVisible());
}

TEST(PreferencesWindow, HeadingsInBothLanguages) {
  struct Case {
    const char* language;
    const char* window;
    const char* general;
    const char* extensions;
  };
  for (const Case& c : {Case{"en", "Settings", "General", "Extensions"},
                        Case{"zh-Hans", "偏好设置", "通用", "剪贴板与扩展"}}) {
    PrefsHarness h(c.language);
    auto& w = h.make();
    EXPECT_EQ(w.window()->windowTitle(), QString::fromUtf8(c.window)) << c.language;
    EXPECT_EQ(w.pageTitleText(), QString::fromUtf8(c.general)) << c.language;
    w.selectPage(4);
    EXPECT_EQ(w.pageTitleText(), QString::fromUtf8(c.extensions)) << c.language;
    EXPECT_EQ(w.shownPage(), w.page(4));
    EXPECT_TRUE(w.isNavItemSelected(4));
    EXPECT_FALSE(w.isNavItemSelected(0));
  }
}

TEST(PreferencesWindow, HeadingsKeepTheLanguageTheWindowWasMadeIn) {
  PrefsHarness h("en");
  auto& w = h.make();
  h.l10n.apply("zh-Hans");
  w.selectPage(1);
  EXPECT_EQ(w.pageTitleText(), "Appearance");
  EXPECT_TRUE(w.headingsEnglish());
}

TEST(PreferencesWindow, PagesOutsideTheSixChangeNothing) {
  PrefsHarness h;
  auto& w = h.make();
  w.selectPage(3);
  for (int page : {-1, 6, 9}) {
    w.selectPage(page);
    EXPECT_EQ(w.selectedPageIndex(), 3) << page;
    EXPECT_EQ(w.pageTitleText(), "File Search") << page;
    EXPECT_EQ(w.shownPage(), w.page(3)) << page;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(w.isNavItemSelected(i), i == 3) << page;
  }
}

TEST(PreferencesWindow, SidebarClickShowsItsPage) {
  PrefsHarness h;
  auto& w = h.make();
  w.clickNavItem(5);
  EXPECT_EQ(w.pageTitleText(), "About");
  EXPECT_EQ(w.shownPage(), w.page(5));
}

TEST(PreferencesWindow, ReloadShowsTheRunningSettingsReadsTheListsThenEveryPage) {
  PrefsHarness h;
  int reloads = 0;
  auto& w = h.make(countingPages(&reloads));
  EXPECT_EQ(reloads, 6);  // construction reloads once
  // Changed elsewhere (the panel's edge dragged): the window shows the running value.
  h.settings->change({}, [](UserPreferences& p) { p.panelWidth = 777; });
  h.engineCalls.clear();
  w.reloadAll();
  EXPECT_EQ(h.engineCalls,
            (std::vector<std::string>{"engine.listAliases", "engine.listSnippets", "engine.listBangs"}));
  EXPECT_EQ(w.prefs().panelWidth, 777u);
  EXPECT_EQ(reloads, 12);
}

TEST(PreferencesWindow, WithoutAnEngineReloadsAndSavesDoNoHarm) {
  PrefsHarness h;
  h.withEngine = false;
  int reloads = 0;
  auto& w = h.make(countingPages(&reloads));
  w.reloadAll();
  EXPECT_EQ(reloads, 12);
  EXPECT_FALSE(w.savePrefs(SettingsSection::panel));
  EXPECT_EQ(h.updates, 0);
  EXPECT_TRUE(h.dialogs->asked.empty());
  EXPECT_TRUE(h.engineCalls.empty());
}

TEST(PreferencesWindow, RefusedSaveShowsTheEnginesMessageAndAppliesNothing) {
  for (const char* language : {"en", "zh-Hans"}) {
    PrefsHarness h(language);
    auto& w = h.make();
    const auto stored = h.engine->prefs.panelWidth;
    h.engine->saveError = "settings file is read-only";
    w.prefs().panelWidth = 900;
    EXPECT_FALSE(w.savePrefs(SettingsSection::panel));
    EXPECT_EQ(h.updates, 0) << language;
    EXPECT_TRUE(h.engine->saved.empty());
    ASSERT_EQ(h.dialogs->count("info"), 1) << language;
    EXPECT_EQ(h.dialogs->last("info")->title,
              QString::fromUtf8(std::string(language) == "en" ? "Save Failed" : "保存失败"));
    EXPECT_EQ(h.dialogs->last("info")->message, "settings file is read-only");
    EXPECT_EQ(h.dialogs->parents.back(), w.window());
    // The working copy keeps the edit until the next reload shows the stored value.
    EXPECT_EQ(w.prefs().panelWidth, 900u);
    EXPECT_EQ(h.settings->current()->panelWidth, stored);
    w.reloadAll();
    EXPECT_EQ(w.prefs().panelWidth, stored);
  }
}

TEST(PreferencesWindow, AMenuChangeWhileTheWindowEditsIsKeptByTheWindowsSave) {
  PrefsHarness h;
  auto& w = h.make();
  w.prefs().panelWidth = 900;
  h.settings->change({}, [](UserPreferences& p) { p.clipboardEnabled = !p.clipboardEnabled; });
  const bool toggled = h.settings->current()->clipboardEnabled;
  EXPECT_TRUE(w.savePrefs(SettingsSection::panel));
  ASSERT_FALSE(h.engine->saved.empty());
  EXPECT_EQ(h.engine->saved.back().panelWidth, 900u);
  EXPECT_EQ(h.engine->saved.back().clipboardEnabled, toggled);
}

TEST(PreferencesWindow, SavedSettingsReachTheShellBeforeSaveReturns) {
  PrefsHarness h;
  auto& w = h.make();
  w.prefs().glassOpacity = 60;
  EXPECT_TRUE(w.savePrefs(SettingsSection::appearance));
  ASSERT_EQ(h.updates, 1);
  EXPECT_EQ(h.updated.back().glassOpacity, 60u);
  ASSERT_EQ(h.engine->saved.size(), 1u);
  EXPECT_EQ(h.engine->saved.back().glassOpacity, 60u);
  EXPECT_TRUE(h.dialogs->asked.empty());
}

TEST(PreferencesWindow, EachListEditReloadsOnce120msAfterIt) {
  PrefsHarness h;
  auto& w = h.make();
  auto reloads = [&] { return callsOf(h.engineCalls, "engine.listAliases"); };
  h.engineCalls.clear();
  h.fp.dispatcher->runPending();
  w.scheduleListReload(true);
  h.fp.dispatcher->advance(50);
  w.scheduleListReload(true);
  h.fp.dispatcher->advance(69);  // 119 ms after the first edit
  EXPECT_EQ(reloads(), 0);
  h.fp.dispatcher->advance(1);
  EXPECT_EQ(reloads(), 1);
  EXPECT_EQ(h.snippetsChanged, 1);
  h.fp.dispatcher->advance(49);  // 119 ms after the second
  EXPECT_EQ(reloads(), 1);
  h.fp.dispatcher->advance(1);
  EXPECT_EQ(reloads(), 2);
  EXPECT_EQ(h.snippetsChanged, 2);
  // Other lists reload without telling the snippet expander.
  w.scheduleListReload(false);
  h.fp.dispatcher->advance(120);
  EXPECT_EQ(reloads(), 3);
  EXPECT_EQ(h.snippetsChanged, 2);
  EXPECT_EQ(h.fp.dispatcher->activeTimerCount(), 0u);
}

TEST(PreferencesWindow, HiddenWindowStillReloadsAfterAnEdit) {
  PrefsHarness h;
  auto& w = h.make();
  w.present();
  w.scheduleListReload(true);
  w.window()->close();
  EXPECT_FALSE(w.isVisible());
  h.engineCalls.clear();
  h.fp.dispatcher->advance(120);
  EXPECT_EQ(callsOf(h.engineCalls, "engine.listSnippets"), 1);
  EXPECT_EQ(h.snippetsChanged, 1);
}

TEST(PreferencesWindow, ReloadDueAfterTheWindowIsGoneDoesNothing) {
  PrefsHarness h;
  auto& w = h.make();
  w.scheduleListReload(true);
  w.selectPage(2);  // queues a relayout too
  h.window.reset();
  h.engineCalls.clear();
  h.fp.dispatcher->advance(500);
  EXPECT_TRUE(h.engineCalls.empty());
  EXPECT_EQ(h.snippetsChanged, 0);
}

TEST(PreferencesWindow, EmptyListsShowTheirEmptyTextsOneEntryHidesThem) {
  PrefsHarness h;
  int reloads = 0;
  auto& w = h.make(countingPages(&reloads, 1));
  ASSERT_EQ(w.tableWells().size(), 6u);
  for (const TableWell& t : w.tableWells()) {
    EXPECT_EQ(t.table->rowCount(), 0);
    EXPECT_FALSE(t.emptyLabel->isHidden()) << t.emptyLabel->text().toStdString();
  }
  h.engine->prefs.rootSet = {"/home/u/Documents"};
  h.engine->prefs.windowLayouts = {WindowLayoutPresetRecord("l1", "Work", {})};
  h.engine->prefs.mouseScrollExcludedApps = {"org.example.Game"};
  h.engine->aliases = {UserAliasRecord("vsc", "app:code")};
  h.engine->snippets = {SnippetRecord("s1", "sig", "Signature", "Best,\nMe", 0)};
  h.engine->bangs = {WebBangRecord("g", "Google", "https://www.google.com/search?q={query}")};
  h.reload();
  for (const TableWell& t : w.tableWells()) {
    EXPECT_EQ(t.table->rowCount(), 1);
    EXPECT_TRUE(t.emptyLabel->isHidden()) << t.emptyLabel->text().toStdString();
  }
  EXPECT_EQ(w.tableWells()[0].emptyLabel->text(), "Click Add Folder… to include folders in search");
}

TEST(PreferencesWindow, ConfirmRunsTheActionOnlyWhenContinued) {
  PrefsHarness h;
  auto& w = h.make();
  int ran = 0;
  w.confirmThen("Reset All Settings", "Sure?", [&] { ++ran; });
  h.dialogs->confirmContinues = false;
  w.confirmThen("Reset All Settings", "Sure?", [&] { ++ran; });
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(h.dialogs->count("confirm"), 2);
}

TEST(PreferencesWindow, GuardedCallbacksStopWithTheWindow) {
  PrefsHarness h;
  auto& w = h.make();
  int ran = 0;
  auto f = w.guard([&] { ++ran; });
  f();
  h.window.reset();
  f();
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace tessarin
