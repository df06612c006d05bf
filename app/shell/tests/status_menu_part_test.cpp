// The status menu under the real shell: what each opening shows, what the
// refresh before an opening mends, and what its items do.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "tessarin/base/open_outcome.h"
#include "tessarin/shell/app_url_route.h"
#include "tessarin/shell/update_service.h"
#include "test_support.h"

namespace tessarin::testing {
namespace {

using platform::MenuItem;

class StatusMenuPartTest : public ::testing::Test {
 protected:
  StatusMenuPartTest() {
    h.shellGlue = true;
    trusted(true);
  }
  AppDelegate& start() {
    d = h.make();
    d->startUp();
    h.fp.dispatcher->runPending();
    return *d;
  }
  void trusted(bool on) { h.fp.capabilities->value = {on, on, on, false}; }
  platform::FakeStatusItem& item() { return *h.fp.statusItem; }
  const MenuItem& find(const std::string& id) {
    const MenuItem* i = item().menu.find(id);
    if (!i) throw std::runtime_error("no item " + id);
    return *i;
  }
  bool logged(const std::string& entry) const {
    return std::find(h.calls.begin(), h.calls.end(), entry) != h.calls.end();
  }
  std::vector<std::string> toasts() const {
    std::vector<std::string> t;
    for (const auto& [text, symbol] : h.toast->shown) t.push_back(text);
    return t;
  }

