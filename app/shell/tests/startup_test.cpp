#include <signal.h>

#include <filesystem>
#include <functional>

#include "tessarin/platform/testing/log_capture.h"
#include "test_support.h"

using namespace tessarin;
using namespace tessarin::testing;
using platform::LogCapture;

TEST(StartUp, RunsEveryStepInOrder) {
  LogCapture logs;
  Harness h;
  h.prefs.scopeHotkeys = {HotkeyBindingRecord("clipboard", 9, 0x100 | 0x200, true)};
  h.prefs.clipboardExcludedApps = {"org.keepassxc.KeePassXC"};
  h.prefs.autoCheckUpdates = true;
  auto d = h.make();
  d->startOnce();
  d->startOnce();  // runs once only

  const CallLog expected = {
      // companions, in field order
      "create updateService", "create clipboardMonitor", "create windowSwitcherTap", "create mouseScrollController",
      "create snippetAutoExpander",
      // 1-5
      "keepOffTaskbar", "setApplicationIcon", "installSignalSource(15)", "installSignalSource(2)",
      "relaunchStarted", "createEngine(locale=en)",
      // 6-8: the language, then the panel's measures and the theme before any window
      "engine.getUserConfig", "engine.setLocale(en)", "theme.apply",
      // 11-18
      "setupStatusMenu", "start", "setupWindowSwitcher", "setupSnippetAutoExpander",
      "workspace.observeLaunchesAndTerminations",
      // 19
      "create hotkeyManager",
      // 20-23, 28: the rest of the settings through the settings path, in its order, the main key among them
      "updates.configure(1)", "clipboard.configure(1,1)", "hotkeys.register(mainLauncher,49,2048)",
      "hotkeys.applyScopeBindings(1)",
      "applyWindowSwitcherSettings", "applyMouseScrollSettings", "applySnippetAutoExpandSettings",
      "refreshStatusItem", "refreshClipboardMenuItem", "refreshSwitcherMenu",
      // 24-26
      "engine.hasFullDiskAccess", "refreshStatusItem", "refreshClipboardMenuItem", "refreshSwitcherMenu",
      "refreshMouseMenu", "refreshIndexMenu", "refreshDiagnosticsMenuItems", "engine.startBackgroundServices",
      "engine.getStartupRecovery",
      // 30, 32
      "rescanSources", "showPanel"};
  EXPECT_EQ(h.calls, expected);

  // 9: the panel gets the settings for its width, rows and density.
  ASSERT_TRUE(h.launcher->prefs.has_value());
  EXPECT_EQ(*h.launcher->prefs, h.prefs);
  // 22: the switcher tap knows the launcher's hot key and every registered one.
  EXPECT_EQ(h.tap->launcherKeyCode, 49u);
  EXPECT_EQ(h.tap->launcherModifiers, 2048u);
  EXPECT_EQ(h.tap->passthroughHotkeys, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{49, 2048}}));
  // 27: captured clipboard text reaches the engine.
  h.clipboard->onText("copied", "org.gnome.gedit");
  EXPECT_EQ(h.engine->clips, (std::vector<std::string>{"copied|org.gnome.gedit"}));
  // 29: the start-up line, with no content of the user's.
  auto msgs = logs.messages();
  EXPECT_NE(std::find(msgs.begin(), msgs.end(), "Tessarin v1.3 initialized (folders readable=true, input=false, clip=true)"),
            msgs.end());
  // 31: the reopen listener shows the panel whether or not it is visible; links go to the URL part.
  h.calls.clear();
  h.channel.send({platform::InstanceMessage::Kind::Reopen, {}});
  h.channel.send({platform::InstanceMessage::Kind::Reopen, {}});
  h.channel.send({platform::InstanceMessage::Kind::OpenUrls, {"tessarin:about", "tessarin:settings"}});
  EXPECT_EQ(h.calls, (CallLog{"showPanel", "showPanel", "openUrl(tessarin:about)",
                              "openUrl(tessarin:settings)"}));
  // 18: application launches trigger the apps rescan.
  h.calls.clear();
  h.workspace->observer();
  EXPECT_EQ(h.calls, (CallLog{"workspaceAppsChanged"}));
  // The engine's data folder and its index folder exist, private.
  EXPECT_EQ(h.engineConfigDir, h.data.path() + "/com.tessarin.app");
  EXPECT_TRUE(std::filesystem::is_directory(h.engineConfigDir + "/index"));
}

TEST(StartUp, TakenHotkeyFallsBackToOptionSpaceWithOneLogLine) {
  LogCapture logs;
  Harness h;
  h.prefs.hotkeyKeyCode = 3;
  h.prefs.hotkeyModifiers = 0x100;
  h.takenHotkeys = {{3, 0x100}};
  auto d = h.make();
  d->startUp();
  auto regs = h.callsFrom("hotkeys.register");
  ASSERT_GE(regs.size(), 2u);
  EXPECT_EQ(regs[0], "hotkeys.register(mainLauncher,3,256)");
  EXPECT_EQ(regs[1], "hotkeys.register(mainLauncher,49,2048)");
  EXPECT_EQ(d->hotkeyManager()->currentKeyCode(), 49u);
  EXPECT_EQ(d->hotkeyManager()->currentModifiers(), 2048u);
  auto msgs = logs.messages();
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), "Configured hotkey registration failed; falling back to Alt+Space"),
            1);
  // The switcher tap still gets the configured pair, as the settings hold it.
  EXPECT_EQ(h.tap->launcherKeyCode, 3u);
}

