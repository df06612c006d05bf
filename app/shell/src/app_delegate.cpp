#include "tessarin/shell/app_delegate.h"

#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "shell_request_handler.h"
#include "tessarin/shell/app_url_route.h"
#include "tessarin/binding_error.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/files.h"
#include "tessarin/platform/relaunch.h"
#include "tessarin/base/app_info.h"
#include "tessarin/base/data_folders.h"
#include "tessarin/base/l10n.h"
#include "tessarin/shell/status_menu_model.h"
#include "tessarin/views/floating_toast.h"
#include "tessarin/views/theme_manager.h"
#include "tessarin/windows/window_layouts.h"

namespace tessarin {
namespace {

// Option-Space, taken when the configured main hot key cannot be had.

// The engine hands its events over on its own threads; they reach the
// delegate on the main thread only, and only while it lives. Its log lines
// go to the log file at once, on the thread that wrote them: the last ones
// come while the engine is released, with the main thread waiting in the
// release and the delegate gone.
class CallbackBridge final : public SearchCallback {
 public:
  CallbackBridge(std::function<void(SearchResultBatch)> results, std::function<void(IndexStatus)> index,
                 std::function<void(StoreFailure)> failure, platform::Logger engineLog)
      : results_(std::move(results)),
        index_(std::move(index)),
        failure_(std::move(failure)),
        engineLog_(std::move(engineLog)) {}
  void onResults(SearchResultBatch batch) override { results_(std::move(batch)); }
  void onIndexStatus(IndexStatus status) override { index_(std::move(status)); }
  void onStoreFailure(StoreFailure failure) override { failure_(std::move(failure)); }
  void onLog(std::string line) override { engineLog_.error(line); }