  Harness h;
  std::unique_ptr<AppDelegate> d;
};

TEST_F(StatusMenuPartTest, SetUpWithTheDrawnIconAndTheHotKeyInTheToolTip) {
  start();
  EXPECT_TRUE(item().visible);
  EXPECT_FALSE(item().icon.isNull());
  EXPECT_EQ(item().toolTip, "Tessarin (Alt+Space)");
  EXPECT_EQ(find("menu.summon").shortcut, "Alt+Space");
}

// Another program holds the summon key: neither the menu nor the tooltip
// names it; a free key chosen later is named at once, before any opening.
TEST_F(StatusMenuPartTest, TheSummonKeyIsNamedOnlyWhileItIsRegistered) {
  h.takenHotkeys = {{49, 2048}};  // Alt+Space, the configured key and the fallback
  start();
  EXPECT_EQ(item().toolTip, "Tessarin");
  item().open();
  EXPECT_EQ(find("menu.summon").shortcut, "");
  EXPECT_EQ(find("menu.summon").badge, "");

  ASSERT_TRUE(d->settingsStore().change(SettingsSection::mainHotkey, [](UserPreferences& p) {
    p.hotkeyKeyCode = 3;  // Ctrl+F
    p.hotkeyModifiers = 0x1000;
  }));
  h.fp.dispatcher->runPending();
  EXPECT_EQ(item().toolTip, "Tessarin (Ctrl+F)");
  EXPECT_EQ(find("menu.summon").shortcut, "Ctrl+F");
}

TEST_F(StatusMenuPartTest, OpeningWhileThePanelShowsOffersToHideIt) {
  start();
  h.launcher->visible = true;
  item().open();
  EXPECT_EQ(find("menu.summon").title, "Hide Tessarin");
  h.launcher->visible = false;
  item().open();
  EXPECT_EQ(find("menu.summon").title, "Show Tessarin");
}

TEST_F(StatusMenuPartTest, AHotKeyNoMenuCanShowBecomesABadge) {
  h.prefs.hotkeyKeyCode = 96;  // F5
  h.prefs.hotkeyModifiers = 0;
  start();
  item().open();
  EXPECT_EQ(find("menu.summon").shortcut, "");
  EXPECT_EQ(find("menu.summon").badge, "F5");
  EXPECT_EQ(item().toolTip, "Tessarin (F5)");
}

TEST_F(StatusMenuPartTest, TheClipboardItemShowsTheKeyThatIsRegistered) {
  start();
  item().open();
  EXPECT_EQ(find("menu.clipboard").shortcut, "");  // none registered
  h.hotkeys->bindings[hotKeyIdOf(GlobalHotkeySlot::clipboard)] = {9, 0x300};
  item().open();
  EXPECT_EQ(find("menu.clipboard").shortcut, "Shift+Super+V");
}

TEST_F(StatusMenuPartTest, ClipboardCaptureOffShowsOff) {
  h.prefs.clipboardEnabled = false;
  start();
  item().open();
  EXPECT_EQ(find("menu.clipboard").badge, "Off");
  EXPECT_EQ(find("menu.clipboard").shortcut, "");
}

TEST_F(StatusMenuPartTest, AccessGrantedWhileLimitedMakesTheIndexReadyAtTheNextOpening) {
  h.fda = false;
  start();
  h.callback->onIndexStatus(IndexStatus::permissionDegraded(120));
  h.fp.dispatcher->runPending();
  item().open();
  EXPECT_EQ(find("menu.file_index").badge, "Limited · 120");
  ASSERT_NE(item().menu.find("index.grant_access"), nullptr);
  h.engine->fda = true;
  item().open();
  EXPECT_EQ(find("menu.file_index").badge, "120");
  EXPECT_EQ(find("index.status").title, "120 items indexed");
  EXPECT_EQ(item().menu.find("index.grant_access"), nullptr);
  EXPECT_EQ(d->indexState().phase, IndexMenuPhase::ready);
  EXPECT_EQ(h.launcher->index.phase, IndexMenuPhase::ready);  // the panel is told too
  h.engine->fda = false;
  item().open();
  EXPECT_EQ(d->indexState().phase, IndexMenuPhase::degraded);
}

TEST_F(StatusMenuPartTest, FoldersPastTheWatchLimitAreToldUntilAReportWithoutThem) {
  start();
  h.callback->onIndexStatus(IndexStatus::watchLimited(1200, true, 1234));
  h.fp.dispatcher->runPending();
  item().open();
  EXPECT_EQ(find("index.status").title,
            "1,200 items indexed; 1,234 folders are not watched for changes (system limit)");
  EXPECT_EQ(find("menu.file_index").badge, "1.2k");
  EXPECT_EQ(item().menu.find("index.grant_access"), nullptr);
  h.callback->onIndexStatus(IndexStatus::ready(1201, true));
  h.fp.dispatcher->runPending();
  item().open();
  EXPECT_EQ(find("index.status").title, "1,201 items indexed");
}

TEST_F(StatusMenuPartTest, SwitcherOnWithoutInputAccessAsksForItAndLocksItsOptions) {
  h.prefs.windowSwitcherEnabled = true;
  trusted(false);
  start();
  item().open();
  EXPECT_EQ(find("menu.window_switcher").badge, "Permission");
  EXPECT_EQ(find("switcher.missing_input").title, "Missing: X11 session");
  EXPECT_TRUE(find("switcher.enable").enabled);
  EXPECT_FALSE(find("switcher.super_tab").enabled);
  EXPECT_FALSE(find("switcher.current_workspace").enabled);
}

TEST_F(StatusMenuPartTest, OpeningSetsUpMissingTapsOfEnabledFeatures) {
  h.prefs.windowSwitcherEnabled = true;
  h.prefs.mouseSmoothScrollEnabled = true;
  start();
  h.calls.clear();
  const std::size_t plans = h.tiling->plans.size();
  item().open();
  EXPECT_TRUE(logged("applyWindowSwitcherSettings"));
  EXPECT_EQ(h.tiling->plans.size(), plans + 1);  // tiling and mouse applied again
  // With the taps in place, an opening leaves them alone.
  h.tap->installed = true;
  h.mouse->installed = true;
  h.calls.clear();
  item().open();
  EXPECT_FALSE(logged("applyWindowSwitcherSettings"));
  EXPECT_EQ(h.tiling->plans.size(), plans + 1);
  // Without input access nothing is set up.
  h.tap->installed = false;
  trusted(false);
  item().open();
  EXPECT_FALSE(logged("applyWindowSwitcherSettings"));
}

TEST_F(StatusMenuPartTest, AToggleSavesAppliesAndShowsItsNewState) {
  start();
  item().open();
  ASSERT_TRUE(item().choose("mouse.reverse_vertical"));
  ASSERT_FALSE(h.engine->saved.empty());
  EXPECT_TRUE(h.engine->saved.back().mouseReverseScrollEnabled);
  EXPECT_TRUE(find("mouse.reverse_vertical").checked);
  EXPECT_EQ(find("menu.mouse_scroll").badge, "On");
  EXPECT_TRUE(toasts().empty());
  // Current-workspace-only changes the menu and nothing else.
  h.calls.clear();
  ASSERT_TRUE(item().choose("switcher.enable"));
  ASSERT_TRUE(item().choose("switcher.current_workspace"));
  EXPECT_TRUE(h.engine->saved.back().windowSwitcherCurrentSpaceOnly);
  EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "applyWindowSwitcherSettings"), 1);
  EXPECT_TRUE(find("switcher.current_workspace").checked);
}