TEST(StartUp, FirstScreenTable) {
  struct Case {
    std::uint32_t onboardingVersion, onboardingStep;
    bool loginItem;
    std::string last;
    bool settingsSetAside = false;
  };
  const Case cases[] = {
      {1, 0, false, "showPanel"},
      {1, 0, true, "rescanSources"},  // a login-item launch starts silently
      {0, 2, false, "runOnboarding(2)"},
      {0, 1, true, "runOnboarding(1)"},  // onboarding resumes even after a login-item launch
      // Settings set aside as damaged start on the defaults, which is no first
      // run: no guide that would write its end over the user's file.
      {0, 0, false, "showPanel", true},
      {0, 0, true, "rescanSources", true},
  };
  for (const auto& c : cases) {
    Harness h;
    h.prefs.onboardingVersion = c.onboardingVersion;
    h.prefs.onboardingStep = c.onboardingStep;
    h.loginItem = c.loginItem;
    h.recovery.settingsSetAside = c.settingsSetAside;
    auto d = h.make();
    d->startUp();
    EXPECT_EQ(h.calls.back(), c.last);
  }
}

// Settings or data set aside at start are told once, with the toast, and
// stay in the status menu; a start with nothing set aside says nothing.
TEST(StartUp, WhatWasSetAsideIsToldOnceAndStaysInTheMenu) {
  {
    Harness h;
    auto d = h.make();
    d->startUp();
    ASSERT_NE(h.toast, nullptr);
    EXPECT_TRUE(h.toast->shown.empty());
    EXPECT_TRUE(d->startupNotes().empty());
  }
  Harness h;
  h.recovery.settingsSetAside = true;
  h.recovery.settingsCopyPath = "/data/config.toml.bak";
  h.recovery.databaseSetAside = true;
  h.recovery.databaseCopyPath = "/data/state.db.corrupt.1700000000";
  h.recovery.recovered = {RecoveredRows("user_snippets", 66), RecoveredRows("clipboard_history", 290)};
  h.recovery.olderDataFolder = "/share/com.kelvane.app";
  h.recovery.olderDataNotCopied = {"index: the data folder holds a file of that name"};
  auto d = h.make();
  d->startUp();
  const std::vector<std::string> notes = {
      "Settings file damaged: started on default settings. The damaged file was kept as /data/config.toml.bak.",
      "Data file damaged: a new one was started. The damaged file was kept as /data/state.db.corrupt.1700000000; "
      "recovered 290 clipboard items, 66 snippets.",
      "Data of the older version was not all copied: its folder was left as it was. Left in /share/com.kelvane.app "
      "(index: the data folder holds a file of that name)."};
  ASSERT_EQ(h.toast->shown.size(), 1u);
  std::string toast = "3 problems at start; see “Index & Maintenance” in the tray menu.";
  for (const std::string& note : notes) toast += " " + note;
  EXPECT_EQ(h.toast->shown[0].first, toast);
  EXPECT_EQ(d->startupNotes(),
            (std::vector<std::string>{
                "Settings file damaged: started on default settings. The damaged file was kept as config.toml.bak.",
                "Data file damaged: a new one was started. The damaged file was kept as state.db.corrupt.1700000000; "
                "recovered 290 clipboard items, 66 snippets.",
                "Data of the older version was not all copied: its folder was left as it was. Left in com.kelvane.app "
                "(index: the data folder holds a file of that name)."}));
}

// Several notices at start share one toast: it leads with a whole sentence
// that counts them and says where each is in full (the tray menu, or the
// log where no tray shows), and cuts no notice in the middle.
TEST(StartUp, NoticesJoinedInTheStartUpToastLeadWithWhereTheyAre) {
  struct Case {
    const char* language;
    bool tray;
    std::string lead;
  } cases[] = {
      {"en", true, "2 problems at start; see “Index & Maintenance” in the tray menu."},
      {"zh", true, "启动时发现 2 个问题，详见托盘菜单的「索引与维护」。"},
      {"en", false, "2 problems at start; see the log, tessarin.log."},
      {"zh", false, "启动时发现 2 个问题，详见日志 tessarin.log。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lead);
    Harness h;
    h.floatingToast = true;
    h.prefs.appLanguage = c.language;
    h.fp.statusItem->hostAvailable = c.tray;
    h.recovery.settingsSetAside = true;
    h.recovery.settingsCopyPath = h.data / "config.toml.bak";
    h.fp.defaults->setAsideFile = platform::SetAsideDefaults{h.data / "com.tessarin.app/defaults.conf", EFBIG};
    auto d = h.make();
    d->startUp();
    h.fp.dispatcher->runPending();
    auto& toast = dynamic_cast<FloatingHudToast&>(d->toast());
    ASSERT_TRUE(toast.isOnScreen());
    const QString whole = withoutSpaces(toast.text());
    const QString shown = shownToastText(toast);
    EXPECT_TRUE(shown.startsWith(withoutSpaces(c.lead))) << shown.toStdString();
    EXPECT_TRUE(whole.startsWith(shown)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar('.')) || shown.endsWith(QChar(0x3002))) << shown.toStdString();
    EXPECT_EQ(d->startupNotes().size(), 2u);
  }
}