 private:
  std::function<void(SearchResultBatch)> results_;
  std::function<void(IndexStatus)> index_;
  std::function<void(StoreFailure)> failure_;
  platform::Logger engineLog_;
};

std::string describeError(const std::exception& e) {
  if (auto* f = dynamic_cast<const FfiEngineError*>(&e)) return f->msg();
  if (auto* b = dynamic_cast<const BindingError*>(&e)) return b->description();
  return e.what();
}

void markExcludedFromBackup(const std::filesystem::path& dir) {
  // The cache-directory tag tells backup tools to leave the folder out.
  std::filesystem::path tag = dir / "CACHEDIR.TAG";
  std::error_code ec;
  if (std::filesystem::exists(tag, ec)) return;
  platform::writeFileAtomic(tag.string(),
                            "Signature: 8a477f597d28d172789f06886806bc55\n"
                            "# This folder holds Tessarin's rebuildable file index.\n",
                            0644);
}

// What a factory makes, else the fallback's.
template <class Factory, class Fallback, class... Args>
auto madeOr(const Factory& factory, const Fallback& fallback, Args&&... args) {
  decltype(fallback()) made;
  if (factory) made = factory(std::forward<Args>(args)...);
  return made ? std::move(made) : fallback();
}

// The Null version of a module, as its interface.
template <class Interface, class Null>
std::unique_ptr<Interface> null() {
  return std::make_unique<Null>();
}

}  // namespace

std::string noHotkeyNotice(std::pair<std::uint32_t, std::uint32_t> configured,
                           std::pair<std::uint32_t, std::uint32_t> fallback, bool english) {
  const std::string a = linuxHotkeyDisplayString(configured.first, configured.second);
  const std::string b = linuxHotkeyDisplayString(fallback.first, fallback.second);
  if (configured == fallback) {
    return english ? "Hot key " + a + " is unavailable; run tessarin again to open this panel"
                   : "快捷键 " + a + " 不可用；再次运行 tessarin 即可打开此面板";
  }
  return english ? "Hot keys " + a + " and " + b + " are unavailable; run tessarin again to open this panel"
                 : "快捷键 " + a + " 与 " + b + " 均不可用；再次运行 tessarin 即可打开此面板";
}

std::vector<std::string> summonKeyTerminalLines(std::pair<std::uint32_t, std::uint32_t> configured,
                                                const MainHotkeyOutcome& got, bool statusArea, bool english) {
  const std::string wanted = linuxHotkeyDisplayString(configured.first, configured.second);
  if (got.registered) {
    const std::string keys = linuxHotkeyDisplayString(got.keyCode, got.modifiers);
    if (got.configuredInForce)
      return {english ? "Tessarin is running: " + keys + " opens its panel."
                      : "Tessarin 正在运行：按 " + keys + " 打开面板。"};
    return {english ? "Tessarin is running: " + keys + " opens its panel (" + wanted + " is unavailable)."
                    : "Tessarin 正在运行：按 " + keys + " 打开面板（" + wanted + " 不可用）。"};
  }
  // Start-up tried the fallback too, unless it was the configured key.
  const std::string fallback = linuxHotkeyDisplayString(kMainHotkeyFallback.first, kMainHotkeyFallback.second);
  std::string failed;
  if (configured == kMainHotkeyFallback)
    failed = english ? "Tessarin is running, but " + wanted + " is unavailable: another program holds it"
                     : "Tessarin 正在运行，但快捷键 " + wanted + " 不可用：已被其他程序占用";
  else
    failed = english ? "Tessarin is running, but " + wanted + " and " + fallback +
                           " are unavailable: other programs hold them"
                     : "Tessarin 正在运行，但快捷键 " + wanted + " 与 " + fallback + " 均不可用：已被其他程序占用";
  failed += english ? " (the window manager, often)." : "（通常是窗口管理器）。";
  std::string wayIn;
  if (english)
    wayIn = std::string(statusArea ? "Open the panel from the tray icon or by running tessarin again"
                                   : "Open the panel by running tessarin again") +
            "; Settings → General → Summon Hotkey sets another key.";
  else
    wayIn = std::string(statusArea ? "请点击托盘图标或再次运行 tessarin 打开面板" : "请再次运行 tessarin 打开面板") +
            "；可在「设置 → 通用 → 呼出快捷键」中另设快捷键。";
  return {failed, wayIn};
}

bool errorSaysDiskFull(const std::string& error) {
  return error.find("disk is full") != std::string::npos || error.find("No space left on device") != std::string::npos;
}

bool folderOnFullDisk(const std::string& folder) {
  struct statvfs fs {};
  // The folder may not exist yet: the nearest one that does.
  std::filesystem::path at(folder);
  std::error_code ec;
  while (!at.empty() && !std::filesystem::exists(at, ec) && at.has_parent_path() && at != at.parent_path())
    at = at.parent_path();
  return ::statvfs(at.c_str(), &fs) == 0 && fs.f_bavail == 0;
}

bool errorSaysDatabaseInUse(const std::string& error) {
  // SQLite's words when another connection held its lock past the busy wait.
  return error.find("database is locked") != std::string::npos ||
         error.find("database table is locked") != std::string::npos;
}

AlertSpec engineFailureAlert(const std::string& code, const std::string& folder, const std::string& error,
                             bool diskFull) {
  if (errorSaysDatabaseInUse(error)) {
    if (code == "en")
      return {"Could Not Initialize Local Search Engine",
              "Another program is using Tessarin's database in " + folder +
                  ". Close that program or wait until it is done, then relaunch Tessarin.\n\n" + error};
    return {"无法初始化本地搜索引擎",
            "另一个程序正在使用 Tessarin 的数据库（" + folder + "）。请关闭该程序或等它完成后重新启动 Tessarin。\n\n" + error};
  }
  if (diskFull) {
    if (code == "en")
      return {"Could Not Initialize Local Search Engine",
              "The disk holding " + folder + " is full. Free some space, then relaunch Tessarin.\n\n" + error};
    return {"无法初始化本地搜索引擎", "数据目录所在的磁盘已满（" + folder + "）。请释放一些空间后重新启动 Tessarin。\n\n" + error};
  }
  if (code == "en") {
    return {"Could Not Initialize Local Search Engine",
            "Please check permissions for " + folder + " or relaunch Tessarin.\n\n" + error};
  }
  return {"无法初始化本地搜索引擎", "请检查数据目录权限（" + folder + "）或尝试重新启动 Tessarin。\n\n" + error};
}

ModuleContext AppDelegate::moduleContext() {
  return ModuleContext{.platform = *env_.platform,
                       .dispatcher = *env_.platform->dispatcher,
                       .l10n = *env_.l10n,
                       .theme = *env_.theme,
                       .logger = makeLogger("ui"),
                       .engine = engine_.accessor(),
                       .events = events_,
                       .dataDirectory = dataDirectory(),
                       .toast = *toast_};
}

// The one toast window; it fades only where a compositor shows opacity.
std::unique_ptr<Toast> makeFloatingToast(platform::Platform& p, ThemeManager& theme) {
  if (!p.dispatcher || !p.screens) return std::make_unique<NullToast>();
  platform::WindowFocus* focus = p.focus.get();
  return std::make_unique<FloatingHudToast>(*p.dispatcher, *p.screens, theme, [focus] {
    return focus && focus->isAvailable() && focus->isCompositing();
  });
}

AppDelegate::AppDelegate(AppDelegateEnvironment env) : env_(std::move(env)), store_(engine_.accessor()) {
  if (!env_.l10n) env_.l10n = &L10n::shared();
  if (!env_.theme) env_.theme = &ThemeManager::shared();
  toast_ = madeOr(env_.parts.toast, [this] { return makeFloatingToast(*env_.platform, *env_.theme); }, *env_.platform,
                  *env_.theme);
  const ModuleContext ctx = moduleContext();
  const auto& s = env_.services;
  const auto& w = env_.windows;
  const auto& p = env_.parts;
  // Companions in field order; a module without a factory is its Null version.
  updateService_ = madeOr(p.updateService, [this] { return makeUpdateService(); });
  appScanner_ = madeOr(s.appScanner, null<AppScanner, NullAppScanner>, ctx);
  browserScanner_ = madeOr(s.browserScanner, null<BrowserScanner, NullBrowserScanner>, ctx);
  workspaceScanner_ = madeOr(s.workspaceScanner, null<WorkspaceScanner, NullWorkspaceScanner>, ctx);
  clipboardMonitor_ = madeOr(s.clipboardMonitor, null<ClipboardMonitor, NullClipboardMonitor>, ctx);
  windowControlEngine_ = madeOr(w.windowControlEngine, null<WindowControlEngine, NullWindowControlEngine>, ctx);
  windowSwitcherTap_ = madeOr(w.windowSwitcherTap, null<WindowSwitcherHotkeyTap, NullWindowSwitcherTap>, ctx);
  mouseScrollController_ =
      madeOr(s.mouseScrollController, null<MouseScrollController, NullMouseScrollController>, ctx);
  snippetAutoExpander_ = madeOr(s.snippetAutoExpander, null<SnippetAutoExpander, NullSnippetAutoExpander>, ctx);

  // Parts. They reach one another through parts_, complete before start-up.
  parts_.running = this;
  auto shellRequests = std::make_unique<ShellRequestHandler>(ShellRequestHandler::Deps{
      .parts = parts_,
      .monitor = *clipboardMonitor_,
      .clipboard = env_.platform->clipboard.get(),
      .windows = *windowControlEngine_,
      .mouse = *mouseScrollController_,
      .hud = *toast_,
      .engine = engine_.accessor(),
      .dispatcher = *env_.platform->dispatcher,
      .l10n = *env_.l10n,
      .logger = ctx.logger});
  windows::WindowLayouts* layouts = &shellRequests->windowLayouts();
  actionRequests_ = std::move(shellRequests);
  auto idleLauncher = [this]() -> std::unique_ptr<LauncherPart> {
    return std::make_unique<IdleLauncher>([this](const std::string& text, bool warning) {
      warning ? actionRequests_->warn(text) : actionRequests_->toast(text);
    });
  };
  launcher_ = madeOr(env_.launcher, idleLauncher, ctx, static_cast<LauncherHost&>(*this),
                     static_cast<ShellRequests&>(*actionRequests_));
  parts_.launcher = launcher_.get();
  auto tiling = [this]() -> WindowTilingManager& { return windowTilingManager(); };
  diagnostics_ = madeOr(p.diagnostics, [this, tiling] {
    auto& plat = *env_.platform;
    return makeDesktopDiagnostics(DiagnosticsDeps{.parts = parts_,
                                                  .dispatcher = *plat.dispatcher,
                                                  .l10n = *env_.l10n,
                                                  .toast = *toast_,
                                                  .engine = engine_.accessor(),
                                                  .capabilities = plat.capabilities.get(),
                                                  .workspace = plat.workspace.get(),
                                                  .screens = plat.screens.get(),
                                                  .switcherTap = *windowSwitcherTap_,
                                                  .tiling = tiling,
                                                  .mouse = *mouseScrollController_,
                                                  .snippets = *snippetAutoExpander_,
                                                  .hotkeys = [this] { return hotkeyManager_.get(); },
                                                  .dataDirectory = dataDirectory(),
                                                  .crashFolder = crashReportsFolder(plat.paths.stateHome),
                                                  .homeFolder = plat.paths.home});
  });
  parts_.diagnostics = diagnostics_.get();
  statusMenu_ = madeOr(p.statusMenu, [this, tiling] {
    auto& plat = *env_.platform;
    return makeDesktopStatusMenu(StatusMenuDeps{.item = plat.statusItem.get(),
                                                .l10n = *env_.l10n,
                                                .parts = parts_,
                                                .capabilities = plat.capabilities.get(),
                                                .workspace = plat.workspace.get(),
                                                .clock = &plat.dispatcher->clock(),
                                                .switcherTap = *windowSwitcherTap_,
                                                .mouse = *mouseScrollController_,
                                                .snippets = *snippetAutoExpander_,
                                                .tiling = tiling,
                                                .updates = *updateService_,
                                                .toast = *toast_,
                                                .engine = engine_.accessor(),
                                                .dataDirectory = dataDirectory(),
                                                .homeFolder = plat.paths.home,
                                                .quit = lifetime_.guard([this] { quit(); }),
                                                .hotkeys = [this] { return hotkeyManager_.get(); }});
  });
  parts_.statusMenu = statusMenu_.get();
  settings_ = madeOr(p.settings, [this, tiling, layouts] {
    return makeDesktopSettings(SettingsDeps{
        .parts = parts_,
        .tiling = tiling,
        .mouse = *mouseScrollController_,
        .snippets = *snippetAutoExpander_,
        .switcherTap = *windowSwitcherTap_,
        .capabilities = env_.platform->capabilities.get(),
        .engine = engine_.accessor(),
        .markOwnPasteboardWrite = [this] { actionRequests_->pasteboardWrittenBySelf(); },
        .toast = [this](const std::string& text) { toast_->show(text, "checkmark.circle.fill", 1.4); },
        .preferencesWindow = [this](PreferencesCallbacks callbacks) { return makePreferencesWindow(std::move(callbacks)); },
        .applyLanguage = lifetime_.guard([this](const std::string& setting) { applyLanguage(setting); }),
        .relaunch = lifetime_.guard([this] { relaunch(); }),
        .captureWindowLayout = [layouts](const std::optional<std::string>& name) { return layouts->captureWindowLayout(name); },
        .applyWindowLayout = [layouts](const std::string& id) { layouts->applyWindowLayout(id); }});
  });
  parts_.settings = settings_.get();
  const WindowSwitcherDeps switcherDeps{
      .windows = *windowControlEngine_,
      .tap = *windowSwitcherTap_,
      .refreshSwitcherMenu = lifetime_.guard([this] { statusMenu_->refreshSwitcherMenu(); }),
      .hideLauncherPanel = lifetime_.guard([this] { launcher_->hidePanel(); }),
      // Read when the switcher next opens: saved, nothing to apply. A failed
      // save leaves the style changed for this run only.
      .saveStyle = lifetime_.guard([this](const std::string& style) {
        store_.change({}, [&](UserPreferences& p) { p.windowSwitcherStyle = style; });
      }),
      .runHotkey = lifetime_.guard([this](std::uint32_t keyCode, std::uint32_t mods) {
        if (hotkeyManager_) hotkeyManager_->triggerBinding(keyCode, mods);
      }),
      .warn = lifetime_.guard([this](const std::string& text) { actionRequests_->warn(text); })};
  windowSwitcher_ = madeOr(w.windowSwitcher, null<WindowSwitcher, NullWindowSwitcher>, ctx, switcherDeps);
  parts_.windowSwitcher = windowSwitcher_.get();
  sources_ = madeOr(p.sources, [this] {
    return makeDesktopSources(SourcesDeps{.apps = *appScanner_,
                                          .browsers = *browserScanner_,
                                          .workspaces = *workspaceScanner_,
                                          .engine = engine_.accessor(),
                                          .dispatcher = *env_.platform->dispatcher,
                                          .foldersReadable = [this] { return index_.foldersReadable; },
                                          .applicationsWatch = env_.platform->folderWatch.get(),
                                          .applicationDirs = platform::applicationDirs(env_.platform->paths)});
  });
  parts_.sources = sources_.get();
  onboarding_ = madeOr(p.onboarding, [this] {
    auto& plat = *env_.platform;
    return makeDesktopOnboarding(OnboardingDeps{.parts = parts_,
                                                .dispatcher = *plat.dispatcher,
                                                .l10n = *env_.l10n,
                                                .theme = *env_.theme,
                                                .engine = engine_.accessor(),
                                                .capabilities = plat.capabilities.get(),
                                                .homeFolder = plat.paths.home,
                                                .onCompleted = onboardingCompletedClosure(),
                                                .summonKey = [this] {
                                                  return hotkeyManager_ ? registeredSlotKeys(
                                                                              *hotkeyManager_, GlobalHotkeySlot::mainLauncher)
                                                                        : std::nullopt;
                                                },
                                                .statusAreaAvailable = [this] {
                                                  auto& plat = *env_.platform;
                                                  return plat.statusItem && plat.statusItem->isHostAvailable();
                                                }});
  });
  parts_.onboarding = onboarding_.get();
  relaunchCheck_ = madeOr(p.relaunchCheck, makeNoRelaunchCheck);
  urlScheme_ = madeOr(p.urlScheme, [this] { return makeDesktopUrlScheme(*settings_); });
  // Every change of the running settings reaches the modules through the
  // one settings path; a save made outside the settings window shows in it.
  store_.setApply([this](const UserPreferences& prefs, SettingsSections changed) { return applyPreferences(prefs, changed); });
  store_.setSavedElsewhere([this] { settings_->reloadPreferencesIfVisible(); });
  store_.setWritten([this] { tellSettingsMovedAside(); });
}

// Check only: the feed's address comes from the user defaults at each check.
std::unique_ptr<UpdateService> AppDelegate::makeUpdateService() {
  auto& plat = *env_.platform;
  const AppInfo& info = AppInfo::shared();
  return makeFeedUpdateService(
      UpdateServiceDeps{.dispatcher = *plat.dispatcher,
                        .feedUrl = feedUrlFromDefaults(plat.defaults.get()),
                        .fetcher = makeCurlFeedFetcher(),
                        .l10n = *env_.l10n,
                        .toast = *toast_,
                        .workspace = plat.workspace.get(),
                        .logger = updatesLogger(),
                        .version = info.shortVersion(),
                        .build = info.buildNumber(),
                        .defaultsFile = userDefaultsFileForDisplay(plat.paths.configHome, plat.paths.home),
                        .theme = env_.theme});
}

std::unique_ptr<PreferencesWindowHost> AppDelegate::makePreferencesWindow(PreferencesCallbacks callbacks) {
  std::unique_ptr<PreferencesWindowHost> window;
  if (env_.preferences && hotkeyManager_)
    window = env_.preferences(moduleContext(), *hotkeyManager_, *updateService_, store_, std::move(callbacks));
  if (window) return window;
  return std::make_unique<NullPreferencesWindow>(lifetime_.guard([this] {
    toast_->show(env_.l10n->pick("Preferences are not available in this build", "此版本暂不提供偏好设置窗口"),
                 "gearshape", 2.0);
  }));
}

AppDelegate::~AppDelegate() {
  // Closures that outlive the delegate see it gone from here on.
  lifetime_.end();
  if (reopenObserverInstalled_ && env_.instanceChannel) env_.instanceChannel->setMessageHandler(nullptr);
  if (workspaceObserverId_ && env_.platform && env_.platform->workspace)
    env_.platform->workspace->removeObserver(workspaceObserverId_);
}

WindowTilingManager& AppDelegate::windowTilingManager() {
  if (!windowTilingManager_)
    windowTilingManager_ = madeOr(env_.windows.windowTilingManager, null<WindowTilingManager, NullWindowTilingManager>,
                                  moduleContext(), *windowControlEngine_);
  return *windowTilingManager_;
}

std::string AppDelegate::dataDirectory() const { return appDataDirectoryURL(env_.dataBase); }

void AppDelegate::startOnce() {
  if (startedUp_) return;
  startedUp_ = true;
  startUp();
}

void AppDelegate::stop() { stopServices(); }

void AppDelegate::openUrls(const std::vector<std::string>& urls) {
  // A link only selects a settings page, so the last one understood decides:
  // showing every page in turn (each page reads the running programs) would
  // keep the window busy for nothing. Links not understood are still logged.
  const std::string* last = nullptr;
  for (const auto& u : urls) {
    if (AppURLRoute::parse(u)) last = &u;
    else urlScheme_->openUrl(u);
  }
  if (last) urlScheme_->openUrl(*last);
}

void AppDelegate::startUp() {
  auto& plat = platform();
  // Process set-up first: no task-bar entry of our own, the icon, and the
  // signals that end the program cleanly.
  if (env_.keepOffTaskbar) env_.keepOffTaskbar();
  if (env_.setApplicationIcon) env_.setApplicationIcon(AppInfo::shared().appIcon());
  installSignalHandlers();
  // A copy being replaced by a relaunch, or an engine that cannot start, ends
  // start-up here: nothing below works without the engine.
  if (relaunchCheck_->relaunchStarted()) return;
  if (!createEngine()) return;
  auto engine = engine_.get();
  // The stored settings decide the language (the engine's messages too), the
  // theme and the panel's measures before any window is built.
  store_.load();
  const UserPreferences& prefs = *store_.current();
  env_.l10n->apply(prefs.appLanguage);
  engine->setLocale(env_.l10n->effectiveLocaleCode());
  constexpr SettingsSections beforeWindows{SettingsSection::panel, SettingsSection::appearance};
  applyPreferences(prefs, beforeWindows);
  // The parts with windows or event handlers, each set up once.
  statusMenu_->setupStatusMenu();
  launcher_->start();
  windowSwitcher_->setupWindowSwitcher();
  settings_->setupSnippetAutoExpander();
  // Programs starting and quitting refresh the running-application list.
  if (plat.workspace)
    workspaceObserverId_ =
        plat.workspace->observeLaunchesAndTerminations(lifetime_.guard([this] { sources_->workspaceAppsChanged(); }));
  // The global hot keys' manager; the settings below register the main key
  // (or its fallback), the scope keys, and hand the launcher's keys to the
  // switcher's tap.
  auto onMain = onMainHotkeyClosure();
  hotkeyManager_ = env_.services.hotkeyManager ? env_.services.hotkeyManager(moduleContext(), onMain) : nullptr;
  if (!hotkeyManager_) {
    static const auto unavailable = platform::makeUnavailableGlobalHotkeys();
    hotkeyManager_ = makeHotkeyManager(plat.hotkeys ? *plat.hotkeys : *unavailable, onMain, makeLogger("ui"),
                                       plat.dispatcher.get());
  }
  hotkeyManager_->setOnSlotTriggered(onSlotHotkeyClosure());
  // Clipboard capture records only once the engine can take what it sees.
  clipboardMonitor_->setCaptureHandlers(recordClipboardTextClosure(), recordClipboardImageClosure());
  // The rest of the settings, now that the hot keys, the status item and
  // the companions' handlers are in place.
  const AppliedSettings applied = applyPreferences(prefs, SettingsSections::all().without(beforeWindows));
  const bool hotkeyRegistered = applied.mainHotkey && applied.mainHotkey->registered;
  // The index's readability state for the menus, then the engine's
  // background work (indexer, watchers) starts.
  index_.foldersReadable = engine->hasFullDiskAccess() && foldersReadable();
  runMenuRefreshes();
  engine->startBackgroundServices();
  // Settings or data set aside, or changes the last close could not save:
  // said once, now, and kept in the status menu.
  const StartupRecovery recovery = engine->getStartupRecovery();
  const bool english = env_.l10n->isEnglish();
  // A menu line does not wrap: the menu names the copies by their names;
  // the toast, which wraps, and the log name their paths.
  startupNotes_ = startupRecoveryNotes(recovery, english, false);
  std::vector<std::string> fullNotes = startupRecoveryNotes(recovery, english);
  if (const auto setAside = plat.defaults ? plat.defaults->setAside() : std::nullopt) {
    startupNotes_.push_back(defaultsSetAsideNote(*setAside, english, false));
    fullNotes.push_back(defaultsSetAsideNote(*setAside, english));
  }
  // Settings set aside are no first run, at this start nor at the next: the
  // first save would otherwise write a file that asks for the guide again.
  if (recovery.settingsSetAside && prefs.onboardingVersion == 0) {
    UserPreferences seen = prefs;
    seen.onboardingVersion = 1;
    store_.replace(seen, {});
  }
  settingsMovePending_ = recovery.settingsSetAside && recovery.settingsCopyPath.empty() &&
                         settingsMovedAsideAtSave(recovery.settingsCause);
  if (!startupNotes_.empty()) {
    std::string text;
    for (const std::string& line : fullNotes) text += (text.empty() ? "" : "\n") + line;
    uiLogger().error(text);
    const bool statusArea = plat.statusItem && plat.statusItem->isHostAvailable();
    toast_->show(startupNotesToastText(fullNotes, statusArea, *env_.l10n), "exclamationmark.triangle", 8.0);
    statusMenu_->refreshStatusItem();
  }
  // One line that says how the program came up.
  const bool trusted = plat.capabilities && plat.capabilities->trustedForInput();
  auto yesNo = [](bool b) { return b ? "true" : "false"; };
  uiLogger().info(std::string("Tessarin v1.3 initialized (folders readable=") + yesNo(index_.foldersReadable) +
                  ", input=" + yesNo(trusted) + ", clip=" + yesNo(prefs.clipboardEnabled) + ")");
  // The desktop's applications, bookmarks and projects are scanned; a second
  // start of the program from now on opens this copy's panel.
  sources_->rescanSources();
  if (env_.instanceChannel) {
    env_.instanceChannel->setMessageHandler(reopenPanelObserverClosure());
    reopenObserverInstalled_ = true;
  }
  // No hot key and no status area to click: the panel shows once, saying
  // which keys failed; running the program again is the way back to it.
  const bool statusArea = plat.statusItem && plat.statusItem->isHostAvailable();
  const bool noWayIn = !hotkeyRegistered && !statusArea;
  if (noWayIn) {
    const std::pair<std::uint32_t, std::uint32_t> configured{prefs.hotkeyKeyCode, prefs.hotkeyModifiers};
    uiLogger().error("No main hot key could be registered and no status area is running: " +
                     noHotkeyNotice(configured, kMainHotkeyFallback, true));
    launcher_->showFooterNotice(noHotkeyNotice(configured, kMainHotkeyFallback, env_.l10n->isEnglish()));
  }
  if (env_.tellTerminal && applied.mainHotkey)
    for (const std::string& line : summonKeyTerminalLines({prefs.hotkeyKeyCode, prefs.hotkeyModifiers},
                                                          *applied.mainHotkey, statusArea, english))
      env_.tellTerminal(line);
  // Last, the first thing the user sees: the panel, or the onboarding on a
  // first run. Settings set aside are no first run: the guide would start
  // over on the defaults and its end would write them over the user's file.
  if (prefs.onboardingVersion != 0 || recovery.settingsSetAside) {
    if (!env_.startedByAutostart || noWayIn) launcher_->showPanel();
  } else {
    onboarding_->runOnboarding(prefs.onboardingStep);
    if (noWayIn) launcher_->showPanel();
  }
}

void AppDelegate::applyPreferences(const UserPreferences& prefs) { store_.replace(prefs); }

void AppDelegate::tellSettingsMovedAside() {
  if (!settingsMovePending_) return;
  auto engine = engine_.get();
  if (!engine) return;
  std::optional<StartupRecovery> asked;
  try {
    asked = engine->getStartupRecovery();
  } catch (const std::exception&) {
    return;
  }
  const StartupRecovery& recovery = *asked;
  if (recovery.settingsCopyPath.empty()) return;
  settingsMovePending_ = false;
  // The settings note leads the start-up notes; it now says where the file went.
  const bool english = env_.l10n->isEnglish();
  const std::vector<std::string> notes = startupRecoveryNotes(recovery, english);
  if (notes.empty()) return;
  if (!startupNotes_.empty()) startupNotes_.front() = startupRecoveryNotes(recovery, english, false).front();
  uiLogger().error(notes.front());
  toast_->show(notes.front(), "exclamationmark.triangle", 8.0);
  statusMenu_->refreshStatusItem();
}

// The settings order. Start-up applies the panel and the theme before any
// window is built and the rest, the main hot key first among the keys, once
// the hot key manager exists; a toggle or a settings page names what it
// changed; the first-run guide and a restore name them all. The language is
// not applied here: it takes effect at the next start.
AppliedSettings AppDelegate::applyPreferences(const UserPreferences& prefs, SettingsSections changed) {
  using S = SettingsSection;
  AppliedSettings applied;
  if (changed.has(S::panel)) launcher_->applyPreferences(prefs);  // width, rows, density
  if (changed.has(S::appearance)) env_.theme->apply(prefs);      // the panel restyles on the theme's change
  if (changed.has(S::updates)) updateService_->applyPreferences(prefs);
  if (changed.has(S::clipboard)) clipboardMonitor_->applyPreferences(prefs);
  if (changed.has(S::mainHotkey) && hotkeyManager_) {
    applied.mainHotkey = registerMainHotkey(*hotkeyManager_, prefs.hotkeyKeyCode, prefs.hotkeyModifiers);
    const MainHotkeyOutcome& got = *applied.mainHotkey;
    if (!got.configuredInForce)
      uiLogger().error(got.registered ? "Configured hotkey registration failed; falling back to " +
                                            linuxHotkeyDisplayString(got.keyCode, got.modifiers)
                                      : std::string("Configured hotkey registration failed; no main hot key"));
  }
  if (changed.has(S::scopeHotkeys) && hotkeyManager_) hotkeyManager_->applyScopeBindings(prefs.scopeHotkeys);
  // The switcher's tap lets the launcher's keys through, whichever changed.
  if ((changed.has(S::mainHotkey) || changed.has(S::scopeHotkeys)) && hotkeyManager_)
    handOverLauncherHotkeyToSwitcherTap();
  if (changed.has(S::windowSwitcher)) windowSwitcher_->applyPreferences(prefs);
  if (changed.has(S::tilingAndMouse)) settings_->applyMouseScrollSettings(prefs);  // refreshes the mouse menu
  if (changed.has(S::snippets)) settings_->applySnippetAutoExpandSettings(prefs);
  // Each save also tries the keys another program held, those applied
  // just now aside.
  retryTakenHotkeys(changed);
  // The menus show what changed.
  if (changed.isAll()) {
    runMenuRefreshes();
    return applied;
  }
  // The menu and its tooltip name only the keys that were registered.
  if (changed.has(S::mainHotkey)) statusMenu_->refreshStatusItem();
  if (changed.has(S::clipboard) || changed.has(S::scopeHotkeys)) statusMenu_->refreshClipboardMenuItem();
  if (changed.has(S::windowSwitcher) || changed.has(S::switcherOptions)) statusMenu_->refreshSwitcherMenu();
  return applied;
}

bool AppDelegate::persistUserPrefs() {
  if (!store_.save()) return false;
  settings_->reloadPreferencesIfVisible();
  return true;
}

bool AppDelegate::foldersReadable() const {
  const UserPreferences* prefs = store_.current();
  return !prefs || folderProblems(*prefs, env_.platform->paths.home).empty();
}

void AppDelegate::applyFoldersReadable(bool granted) {
  const IndexState next = withFoldersReadable(index_, granted && foldersReadable());
  if (next == index_) return;
  index_ = next;
  launcher_->indexStateChanged(index_);
}

void AppDelegate::openPreferences() { settings_->openPreferences(kNoPreferencesPage); }

void AppDelegate::openFileSearchPreferences() { settings_->openPreferences(kPageFileSearch); }

void AppDelegate::savePanelLayout(std::uint32_t panelWidth, std::uint32_t panelMaxRows) {
  // The panel has the measures already: saved, nothing to apply.
  store_.change({}, [&](UserPreferences& p) {
    p.panelWidth = panelWidth;
    p.panelMaxRows = panelMaxRows;
  });
}

void AppDelegate::handOverLauncherHotkeyToSwitcherTap() {
  WindowSwitcherHotkeyTap::KeyPairs pairs;
  for (const auto& [id, binding] : hotkeyManager_->registeredBindings()) pairs.push_back(binding);
  const UserPreferences& prefs = *store_.current();
  windowSwitcherTap_->setLauncherKeys(prefs.hotkeyKeyCode, prefs.hotkeyModifiers, std::move(pairs));
}

void AppDelegate::runMenuRefreshes() {
  statusMenu_->refreshStatusItem();
  statusMenu_->refreshClipboardMenuItem();
  statusMenu_->refreshSwitcherMenu();
  statusMenu_->refreshMouseMenu();
  statusMenu_->refreshIndexMenu();
  statusMenu_->refreshDiagnosticsMenuItems();
}

// Before each showing of the panel: a running switcher session ends; a
// companion whose event tap went missing while the panel was hidden is set
// up again; otherwise its menu is brought up to date.
void AppDelegate::rearmCompanions() {
  using S = SettingsSection;
  windowSwitcher_->endSession();
  const SettingsSections missing = missingCompanions();
  if (missing.has(S::windowSwitcher)) store_.reapply(S::windowSwitcher);
  else statusMenu_->refreshSwitcherMenu();
  if (missing.has(S::tilingAndMouse)) store_.reapply(S::tilingAndMouse);
  else statusMenu_->refreshMouseMenu();
  if (missing.has(S::snippets)) store_.reapply(S::snippets);
}

// A turn later: a hide may come from a hot key still being handled, and the
// retry may release and take the fallback key again.
void AppDelegate::panelDidHide() {
  if (auto* dispatcher = env_.platform ? env_.platform->dispatcher.get() : nullptr)
    dispatcher->post(lifetime_.guard([this] { retryTakenHotkeys(); }));
}

bool AppDelegate::retryTakenHotkeys(SettingsSections justApplied) {
  using S = SettingsSection;
  const UserPreferences* prefs = store_.current();
  if (!prefs || !hotkeyManager_) return false;
  bool launcherKeys = false;
  if (!justApplied.has(S::mainHotkey))
    launcherKeys = retryTakenMainHotkey(*hotkeyManager_, prefs->hotkeyKeyCode, prefs->hotkeyModifiers);
  if (!justApplied.has(S::scopeHotkeys))
    launcherKeys = retryTakenScopeHotkeys(*hotkeyManager_, prefs->scopeHotkeys) || launcherKeys;
  const bool tilingKeys =
      !justApplied.has(S::tilingAndMouse) && windowTilingManager_ && windowTilingManager_->retryConflictedHotkeys();
  if (launcherKeys) {
    // The switcher lets the new keys through; the menus name them.
    handOverLauncherHotkeyToSwitcherTap();
    statusMenu_->refreshStatusItem();
    statusMenu_->refreshClipboardMenuItem();
  }
  return launcherKeys || tilingKeys;
}

SettingsSections AppDelegate::missingCompanions() {
  const UserPreferences* p = store_.current();
  if (!p) return {};
  auto& caps = platform().capabilities;
  return sectionsToRearm(*p, {.inputTrusted = caps && caps->trustedForInput(),
                              .switcherTap = windowSwitcherTap_->isInstalled(),
                              .mouseTap = mouseScrollController_->tapInstalled(),
                              .dragTap = windowTilingManager().dragTapInstalled(),
                              .snippetExpander = snippetAutoExpander_->isActive()});
}

SettingsSections AppDelegate::rearmMissingCompanions() {
  const SettingsSections missing = missingCompanions();
  store_.reapply(missing);
  return missing;
}

std::uint32_t AppDelegate::lastHotkeyTime() const { return hotkeyManager_ ? hotkeyManager_->lastTriggerTime() : 0; }

void AppDelegate::refreshBrowserEntries(std::function<void()> synced) { sources_->refreshBrowserEntries(std::move(synced)); }

void AppDelegate::refreshWorkspaces(std::function<void()> synced) { sources_->refreshWorkspaces(std::move(synced)); }

std::optional<std::string> AppDelegate::browserTabOwner(const std::string& url) const {
  return browserScanner_ ? browserScanner_->tabOwner(url) : std::nullopt;
}

void AppDelegate::refreshWindows(std::function<void()> synced) {
  // Every window, minimised ones and those of other desktops included.
  const auto windows = windowControlEngine_->listWindows(std::nullopt, true, false);
  if (auto e = engine_.accessor().get()) e->syncWindows(windows::managedWindowsToRecords(windows));
  if (synced) synced();
}

bool AppDelegate::createEngine() {
  namespace fs = std::filesystem;
  const fs::path dir = dataDirectory();
  platform::ensurePrivateDirectory(dir.string());
  if (platform::ensurePrivateDirectory((dir / "index").string())) markExcludedFromBackup(dir / "index");

  const EngineConfig config(dir.string(), env_.l10n->effectiveLocaleCode());
  try {
    if (!env_.engineFactory) throw std::runtime_error("no engine available");
    auto engine = env_.engineFactory(config, makeSearchCallback());
    if (!engine) throw std::runtime_error("no engine available");
    engine_.set(std::move(engine));
    return true;
  } catch (const std::exception& e) {
    const std::string description = describeError(e);
    if (env_.systemLog) env_.systemLog("[Tessarin] Engine init failed: " + description);
    const bool full =
        errorSaysDiskFull(description) || (env_.diskFull ? env_.diskFull(dir.string()) : folderOnFullDisk(dir.string()));
    if (env_.showCriticalAlert)
      env_.showCriticalAlert(engineFailureAlert(env_.l10n->effectiveLocaleCode(), dir.string(), description, full));
    terminating_ = true;
    if (env_.terminate) env_.terminate(1);
    return false;
  }
}

void AppDelegate::installSignalHandlers() {
  if (!env_.installSignalSource) return;
  // The handler replaces the default action at once: from here on a signal
  // runs the stop list on the main thread instead of ending the process.
  termSignalSource_ = env_.installSignalSource(SIGTERM, [fn = terminationSignalClosure()] { fn(SIGTERM); });
  intSignalSource_ = env_.installSignalSource(SIGINT, [fn = terminationSignalClosure()] { fn(SIGINT); });
}

void AppDelegate::stopServices() {
  windowSwitcherTap_->uninstall();
  auto& tiling = windowTilingManager();
  tiling.unregisterHotkeys();
  tiling.removeDragTap();
  mouseScrollController_->stop(false);
  snippetAutoExpander_->stop();
  if (hotkeyManager_) hotkeyManager_->unregisterAll();
}

void AppDelegate::applyLanguage(const std::string& setting) {
  env_.l10n->apply(setting);
  if (auto engine = engine_.get()) engine->setLocale(env_.l10n->effectiveLocaleCode());
}

// The new copy waits for this process to end before it takes the
// single-instance lock; started earlier it would hand itself over to us.
void AppDelegate::relaunch() {
  stopServices();
  const std::string program = platform::relaunchExecutablePath();
  if (!platform::spawnProgram(program, platform::relaunchArguments(::getpid())))
    uiLogger().error("Could not start the program again");
  terminating_ = true;
  if (env_.terminate) env_.terminate(0);
}

void AppDelegate::quit() {
  stopServices();
  terminating_ = true;
  if (env_.terminate) env_.terminate(0);
}

std::function<void()> AppDelegate::onMainHotkeyClosure() {
  return lifetime_.guard([this] {
    if (launcher_->isPanelVisible()) launcher_->hidePanel();
    else launcher_->showPanel();
  });
}

std::function<void(GlobalHotkeySlot)> AppDelegate::onSlotHotkeyClosure() {
  return lifetime_.guard([this](GlobalHotkeySlot slot) { launcher_->toggleScopePanel(scopeForSlot(slot)); });
}

ClipboardMonitor::TextCaptured AppDelegate::recordClipboardTextClosure() {
  return lifetime_.guard([this](const std::string& content, const std::string& source) {
    if (auto engine = engine_.get()) engine->recordClipboardText(content, source);
  });
}

ClipboardMonitor::ImageCaptured AppDelegate::recordClipboardImageClosure() {
  return lifetime_.guard([this](const std::string& path, const std::string& meta, const std::string& source) {
    if (auto engine = engine_.get()) engine->recordClipboardImage(path, meta, source);
  });
}

std::function<void(const platform::InstanceMessage&)> AppDelegate::reopenPanelObserverClosure() {
  return lifetime_.guard([this](const platform::InstanceMessage& m) {
    if (m.kind == platform::InstanceMessage::Kind::Reopen) launcher_->showPanel();
    else openUrls(m.urls);
  });
}

std::function<void(const UserPreferences&)> AppDelegate::onboardingCompletedClosure() {
  return lifetime_.guard([this](const UserPreferences& prefs) {
    applyPreferences(prefs);
    if (auto engine = engine_.get()) {
      // Also lets the engine notice access granted during onboarding.
      engine->notifyPanelShown();
      index_ = withFoldersReadable(index_, engine->hasFullDiskAccess() && foldersReadable());
    }
    runMenuRefreshes();
    launcher_->showPanel();
  });
}

std::function<void(int)> AppDelegate::terminationSignalClosure() {
  auto stop = lifetime_.guard([this] {
    stopServices();
    terminating_ = true;
  });
  return [stop, terminate = env_.terminate](int) {
    stop();
    if (terminate) terminate(0);
  };
}

// The index state is the shell's; the menu and the panel are told in turn.
void AppDelegate::deliverIndexStatus(const IndexStatus& status) {
  index_ = applyIndexStatus(index_, status);
  if (index_.foldersReadable && !foldersReadable()) index_ = withFoldersReadable(index_, false);
  statusMenu_->refreshIndexMenu();
  statusMenu_->refreshDiagnosticsMenuItems();
  launcher_->indexStateChanged(index_);
}

std::shared_ptr<SearchCallback> AppDelegate::makeSearchCallback() {
  auto& main = *platform().dispatcher;
  return std::make_shared<CallbackBridge>(
      lifetime_.onMain(main, [this](const SearchResultBatch& batch) { events_.publishResults(batch); }),
      lifetime_.onMain(main, [this](const IndexStatus& status) { deliverIndexStatus(status); }),
      lifetime_.onMain(main, [this](const StoreFailure& failure) { deliverStoreFailure(failure); }),
      makeLogger("engine"));
}

// The engine says each kind of storage failure once until that data saves
// again, so every report here is news to the user.
void AppDelegate::deliverStoreFailure(const StoreFailure& failure) {
  uiLogger().error("Not saved (" + failure.what + "): " + failure.message);
  launcher_->tell(failure.message, true);
}

}  // namespace tessarin