TEST_F(StatusMenuPartTest, TurningOnAFeatureWithoutInputAccessSaysWhatIsMissing) {
  trusted(false);
  h.fp.capabilities->value.x11Session = true;
  start();
  ASSERT_TRUE(item().choose("switcher.enable"));
  EXPECT_TRUE(h.engine->saved.back().windowSwitcherEnabled);
  EXPECT_EQ(toasts(), (std::vector<std::string>{"Saved · missing XTest, XInput2"}));
  ASSERT_TRUE(item().choose("switcher.enable"));  // off again: nothing to say
  EXPECT_EQ(toasts().size(), 1u);
}

TEST_F(StatusMenuPartTest, AFailedSaveKeepsTheRunningValueAndSaysSo) {
  start();
  h.engine->saveError = "disk full";
  const std::size_t saves = h.engine->saved.size();
  ASSERT_TRUE(item().choose("mouse.smooth"));
  EXPECT_EQ(h.engine->saved.size(), saves);                  // nothing written
  EXPECT_TRUE(d->userPrefs()->mouseSmoothScrollEnabled);      // still in force for this run
  EXPECT_TRUE(find("mouse.smooth").checked);
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_EQ(toasts()[0], "Setting not saved; it applies until Tessarin quits");
  EXPECT_EQ(h.toast->shown[0].second, "exclamationmark.triangle.fill");
}

struct ActionCase {
  const char* item;
  const char* logged;  // in the call log afterwards
};
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.item; }