// Each note leads with a short sentence that says what was so, in either
// language, where the user looks: damage, a size past the bound, or what
// stood in the place of a file (a folder, a link that leads nowhere), for the
// engine's files and the interface settings; and what the last close could
// not save, by kind of data and cause. The menu's line, which does not
// wrap, names the copy by its name; the toast names its path.
TEST(StartUp, EachNoteSaysWhatWasSoInEitherLanguage) {
  struct Case {
    std::string language;
    std::function<void(Harness&)> found;
    std::string inMenu;
    std::string path;  // of the copy, which the toast names in its place
  };
  const auto settings = [](std::string cause, std::string copy) {
    return [cause, copy](Harness& h) {
      h.recovery.settingsSetAside = true;
      h.recovery.settingsCause = cause;
      h.recovery.settingsCopyPath = copy;
    };
  };
  const auto database = [](std::string cause) {
    return [cause](Harness& h) {
      h.recovery.databaseSetAside = true;
      h.recovery.databaseCause = cause;
      h.recovery.databaseCopyPath = "/data/state.db.corrupt.17";
    };
  };
  const auto unsaved = [](std::vector<UnsavedAtClose> lost) {
    return [lost](Harness& h) { h.recovery.unsavedAtLastClose = lost; };
  };
  const auto defaults = [](int err) {
    return [err](Harness& h) {
      h.fp.defaults->setAsideFile = platform::SetAsideDefaults{"/config/com.tessarin.app/defaults.conf", err};
    };
  };
  const Case cases[] = {
      {"en", settings("too_large", "/data/config.toml.bak"),
       "Settings file too large to read: started on default settings. It was moved to config.toml.bak.",
       "/data/config.toml.bak"},
      {"zh", settings("too_large", "/data/config.toml.bak"),
       "设置文件过大，无法读取：已使用默认设置启动。该文件已移至 config.toml.bak。", "/data/config.toml.bak"},
      {"en", settings("dangling_link", ""), "Settings file is a link that leads nowhere: started on default settings.",
       ""},
      {"zh", settings("folder", ""), "设置文件是一个文件夹：已使用默认设置启动。", ""},
      {"en", settings("damaged", "/data/config.toml.bak"),
       "Settings file damaged: started on default settings. The damaged file was kept as config.toml.bak.",
       "/data/config.toml.bak"},
      {"en", database("dangling_link"),
       "Data file was a link that leads nowhere: a new one was started. It was moved aside as state.db.corrupt.17.",
       "/data/state.db.corrupt.17"},
      {"zh", database("not_regular_file"), "数据文件原非普通文件：已新建数据文件。原文件已移至 state.db.corrupt.17。",
       "/data/state.db.corrupt.17"},
      {"en", unsaved({UnsavedAtClose("clipboard", 3, "database_in_use")}),
       "3 clipboard changes could not be saved when Tessarin last closed: another program was using the database.",
       ""},
      {"zh", unsaved({UnsavedAtClose("clipboard", 3, "database_in_use")}),
       "Tessarin 上次关闭时有 3 项剪贴板更改未能保存：另一个程序正在使用数据库。", ""},
      {"en", unsaved({UnsavedAtClose("learning", 1, "time_ran_out")}),
       "1 search ranking change could not be saved when Tessarin last closed: time ran out while closing.", ""},
      {"zh", unsaved({UnsavedAtClose("snippet", 2, "disk_full")}), "Tessarin 上次关闭时有 2 项文本片段更改未能保存：磁盘已满。",
       ""},
      {"en", unsaved({UnsavedAtClose("alias", 2, "store_error")}),
       "2 alias changes could not be saved when Tessarin last closed: the database reported an error (see "
       "tessarin.log).",
       ""},
      {"en", defaults(EFBIG),
       "Interface settings file defaults.conf is larger than 1 MiB: it was not read. Panel positions are kept for this "
       "run only.",
       "/config/com.tessarin.app/defaults.conf"},
      {"zh", defaults(EFBIG), "界面设置文件 defaults.conf 大于 1 MiB：未读取。面板位置等仅在本次运行中保留。",
       "/config/com.tessarin.app/defaults.conf"},
      {"en", defaults(EINVAL),
       "Interface settings file defaults.conf is not a regular file: it was not read. Panel positions are kept for "
       "this run only.",
       "/config/com.tessarin.app/defaults.conf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inMenu);
    Harness h;
    h.prefs.appLanguage = c.language;
    c.found(h);
    auto d = h.make();
    d->startUp();
    std::string toast = c.inMenu;
    if (!c.path.empty()) {
      const std::string name = c.path.substr(c.path.rfind('/') + 1);
      ASSERT_NE(toast.find(name), std::string::npos);
      toast.replace(toast.find(name), name.size(), c.path);
    }
    ASSERT_EQ(h.toast->shown.size(), 1u);
    EXPECT_EQ(h.toast->shown[0].first, toast);
    EXPECT_EQ(d->startupNotes(), std::vector<std::string>{c.inMenu});
  }
}

namespace {

// The configured main hot key, the keys other programs hold and whether a
// tray host shows the status item.
void withMainHotkey(Harness& h, std::uint32_t key, std::uint32_t mods,
                    std::vector<std::pair<std::uint32_t, std::uint32_t>> taken, bool trayHost) {
  h.prefs.hotkeyKeyCode = key;
  h.prefs.hotkeyModifiers = mods;
  h.takenHotkeys = std::move(taken);
  h.fp.statusItem->hostAvailable = trayHost;
}

}  // namespace

// Neither the configured main hot key nor the fallback can be had and no
// tray host shows the status item: the panel shows once at start, saying
// which keys failed, so the user is not left with no way in and no word.
TEST(StartUp, WithoutAnyHotKeyOrStatusAreaThePanelShowsOnceSayingWhy) {
  struct Case {
    std::uint32_t key, mods;  // configured main hot key
    std::vector<std::pair<std::uint32_t, std::uint32_t>> taken;
    bool trayHost;
    bool loginItem;
    std::uint32_t onboardingVersion;
    CallLog expected;  // from the first notice or panel call to the end
  };
  const std::string both = "Hot keys Ctrl+Alt+J and Alt+Space are unavailable; run tessarin again to open this panel";
  const std::string one = "Hot key Alt+Space is unavailable; run tessarin again to open this panel";
  const Case cases[] = {
      // a login-item start, otherwise silent, shows the panel with the word
      {38, 0x1800, {{38, 0x1800}, {49, 0x0800}}, false, true, 1, {"showFooterNotice(" + both + ")", "showPanel"}},
      // the default key is the fallback: named once, the panel shown once
      {49, 0x0800, {{49, 0x0800}}, false, false, 1, {"showFooterNotice(" + one + ")", "showPanel"}},
      // first run: onboarding, and the panel with the word beside it
      {38, 0x1800, {{38, 0x1800}, {49, 0x0800}}, false, false, 0,
       {"showFooterNotice(" + both + ")", "runOnboarding(0)", "showPanel"}},
      // the status item is a way in: a login-item start stays silent
      {38, 0x1800, {{38, 0x1800}, {49, 0x0800}}, true, true, 1, {}},
      // the fallback is a way in
      {38, 0x1800, {{38, 0x1800}}, false, true, 1, {}},
  };
  for (const auto& c : cases) {
    LogCapture logs;
    Harness h;
    withMainHotkey(h, c.key, c.mods, c.taken, c.trayHost);
    h.prefs.onboardingVersion = c.onboardingVersion;
    h.loginItem = c.loginItem;
    auto d = h.make();
    d->startUp();
    CallLog tail;
    for (const auto& call : h.callsFrom("rescanSources"))
      if (call != "rescanSources") tail.push_back(call);
    EXPECT_EQ(tail, c.expected) << c.key << " tray " << c.trayHost;
    const auto msgs = logs.messages();
    const bool logged = std::any_of(msgs.begin(), msgs.end(), [](const std::string& m) {
      return m.rfind("No main hot key could be registered and no status area is running: ", 0) == 0;
    });
    EXPECT_EQ(logged, !c.expected.empty()) << c.key << " tray " << c.trayHost;
  }
}

// Once the hot keys are registered the terminal hears which key opens the
// panel, or which keys failed and what way in is left.
TEST(StartUp, TheTerminalHearsTheSummonKeyOrTheKeysThatFailed) {
  struct Case {
    std::uint32_t key, mods;  // configured main hot key
    std::vector<std::pair<std::uint32_t, std::uint32_t>> taken;
    bool trayHost;
    std::string language;
    std::vector<std::string> lines;
  };
  const std::string tray = "Open the panel from the tray icon or by running tessarin again; "
                           "Settings → General → Summon Hotkey sets another key.";
  const std::string noTray =
      "Open the panel by running tessarin again; Settings → General → Summon Hotkey sets another key.";
  const Case cases[] = {
      {49, 0x0800, {}, true, "en", {"Tessarin is running: Alt+Space opens its panel."}},
      {38, 0x1800, {}, false, "en", {"Tessarin is running: Ctrl+Alt+J opens its panel."}},
      {38, 0x1800, {{38, 0x1800}}, true, "en",
       {"Tessarin is running: Alt+Space opens its panel (Ctrl+Alt+J is unavailable)."}},
      {49, 0x0800, {{49, 0x0800}}, false, "en",
       {"Tessarin is running, but Alt+Space is unavailable: another program holds it (the window manager, often).",
        noTray}},
      {38, 0x1800, {{38, 0x1800}, {49, 0x0800}}, true, "en",
       {"Tessarin is running, but Ctrl+Alt+J and Alt+Space are unavailable: other programs hold them (the window "
        "manager, often).",
        tray}},
      {49, 0x0800, {}, false, "zh", {"Tessarin 正在运行：按 Alt+Space 打开面板。"}},
      {38, 0x1800, {{38, 0x1800}}, false, "zh", {"Tessarin 正在运行：按 Alt+Space 打开面板（Ctrl+Alt+J 不可用）。"}},
      {49, 0x0800, {{49, 0x0800}}, true, "zh",
       {"Tessarin 正在运行，但快捷键 Alt+Space 不可用：已被其他程序占用（通常是窗口管理器）。",
        "请点击托盘图标或再次运行 tessarin 打开面板；可在「设置 → 通用 → 呼出快捷键」中另设快捷键。"}},
      {38, 0x1800, {{38, 0x1800}, {49, 0x0800}}, false, "zh",
       {"Tessarin 正在运行，但快捷键 Ctrl+Alt+J 与 Alt+Space 均不可用：已被其他程序占用（通常是窗口管理器）。",
        "请再次运行 tessarin 打开面板；可在「设置 → 通用 → 呼出快捷键」中另设快捷键。"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.front());
    Harness h;
    withMainHotkey(h, c.key, c.mods, c.taken, c.trayHost);
    h.prefs.appLanguage = c.language;
    auto d = h.make();
    d->startUp();
    EXPECT_EQ(h.terminal, c.lines);
    // Said once: a later change of the settings says nothing there.
    d->applyPreferences(h.prefs, SettingsSections::all());
    EXPECT_EQ(h.terminal, c.lines);
  }
}

TEST(StartUp, NoHotKeyNoticeInBothLanguages) {
  EXPECT_EQ(noHotkeyNotice({40, 0x0100}, {49, 0x0800}, false),
            "快捷键 Super+K 与 Alt+Space 均不可用；再次运行 tessarin 即可打开此面板");
  EXPECT_EQ(noHotkeyNotice({49, 0x0800}, {49, 0x0800}, false), "快捷键 Alt+Space 不可用；再次运行 tessarin 即可打开此面板");
  EXPECT_EQ(noHotkeyNotice({49, 0x1A00}, {49, 0x0800}, true),
            "Hot keys Ctrl+Alt+Shift+Space and Alt+Space are unavailable; run tessarin again to open this panel");
}

TEST(StartUp, LanguageSettingReachesEngineAndAlert) {
  Harness h;
  h.systemLanguages = {"fr-FR"};
  h.prefs.appLanguage = "zh";
  auto d = h.make();
  d->startUp();
  EXPECT_EQ(h.callsFrom("createEngine").front(), "createEngine(locale=en)");  // system language at creation
  EXPECT_EQ(h.engine->lastLocale, "zh-Hans");
}

TEST(StartUp, EngineFailureShowsAlertInResolvedLanguageAndEnds) {
  struct Case {
    std::vector<std::string> system;
    std::string title;
    std::string textStart;
  };
  const Case cases[] = {
      {{"zh-TW"}, "无法初始化本地搜索引擎", "请检查数据目录权限（"},
      {{"en-GB"}, "Could Not Initialize Local Search Engine", "Please check permissions for "},
      {{}, "Could Not Initialize Local Search Engine", "Please check permissions for "},
  };
  for (const auto& c : cases) {
    Harness h;
    h.systemLanguages = c.system;
    h.l10n.apply("system");
    h.engineError = "database disk image is malformed";
    auto d = h.make();
    d->startOnce();
    ASSERT_TRUE(h.alert.has_value());
    EXPECT_EQ(h.alert->title, c.title);
    EXPECT_EQ(h.alert->text.rfind(c.textStart, 0), 0u) << h.alert->text;
    EXPECT_NE(h.alert->text.find(h.data.path() + "/com.tessarin.app"), std::string::npos);
    EXPECT_NE(h.alert->text.find("\n\ndatabase disk image is malformed"), std::string::npos);
    EXPECT_EQ(h.systemLog, (std::vector<std::string>{"[Tessarin] Engine init failed: database disk image is malformed"}));
    // Nothing after the failed step: the alert, then the end.
    EXPECT_EQ(h.calls.back(), "terminate(1)");
    EXPECT_EQ(h.calls[h.calls.size() - 2], "alert");
    EXPECT_FALSE(d->engine());
    EXPECT_FALSE(d->hotkeyManager());
    EXPECT_TRUE(d->isTerminating());
  }
}

// A full disk is named as the cause, not the folder's permissions: found in
// the engine's message, or by the folder's file system having no room. So
// is another program holding the database past the busy wait.
TEST(StartUp, AnEngineThatCannotStartNamesTheCause) {
  struct Case {
    std::string language;
    std::string error;
    bool noRoom;
    std::string textStart;
  };
  const Case cases[] = {
      {"en", "Storage error: database or disk is full", false, "The disk holding "},
      {"en", "Storage error: No space left on device", false, "The disk holding "},
      {"en", "Storage error: unable to open database file", true, "The disk holding "},
      {"zh-Hans", "存储错误：database or disk is full", false, "数据目录所在的磁盘已满（"},
      {"en", "Storage error: unable to open database file", false, "Please check permissions for "},
      {"en", "Storage error: database is locked", false, "Another program is using Tessarin's database in "},
      {"zh-Hans", "存储错误：database is locked", false, "另一个程序正在使用 Tessarin 的数据库（"},
      {"en", "Storage error: database table is locked", false, "Another program is using Tessarin's database in "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Harness h;
    h.l10n.apply(c.language);
    h.engineError = c.error;
    h.diskFull = c.noRoom;
    auto d = h.make();
    d->startOnce();
    ASSERT_TRUE(h.alert.has_value());
    EXPECT_EQ(h.alert->text.rfind(c.textStart, 0), 0u) << h.alert->text;
    EXPECT_NE(h.alert->text.find(h.data.path() + "/com.tessarin.app"), std::string::npos);
    EXPECT_NE(h.alert->text.find("\n\n" + c.error), std::string::npos);
  }
  const AlertSpec en = engineFailureAlert("en", "/d", "x", true);
  EXPECT_EQ(en.text, "The disk holding /d is full. Free some space, then relaunch Tessarin.\n\nx");
  const AlertSpec zh = engineFailureAlert("zh-Hans", "/d", "x", true);
  EXPECT_EQ(zh.text, "数据目录所在的磁盘已满（/d）。请释放一些空间后重新启动 Tessarin。\n\nx");
}

// What the engine could not save reaches the user once it says so: in the
// panel's footer while the panel shows, else in the toast.
TEST(EngineCallback, AChangeTheEngineCouldNotSaveIsToldWhereTheUserLooks) {
  Harness h;
  auto d = h.make();
  d->startUp();
  const std::string full = "The disk is full: clipboard history could not be saved";
  h.launcher->hidePanel();
  h.toast->shown.clear();
  h.calls.clear();
  std::thread([cb = h.callback, full] { cb->onStoreFailure(StoreFailure("clipboard", true, full)); }).join();
  EXPECT_TRUE(h.toast->shown.empty());  // waits for the main thread
  h.fp.dispatcher->runPending();
  ASSERT_EQ(h.toast->shown.size(), 1u);
  EXPECT_EQ(h.toast->shown[0].first, full);
  EXPECT_EQ(h.toast->shown[0].second, "exclamationmark.triangle.fill");

  const std::string refused = "Snippet could not be saved: Invalid input: keyword and content required";
  h.launcher->showPanel();
  h.calls.clear();
  h.callback->onStoreFailure(StoreFailure("snippet", false, refused));
  h.fp.dispatcher->runPending();
  EXPECT_EQ(h.calls, CallLog{"footer(" + refused + ")"});
  EXPECT_EQ(h.toast->shown.size(), 1u);
}

TEST(StartUp, RelaunchStopsStartUpEarly) {
  Harness h;
  h.relaunchStarts = true;
  auto d = h.make();
  d->startUp();
  EXPECT_EQ(h.calls.back(), "relaunchStarted");
  EXPECT_FALSE(d->engine());
}

TEST(Shutdown, StopListOrderOnSignalQuitAndTerminate) {
  Harness h;
  auto d = h.make();
  d->startUp();
  const CallLog stopList = {"tap.uninstall",   "create windowTilingManager", "tiling.unregisterHotkeys",
                            "tiling.removeDragTap", "mouse.stop(nowait)",      "snippets.stop",
                            "hotkeys.unregisterAll"};
  // SIGTERM: the stop list, then the terminate request with status 0.
  h.calls.clear();
  h.signalHandlers.at(SIGTERM)();
  CallLog expected = stopList;
  expected.push_back("terminate(0)");
  EXPECT_EQ(h.calls, expected);
  // SIGINT and the terminate callback again: harmless repeats; the tiling manager is kept.
  h.calls.clear();
  h.signalHandlers.at(SIGINT)();
  d->stop();
  CallLog again = {"tap.uninstall", "tiling.unregisterHotkeys", "tiling.removeDragTap", "mouse.stop(nowait)",
                   "snippets.stop", "hotkeys.unregisterAll"};
  CallLog twice = again;
  twice.push_back("terminate(0)");
  twice.insert(twice.end(), again.begin(), again.end());
  EXPECT_EQ(h.calls, twice);
  // Menu Quit: the stop list, then the terminate request.
  h.calls.clear();
  d->quit();
  CallLog quit = again;
  quit.push_back("terminate(0)");
  EXPECT_EQ(h.calls, quit);
}

TEST(Shutdown, SignalAfterEarlyEndSkipsMissingHotkeyManager) {
  Harness h;
  h.engineError = "no";
  auto d = h.make();
  d->startUp();
  h.calls.clear();
  h.signalHandlers.at(SIGTERM)();
  EXPECT_EQ(h.calls, (CallLog{"tap.uninstall", "create windowTilingManager", "tiling.unregisterHotkeys",
                              "tiling.removeDragTap", "mouse.stop(nowait)", "snippets.stop", "terminate(0)"}));
}

TEST(Shutdown, SignalHandlerOutlivingDelegateOnlyTerminates) {
  Harness h;
  auto d = h.make();
  d->startUp();
  auto handler = h.signalHandlers.at(SIGTERM);
  d.reset();
  h.calls.clear();
  handler();
  EXPECT_EQ(h.calls, (CallLog{"terminate(0)"}));
}

TEST(Closures, HotkeysToggleThePanelAndDoNothingOnceDelegateIsGone) {
  Harness h;
  auto d = h.make();
  d->startUp();
  auto main = d->onMainHotkeyClosure();
  auto slot = d->onSlotHotkeyClosure();
  auto clip = d->recordClipboardTextClosure();
  h.calls.clear();
  main();  // visible after start-up: hides
  main();  // shows
  slot(GlobalHotkeySlot::fileSearch);
  slot(GlobalHotkeySlot::workspaces);
  EXPECT_EQ(h.calls, (CallLog{"hidePanel", "showPanel", "toggleScopePanel(" +
                                                                   std::to_string(int(SearchScope::file)) + ")",
                              "toggleScopePanel(" + std::to_string(int(SearchScope::workspace)) + ")"}));
  auto engine = h.engine;
  d.reset();
  h.calls.clear();
  main();
  slot(GlobalHotkeySlot::clipboard);
  clip("x", "y");
  EXPECT_TRUE(h.calls.empty());
  EXPECT_TRUE(engine->clips.empty());
}

TEST(Closures, SwitcherSavesItsStyleAndRunsTheHotkeysItPassesOn) {
  Harness h;
  auto d = h.make();
  d->startUp();
  auto& deps = *h.switcherDeps;
  h.calls.clear();
  deps.saveStyle("list");
  EXPECT_EQ(d->userPrefs()->windowSwitcherStyle, "list");
  ASSERT_FALSE(h.engine->saved.empty());
  EXPECT_EQ(h.engine->saved.back().windowSwitcherStyle, "list");
  h.calls.clear();
  deps.runHotkey(49, 2048);  // the main key, pressed while a session held the keyboard
  deps.runHotkey(7, 0x0100);  // no hot key of ours
  EXPECT_EQ(h.calls, (CallLog{"hotkeys.trigger(49,2048)", "hidePanel", "hotkeys.trigger(7,256)"}));
  auto runHotkey = deps.runHotkey;
  d.reset();
  h.calls.clear();
  runHotkey(49, 2048);
  EXPECT_TRUE(h.calls.empty());
}

TEST(Closures, OnboardingCompletionReappliesAndShowsPanel) {
  Harness h;
  h.prefs.onboardingVersion = 0;
  auto d = h.make();
  d->startUp();
  h.calls.clear();
  auto done = h.prefs;
  done.onboardingVersion = 1;
  h.engine->fda = false;
  d->onboardingCompletedClosure()(done);
  // The whole settings order, then the engine's access flag, the menus
  // again with it, and the panel.
  const CallLog menus = {"refreshStatusItem", "refreshClipboardMenuItem", "refreshSwitcherMenu",
                         "refreshMouseMenu",  "refreshIndexMenu",         "refreshDiagnosticsMenuItems"};
  CallLog expected = {"theme.apply",
                      "updates.configure(0)",
                      "clipboard.configure(1,0)",
                      "hotkeys.register(mainLauncher,49,2048)",
                      "hotkeys.applyScopeBindings(0)",
                      "applyWindowSwitcherSettings",
                      "applyMouseScrollSettings",
                      "applySnippetAutoExpandSettings"};
  expected.insert(expected.end(), menus.begin(), menus.end());
  expected.insert(expected.end(), {"engine.notifyPanelShown", "engine.hasFullDiskAccess"});
  expected.insert(expected.end(), menus.begin(), menus.end());
  expected.push_back("showPanel");
  EXPECT_EQ(h.calls, expected);
  EXPECT_EQ(d->userPrefs()->onboardingVersion, 1u);
  EXPECT_EQ(*h.launcher->prefs, done);
  EXPECT_FALSE(d->indexState().foldersReadable);
}

TEST(Settings, ApplyPreferencesRunsTheSettingsOrder) {
  Harness h;
  auto d = h.make();
  d->startUp();
  h.calls.clear();
  auto next = h.prefs;
  next.hotkeyKeyCode = 3;
  next.clipboardEnabled = false;
  next.autoCheckUpdates = true;
  next.panelWidth = 1500;
  d->applyPreferences(next);
  EXPECT_EQ(h.calls, (CallLog{"theme.apply", "updates.configure(1)", "clipboard.configure(0,0)",
                              "hotkeys.register(mainLauncher,3,2048)", "hotkeys.applyScopeBindings(0)",
                              "applyWindowSwitcherSettings",
                              "applyMouseScrollSettings", "applySnippetAutoExpandSettings", "refreshStatusItem",
                              "refreshClipboardMenuItem", "refreshSwitcherMenu", "refreshMouseMenu",
                              "refreshIndexMenu", "refreshDiagnosticsMenuItems"}));
  EXPECT_EQ(*d->userPrefs(), next);
  EXPECT_EQ(*h.launcher->prefs, next);  // the panel clamps its width itself
  // The main key is registered in the same order, and the tap learns it.
  EXPECT_EQ(h.tap->launcherKeyCode, 3u);
  EXPECT_EQ(d->hotkeyManager()->currentKeyCode(), 3u);
}

// A change names its sections: it is saved first, then only their modules
// apply it, with the menus that show them.
TEST(Settings, AChangeAppliesOnlyTheSectionsItNames) {
  using S = SettingsSection;
  struct Case {
    SettingsSections sections;
    CallLog expected;
  };
  const Case cases[] = {
      {{}, {"engine.saveUserConfig"}},
      {S::panel, {"engine.saveUserConfig"}},  // the panel takes them without a call of its own
      {S::appearance, {"engine.saveUserConfig", "theme.apply"}},
      {S::updates, {"engine.saveUserConfig", "updates.configure(0)"}},
      {S::clipboard, {"engine.saveUserConfig", "clipboard.configure(0,0)", "refreshClipboardMenuItem"}},
      // The clipboard history's key is one of them: its item names the key registered.
      {S::scopeHotkeys, {"engine.saveUserConfig", "hotkeys.applyScopeBindings(0)", "refreshClipboardMenuItem"}},
      {S::windowSwitcher, {"engine.saveUserConfig", "applyWindowSwitcherSettings", "refreshSwitcherMenu"}},
      {S::switcherOptions, {"engine.saveUserConfig", "refreshSwitcherMenu"}},
      {S::tilingAndMouse, {"engine.saveUserConfig", "applyMouseScrollSettings"}},
      {S::snippets, {"engine.saveUserConfig", "applySnippetAutoExpandSettings"}},
      {{S::clipboard, S::snippets},
       {"engine.saveUserConfig", "clipboard.configure(0,0)", "applySnippetAutoExpandSettings",
        "refreshClipboardMenuItem"}},
  };
  for (const auto& c : cases) {
    Harness h;
    auto d = h.make();
    d->startUp();
    h.calls.clear();
    d->settingsStore().change(c.sections, [](UserPreferences& p) {
      p.clipboardEnabled = false;
      p.panelWidth = 1000;
    });
    EXPECT_EQ(h.calls, c.expected);
    EXPECT_FALSE(d->userPrefs()->clipboardEnabled);
    EXPECT_EQ(h.engine->saved.back().panelWidth, 1000u);
    EXPECT_EQ(h.launcher->prefs->panelWidth, c.sections.has(S::panel) ? 1000u : h.prefs.panelWidth);
  }
}

TEST(Settings, AFailedSaveIsReportedAndTheRunningCopyKeepsTheChange) {
  LogCapture logs;
  Harness h;
  auto d = h.make();
  d->startUp();
  EXPECT_TRUE(d->persistUserPrefs());
  EXPECT_EQ(h.engine->saved.size(), 1u);
  h.engine->saveError = "Storage error: disk full";
  EXPECT_FALSE(d->persistUserPrefs());
  auto msgs = logs.messages();
  EXPECT_NE(std::find(msgs.begin(), msgs.end(), "Saving the settings failed: Storage error: disk full"), msgs.end());
  EXPECT_EQ(h.engine->saved.size(), 1u);
}

TEST(EngineCallback, AFolderOfTheRootSetThatCannotBeReadLimitsTheIndex) {
  Harness h;
  h.prefs.rootSet = {"~", "/kv-missing-root/Projects"};
  auto d = h.make();
  d->startUp();
  EXPECT_FALSE(d->indexState().foldersReadable);
  // The engine's report that all is well does not hide it: the menu shows
  // the limited index and offers "Check Folder Access…".
  h.callback->onIndexStatus(IndexStatus::ready(12, true));
  h.fp.dispatcher->runPending();
  EXPECT_FALSE(d->indexState().foldersReadable);
  EXPECT_EQ(d->indexState().phase, IndexMenuPhase::degraded);
  // Readable roots only ("~" is the home folder): ready again at the next check.
  UserPreferences readable = *d->userPrefs();
  readable.rootSet = {"~"};
  d->applyPreferences(readable);
  h.callback->onIndexStatus(IndexStatus::ready(12, true));
  h.fp.dispatcher->runPending();
  EXPECT_EQ(d->indexState().phase, IndexMenuPhase::ready);
}

// A root the engine left out of the settings file limits the index as one
// refused since start would; the next save writes the file without it, and
// the index is ready again at the next check.
TEST(EngineCallback, ARootLeftOutOfTheSettingsFileLimitsTheIndexUntilASave) {
  Harness h;
  h.prefs.rootSet = {"~"};
  h.prefs.refusedRoots = {RefusedRoot("/proc", "system_area")};
  auto d = h.make();
  d->startUp();
  EXPECT_FALSE(d->indexState().foldersReadable);
  h.callback->onIndexStatus(IndexStatus::ready(12, true));
  h.fp.dispatcher->runPending();
  EXPECT_EQ(d->indexState().phase, IndexMenuPhase::degraded);

  ASSERT_TRUE(d->persistUserPrefs());
  EXPECT_EQ(h.engine->saved.back().rootSet, std::vector<std::string>{"~"});
  EXPECT_TRUE(d->userPrefs()->refusedRoots.empty());
  h.callback->onIndexStatus(IndexStatus::ready(12, true));
  h.fp.dispatcher->runPending();
  EXPECT_EQ(d->indexState().phase, IndexMenuPhase::ready);
}

TEST(EngineCallback, ResultsHopToMainThreadAndStopAfterDelegateIsGone) {
  Harness h;
  auto d = h.make();
  d->startUp();
  h.calls.clear();
  auto cb = h.callback;
  std::thread worker([&] { cb->onResults(SearchResultBatch(7, SearchScope::default_, {}, 0, 0, true)); });
  worker.join();
  EXPECT_TRUE(h.calls.empty());  // not yet: waits for the main thread
  h.fp.dispatcher->runPending();
  EXPECT_EQ(h.calls, (CallLog{"onResults(7)"}));
  // Index reports: the shell's state first, then the menu, then the panel.
  h.calls.clear();
  std::thread([&] { cb->onIndexStatus(IndexStatus::ready(12, false)); }).join();
  h.fp.dispatcher->runPending();
  EXPECT_EQ(h.calls, (CallLog{"refreshIndexMenu", "refreshDiagnosticsMenuItems", "indexStateChanged"}));
  EXPECT_EQ(h.launcher->index, d->indexState());
  EXPECT_EQ(d->indexState().indexedFileCount, 12u);
  EXPECT_EQ(d->indexState().phase, IndexMenuPhase::degraded);
  cb->onIndexStatus(IndexStatus::scanning());
  d.reset();
  h.calls.clear();
  h.fp.dispatcher->runPending();
  EXPECT_TRUE(h.calls.empty());
}

TEST(DefaultParts, StatusItemShowsBasicMenuAndQuitRunsStopList) {
  Harness h;
  h.useDefaultParts = true;
  auto d = h.make();
  d->startUp();
  auto* item = h.fp.statusItem;
  EXPECT_TRUE(item->isVisible());
  EXPECT_FALSE(item->icon.isNull());
  ASSERT_NE(item->menu.find("menu.summon"), nullptr);
  EXPECT_EQ(item->menu.find("menu.summon")->title, "Show Tessarin");
  ASSERT_NE(item->menu.find("menu.quit"), nullptr);
  EXPECT_EQ(item->menu.find("menu.quit")->title, "Quit Tessarin");
  h.calls.clear();
  item->menu.find("menu.quit")->onTrigger();
  EXPECT_EQ(h.calls.back(), "terminate(0)");
  EXPECT_NE(std::find(h.calls.begin(), h.calls.end(), "hotkeys.unregisterAll"), h.calls.end());
}

TEST(DefaultParts, NoTrayHostKeepsRunning) {
  Harness h;
  h.useDefaultParts = true;
  h.fp.statusItem->hostAvailable = false;
  auto d = h.make();
  d->startUp();
  EXPECT_TRUE(d->engine());
  EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "terminate(0)"), 0);
}