class MenuActions : public StatusMenuPartTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(MenuActions, EachItemDoesItsOneThing) {
  h.fda = false;  // shows the access item
  h.prefs.windowSwitcherEnabled = true;
  h.loginItem = true;  // the panel stays hidden
  start();
  item().open();
  h.calls.clear();
  ASSERT_TRUE(item().choose(GetParam().item));
  EXPECT_TRUE(logged(GetParam().logged)) << ::testing::PrintToString(h.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Items, MenuActions,
    ::testing::Values(ActionCase{"menu.summon", "showPanel"}, ActionCase{"menu.clipboard", "openScope(4)"},
                      ActionCase{"menu.preferences", "preferences.present"},
                      ActionCase{"menu.check_updates", "updates.checkInteractively"},
                      ActionCase{"menu.quit", "terminate(0)"}, ActionCase{"menu.reload_apps", "rescanSources"},
                      ActionCase{"menu.reindex_files", "engine.triggerReindex"},
                      ActionCase{"index.rebuild", "engine.triggerReindex"},
                      ActionCase{"menu.reset_layout", "resetPanelLayout"},
                      ActionCase{"menu.onboarding", "runOnboarding(0)"},
                      ActionCase{"switcher.retry", "applyWindowSwitcherSettings"},
                      ActionCase{"switcher.settings", "preferences.selectPage(2)"},
                      ActionCase{"mouse.settings", "preferences.selectPage(2)"},
                      ActionCase{"index.settings", "preferences.selectPage(3)"}),
    [](const auto& info) {
      std::string n = info.param.item;
      std::replace(n.begin(), n.end(), '.', '_');
      return n;
    });

TEST_F(StatusMenuPartTest, SmoothScrollingThatCannotWorkHereIsSaidNotShownAsOn) {
  h.prefs.mouseSmoothScrollEnabled = false;
  h.prefs.mouseReverseScrollEnabled = h.prefs.mouseReverseHorizontalEnabled = false;
  start();
  h.mouse->found.smoothingUnavailable = true;  // what applying it finds on X11
  ASSERT_TRUE(item().choose("mouse.smooth"));
  EXPECT_TRUE(h.engine->saved.back().mouseSmoothScrollEnabled);  // kept
  EXPECT_EQ(toasts(), std::vector<std::string>{"Smooth scrolling is not available on X11; the setting is kept"});
  item().open();
  EXPECT_EQ(find("menu.mouse_scroll").badge, "Unavailable");
  EXPECT_EQ(find("mouse.status").title, "Not available on this machine");
  EXPECT_EQ(find("mouse.note.0").title, "Smooth scrolling is not available on X11; the setting is kept");
}

TEST_F(StatusMenuPartTest, AFolderThatCannotBeReadIsNamedByCheckFolderAccess) {
  h.prefs.rootSet = {"~", "/kv-missing-root/Projects"};
  start();
  item().open();
  ASSERT_NE(item().menu.find("index.grant_access"), nullptr);
  ASSERT_TRUE(item().choose("index.grant_access"));
  EXPECT_EQ(toasts(), std::vector<std::string>{
                         "An indexed folder is skipped: /kv-missing-root/Projects does not exist. Create it, or "
                         "remove it in Settings → File Search."});
}

// A root the engine left out of the settings file is named as refused, with
// why and what to do, in the interface language.
TEST(StatusMenuPart, CheckFolderAccessNamesARootLeftOutOfTheSettingsFile) {
  struct Case {
    const char* language;
    std::string toast;
  } cases[] = {
      {"en",
       "An indexed folder is skipped: Refused: “/proc” is a system area (/proc, /sys, /dev or /run) and cannot be "
       "indexed. Remove it in Settings → File Search."},
      {"zh-Hans",
       "有 1 个索引文件夹被跳过：已拒绝：“/proc” 属于系统区域（/proc、/sys、/dev 或 /run），不能建立索引。"
       "请在「设置 → 文件搜索」中移除该文件夹。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    Harness h;
    h.shellGlue = true;
    h.fp.capabilities->value = {true, true, true, false};
    h.prefs.appLanguage = c.language;
    h.prefs.rootSet = {"~"};
    h.prefs.refusedRoots = {RefusedRoot("/proc", "system_area")};
    auto d = h.make();
    d->startUp();
    h.fp.dispatcher->runPending();
    h.fp.statusItem->open();
    ASSERT_TRUE(h.fp.statusItem->choose("index.grant_access"));
    ASSERT_FALSE(h.toast->shown.empty());
    EXPECT_EQ(h.toast->shown.back().first, c.toast);
  }
}

// A missing folder limits the index; the menu calls it skipped, not unreadable.
TEST_F(StatusMenuPartTest, AMissingFolderIsSkippedNotUnreadable) {
  h.prefs.rootSet = {"~", "/kv-missing-root/Projects"};
  start();
  h.callback->onIndexStatus(IndexStatus::ready(120, true));
  h.fp.dispatcher->runPending();
  item().open();
  EXPECT_EQ(find("menu.file_index").badge, "Limited · 120");
  EXPECT_EQ(find("index.status").title, "120 items · some folders skipped");
}

// The home folder written as "~" (as the settings file may hold it) is the
// folder the engine indexes: nothing is missing, the index is not limited.
TEST_F(StatusMenuPartTest, TheHomeFolderWrittenAsTildeIsReadable) {
  std::filesystem::create_directories(h.data / "Documents");  // the home folder's
  h.prefs.rootSet = {"~", "~/Documents/"};
  start();
  h.callback->onIndexStatus(IndexStatus::ready(120, true));
  h.fp.dispatcher->runPending();
  item().open();
  EXPECT_TRUE(d->indexState().foldersReadable);
  EXPECT_EQ(find("menu.file_index").badge, "120");
  EXPECT_EQ(item().menu.find("index.grant_access"), nullptr);
}

// Check Folder Access names every skipped folder in the toast, each with its
// reason as a sentence would give it; what gives way when room runs out is
// the advice and the pointer to Settings, never a folder's name.
TEST(StatusMenuPart, CheckFolderAccessNamesEverySkippedFolder) {
  using K = FolderProblemKind;
  using V = kelvane_rules::RootVerdict;
  const std::string home = "/home/meg";
  struct Case {
    const char* language;
    std::vector<FolderProblem> problems;
    std::vector<std::string> named;  // as the shown lines must hold them
    bool tooLong = false;            // the whole text is longer than the toast
  } cases[] = {
      {"en",
       {{home + "/Locked", K::notReadable}, {home + "/Gone", K::missing}, {"/proc", K::refused, V::system_area}},
       {"3 indexed folders are skipped:", "~/Locked cannot be read", "~/Gone does not exist",
        "; Refused: “/proc” is a system area"}},
      {"zh-Hans",
       {{home + "/Locked", K::notReadable}, {home + "/Gone", K::missing}, {"/proc", K::refused, V::system_area}},
       {"有 3 个索引文件夹被跳过：", "无法读取 ~/Locked", "~/Gone 不存在", "已拒绝：“/proc” 属于系统区域"}},
      {"en",
       {{"/", K::refused, V::whole_disk}, {home + "/Gone", K::missing}},
       {"Refused: “/” is the whole disk — choose a folder inside it;", "~/Gone does not exist."}},
      {"zh-Hans",
       {{"/", K::refused, V::whole_disk}, {home + "/Gone", K::missing}},
       {"已拒绝：“/” 是整个磁盘，请选择其中的文件夹；", "~/Gone 不存在。"}},
      // Long names: the advice gives way, the names stay.
      {"en",
       {{home + "/Projects/Quarterly reports of the regional offices", K::missing},
        {home + "/Scans of the signed rental contracts.pdf", K::notFolder}},
       {"2 indexed folders are skipped:", "~/Projects/Quarterly reports", "~/Scans of the signed"},
       true},
      {"zh-Hans",
       {{home + "/Projects/各地区办公室的季度报告与年度总结归档", K::missing},
        {home + "/个人资料与合同扫描件备份以及保险文件", K::notReadable}},
       {"有 2 个索引文件夹被跳过：", "~/Projects/各地区办公室", "~/个人资料与合同扫描件"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + (" " + c.problems.front().path));
    Harness h;
    h.shellGlue = true;
    h.floatingToast = true;
    h.prefs.appLanguage = c.language;
    auto d = h.make();
    d->startUp();
    h.fp.dispatcher->runPending();
    const std::string text = folderProblemsNotice(c.problems, home, std::string(c.language) == "en");
    d->toast().show(text, "lock.shield", 2.5);
    h.fp.dispatcher->runPending();
    auto& toast = dynamic_cast<FloatingHudToast&>(d->toast());
    ASSERT_TRUE(toast.isOnScreen());
    const QString shown = shownToastText(toast);
    for (const auto& name : c.named) EXPECT_TRUE(shown.contains(withoutSpaces(name))) << shown.toStdString();
    EXPECT_TRUE(withoutSpaces(text).startsWith(shown)) << shown.toStdString();
    if (c.tooLong) {
      EXPECT_NE(shown, withoutSpaces(text));
    }
    EXPECT_FALSE(shown.contains(withoutSpaces("Search. Refused"))) << shown.toStdString();
  }
}

// Eight skipped folders, the refused ones listed last: the toast names each
// folder whole, or names the first ones and counts the rest where it says
// they are listed; no name is cut, in either language.
TEST(StatusMenuPart, CheckFolderAccessNamesEachFolderOrCountsTheRest) {
  const std::vector<std::string> missing = {
      "/kv-missing-root/department/2023/quarterly-reports", "/kv-missing-root/department/2024/annual-summaries",
      "/kv-missing-root/shared/scanned-contracts",          "/kv-missing-root/archive/photos-before-2020",
      "/kv-missing-root/projects/old-website-backups"};
  const std::vector<std::string> refused = {"/proc", "/sys", "/dev"};
  for (const char* language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    const bool english = std::string(language) == "en";
    Harness h;
    h.shellGlue = true;
    h.floatingToast = true;
    h.fp.capabilities->value = {true, true, true, false};
    h.prefs.appLanguage = language;
    h.prefs.rootSet = missing;
    for (const auto& r : refused) h.prefs.refusedRoots.push_back(RefusedRoot(r, "system_area"));
    auto d = h.make();
    d->startUp();
    h.fp.dispatcher->runPending();
    h.fp.statusItem->open();
    ASSERT_TRUE(h.fp.statusItem->choose("index.grant_access"));
    h.fp.dispatcher->runPending();
    auto& toast = dynamic_cast<FloatingHudToast&>(d->toast());
    ASSERT_TRUE(toast.isOnScreen());
    for (const QString& line : toast.shownLines())
      EXPECT_FALSE(line.endsWith(u'/')) << "a path cut: " << line.toStdString();
    const QString shown = shownToastText(toast);
    std::size_t named = 0;
    for (const auto& path : missing) named += shown.contains(withoutSpaces(path));
    for (const auto& path : refused) named += shown.contains(withoutSpaces("“" + path + "”"));
    // Named in order: the first ones, then the count of the others.
    const std::size_t total = missing.size() + refused.size();
    for (std::size_t i = 0; i < named && i < missing.size(); ++i)
      EXPECT_TRUE(shown.contains(withoutSpaces(missing[i]))) << shown.toStdString();
    ASSERT_GT(named, 0u) << shown.toStdString();
    if (named < total) {
      const std::string more = std::to_string(total - named);
      EXPECT_TRUE(shown.contains(withoutSpaces(english ? "and " + more + " more, listed in Settings → File Search"
                                                       : "另有 " + more + " 个，详见「设置 → 文件搜索」")))
          << shown.toStdString();
    }
    EXPECT_TRUE(shown.startsWith(withoutSpaces(english ? "8 indexed folders are skipped:" : "有 8 个索引文件夹被跳过：")))
        << shown.toStdString();
  }
}

// A feed that answers only once let go, counting its reads.
struct HeldFeed {
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  int reads = 0;
  void release() {
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
};
struct HeldFetcher final : UpdateFeedFetcher {
  explicit HeldFetcher(std::shared_ptr<HeldFeed> f) : feed(std::move(f)) {}
  FeedFetch fetch(const std::string&, const std::atomic<bool>&) override {
    std::unique_lock lock(feed->m);
    ++feed->reads;
    feed->cv.wait(lock, [this] { return feed->released; });
    return FeedFetch{FeedError::network, {}, "Connection refused", CURLE_COULDNT_CONNECT, ECONNREFUSED};
  }
  std::shared_ptr<HeldFeed> feed;
};

// While a check for updates runs, the menu item says so and takes no click,
// and a request from elsewhere starts no second check: one answer comes.
TEST_F(StatusMenuPartTest, OneUpdateCheckAtATimeAndTheItemSaysSo) {
  struct Case {
    const char* language;
    std::string idle, busy;
  } cases[] = {{"en", "Check for Updates…", "Checking…"}, {"zh-Hans", "检查更新…", "正在检查更新…"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    auto feed = std::make_shared<HeldFeed>();
    RecToast toast;
    std::vector<UpdateDialog> dialogs;
    UpdateService* service = nullptr;
    Harness h;
    h.shellGlue = true;
    h.prefs.appLanguage = c.language;
    h.prefs.autoCheckUpdates = false;
    h.updateService = [&] {
      auto made = makeFeedUpdateService(
          UpdateServiceDeps{.dispatcher = *h.fp.dispatcher,
                            .feedUrl = [] { return std::string("https://tessarin.example/feed.json"); },
                            .fetcher = std::make_unique<HeldFetcher>(feed),
                            .l10n = h.l10n,
                            .toast = toast,
                            .workspace = nullptr,
                            .logger = platform::Logger("com.tessarin.app", "updates"),
                            .version = "1.3",
                            .build = "130",
                            .showDialog = [&dialogs](const UpdateDialog& dialog) { dialogs.push_back(dialog); },
                            .defaultsFile = "defaults.conf"});
      service = made.get();
      return made;
    };
    auto d = h.make();
    struct LetGo {
      std::shared_ptr<HeldFeed> feed;
      ~LetGo() { feed->release(); }
    } letGo{feed};
    d->startUp();
    h.fp.dispatcher->runPending();
    platform::FakeStatusItem& tray = *h.fp.statusItem;
    tray.open();
    const auto updates = [&tray] { return *tray.menu.find("menu.check_updates"); };
    EXPECT_EQ(updates().title, c.idle);
    EXPECT_TRUE(updates().enabled);

    ASSERT_TRUE(tray.choose("menu.check_updates"));
    EXPECT_EQ(updates().title, c.busy);  // the open menu, rebuilt in place
    EXPECT_FALSE(updates().enabled);
    EXPECT_FALSE(tray.choose("menu.check_updates"));
    tray.open();
    EXPECT_EQ(updates().title, c.busy);
    EXPECT_FALSE(updates().enabled);
    ASSERT_NE(service, nullptr);
    service->checkForUpdatesInteractively();  // the settings' own button meanwhile

    feed->release();
    for (int i = 0; i < 400 && dialogs.empty(); ++i) {
      h.fp.dispatcher->waitForPosted(std::chrono::milliseconds(100));
      h.fp.dispatcher->runPending();
    }
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, UpdateCheckOutcome::Kind::failed);
    EXPECT_EQ(feed->reads, 1);
    EXPECT_EQ(updates().title, c.idle);
    EXPECT_TRUE(updates().enabled);
    h.fp.dispatcher->runPending();
    EXPECT_EQ(dialogs.size(), 1u);
  }
}

TEST_F(StatusMenuPartTest, ItemsThatAnswerWithAMessage) {
  h.fda = false;
  start();
  item().open();
  ASSERT_TRUE(item().choose("menu.open_data_dir"));  // the recording workspace opens nothing
  ASSERT_TRUE(item().choose("index.grant_access"));
  const auto t = toasts();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], "Could not open the data folder");
  EXPECT_NE(t[1].find("folders"), std::string::npos);
}

// Starting the opener is not opening the folder: how it ended decides, in
// the toast and the user's language. A failure long after the start is the
// program it opened ending, and says nothing.
TEST_F(StatusMenuPartTest, TheDataFolderItemTellsHowTheOpenerEnded) {
  using platform::OpenOutcome;
  struct Case {
    const char* language;  // the setting
    int exitCode;          // of xdg-open
    platform::Millis after;
    std::vector<std::string> told;
  };
  const std::vector<Case> cases{
      {"en", 0, 100, {}},
      {"en", 3, 100, {"No application is set up to open it"}},
      {"en", 4, 100, {"Could not open it"}},
      {"en", 2, 100, {"It no longer exists"}},
      {"zh-Hans", 3, 100, {"没有设置可打开它的应用"}},
      {"zh-Hans", 2, 100, {"它已不存在"}},
      {"en", 4, kOpenerPatienceMs + 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " exit " + std::to_string(c.exitCode));
    Harness fresh;
    fresh.shellGlue = true;
    fresh.fp.capabilities->value = {true, true, true, false};
    fresh.prefs.appLanguage = c.language;
    fresh.workspace->openerRuns = true;
    auto delegate = fresh.make();
    delegate->startUp();
    fresh.fp.dispatcher->runPending();
    platform::FakeStatusItem& tray = *fresh.fp.statusItem;
    tray.open();
    const std::size_t before = fresh.toast->shown.size();
    ASSERT_TRUE(tray.choose("menu.open_data_dir"));
    ASSERT_EQ(fresh.workspace->openers.size(), 1u);
    EXPECT_EQ(fresh.toast->shown.size(), before) << "told before the opener ended";
    fresh.fp.dispatcher->advance(c.after);
    fresh.workspace->endOpeners(platform::xdgOpenOutcome(c.exitCode));
    std::vector<std::string> told;
    for (std::size_t i = before; i < fresh.toast->shown.size(); ++i) told.push_back(fresh.toast->shown[i].first);
    EXPECT_EQ(told, c.told);
  }
}

TEST_F(StatusMenuPartTest, DiagnosticsToggleFollowsThePanelsBar) {
  start();
  item().open();
  EXPECT_EQ(item().menu.find("menu.diagnostics"), nullptr);
  h.launcher->diagnostics = true;  // switched on from the panel's keys
  item().open();
  ASSERT_NE(item().menu.find("menu.diagnostics"), nullptr);
  EXPECT_TRUE(find("menu.diagnostics").checked);
  ASSERT_TRUE(item().choose("menu.diagnostics"));
  EXPECT_TRUE(logged("setDiagnosticsBarOn(0)"));
  EXPECT_EQ(item().menu.find("menu.diagnostics"), nullptr);
}

TEST_F(StatusMenuPartTest, PreferencesOpenOnceAndKeepTheirPageWhenNoneIsAsked) {
  start();
  item().open();
  ASSERT_TRUE(item().choose("mouse.settings"));
  h.calls.clear();
  ASSERT_TRUE(item().choose("menu.preferences"));
  EXPECT_EQ(h.calls, (CallLog{"preferences.reloadAll", "preferences.present"}));
  EXPECT_EQ(h.preferencesWindow->page, kPageWindowsAndMouse);
}

}  // namespace
}  // namespace tessarin::testing
