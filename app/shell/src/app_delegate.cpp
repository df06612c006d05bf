#include "tessarin/shell/app_delegate.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tessarin/binding_error.h"
#include "tessarin/shell/app_info.h"
#include "tessarin/shell/data_folders.h"
#include "tessarin/shell/hotkey_manager.h"
#include "tessarin/shell/l10n.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin {
namespace {

constexpr const char* kWindowTabUseDockKey = "com.tessarin.windowTabUseDock";
// Option-Space, taken when the configured main hot key cannot be had.
constexpr std::pair<std::uint32_t, std::uint32_t> kFallbackHotkey{49, 0x0800};

std::string homeFolder(const platform::Platform* p) {
  if (p && !p->paths.home.empty()) return p->paths.home;
  return platform::systemDesktopPaths().home;
}

// The engine hands results over on its own threads; the delegate's state is
// touched only on the main thread.
class CallbackBridge final : public SearchCallback {
 public:
  CallbackBridge(platform::MainDispatcher* dispatcher, std::weak_ptr<int> alive, AppDelegate* owner)
      : dispatcher_(dispatcher), alive_(std::move(alive)), owner_(owner) {}
  void onResults(SearchResultBatch batch) override {
    if (alive_.expired()) return;
    dispatcher_->post([alive = alive_, owner = owner_, batch = std::move(batch)] {
      if (alive.lock()) owner->launcher().onResults(batch);
    });
  }
  void onIndexStatus(IndexStatus status) override {
    if (alive_.expired()) return;
    dispatcher_->post([alive = alive_, owner = owner_, status = std::move(status)] {
      if (alive.lock()) owner->launcher().onIndexStatus(status);
    });
  }

 private:
  platform::MainDispatcher* dispatcher_;
  std::weak_ptr<int> alive_;
  AppDelegate* owner_;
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
  std::ofstream out(tag);
  out << "Signature: 8a477f597d28d172789f06886806bc55\n"
         "# This folder holds Tessarin's rebuildable file index.\n";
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

AlertSpec engineFailureAlert(const std::string& code, const std::string& folder, const std::string& error) {
  if (code == "en") {
    return {"Could Not Initialize Local Search Engine",
            "Please check permissions for " + folder + " or relaunch Tessarin.\n\n" + error};
  }
  return {"无法初始化本地搜索引擎", "请检查数据目录权限（" + folder + "）或尝试重新启动 Tessarin。\n\n" + error};
}

template <class Fn>
auto AppDelegate::guarded(Fn fn) {
  return [alive = std::weak_ptr<int>(alive_), fn = std::move(fn)](auto&&... args) {
    if (alive.lock()) fn(std::forward<decltype(args)>(args)...);
  };
}

AppDelegate::AppDelegate(AppDelegateEnvironment env) : homeDir(homeFolder(env.platform)), env_(std::move(env)) {
  if (!env_.l10n) env_.l10n = &L10n::shared();
  if (!env_.theme) env_.theme = &ThemeManager::shared();
  auto& c = env_.companions;
  // Companions in field order.
  if (c.updateService) updateService = c.updateService();
  if (c.appScanner) appScanner = c.appScanner();
  if (c.browserScanner) browserScanner = c.browserScanner();
  if (c.workspaceScanner) workspaceScanner = c.workspaceScanner();
  if (c.clipboardMonitor) clipboardMonitor = c.clipboardMonitor();
  if (c.windowControlEngine) windowControlEngine = c.windowControlEngine();
  if (c.windowSwitcherTap) windowSwitcherTap = c.windowSwitcherTap();
  if (c.mouseScrollController) mouseScrollController = c.mouseScrollController();
  if (c.snippetAutoExpander) snippetAutoExpander = c.snippetAutoExpander();
  auto fallback = nullCompanionFactories(env_.platform ? env_.platform->hotkeys.get() : nullptr,
                                         env_.platform ? env_.platform->dispatcher.get() : nullptr);
  if (!updateService) updateService = fallback.updateService();
  if (!appScanner) appScanner = fallback.appScanner();
  if (!browserScanner) browserScanner = fallback.browserScanner();
  if (!workspaceScanner) workspaceScanner = fallback.workspaceScanner();
  if (!clipboardMonitor) clipboardMonitor = fallback.clipboardMonitor();
  if (!windowControlEngine) windowControlEngine = fallback.windowControlEngine();
  if (!windowSwitcherTap) windowSwitcherTap = fallback.windowSwitcherTap();
  if (!mouseScrollController) mouseScrollController = fallback.mouseScrollController();
  if (!snippetAutoExpander) snippetAutoExpander = fallback.snippetAutoExpander();
  if (!c.windowTilingManager) c.windowTilingManager = fallback.windowTilingManager;
  if (!c.hotkeyManager) c.hotkeyManager = fallback.hotkeyManager;

  auto defaults = defaultControllerParts();
  auto& p = env_.parts;
  launcher_ = (p.launcher ? p.launcher : defaults.launcher)(*this);
  statusMenu_ = (p.statusMenu ? p.statusMenu : defaults.statusMenu)(*this);
  settings_ = (p.settings ? p.settings : defaults.settings)(*this);
  windowSwitcher_ = (p.windowSwitcher ? p.windowSwitcher : defaults.windowSwitcher)(*this);
  sources_ = (p.sources ? p.sources : defaults.sources)(*this);
  onboarding_ = (p.onboarding ? p.onboarding : defaults.onboarding)(*this);
  moveOffer_ = (p.moveOffer ? p.moveOffer : defaults.moveOffer)(*this);
  urlScheme_ = (p.urlScheme ? p.urlScheme : defaults.urlScheme)(*this);
}

AppDelegate::~AppDelegate() {
  // Closures that outlive the delegate see it gone from here on.
  alive_.reset();
  if (reopenObserverInstalled && env_.instanceChannel) env_.instanceChannel->setMessageHandler(nullptr);
  if (workspaceObserverId && env_.platform && env_.platform->workspace)
    env_.platform->workspace->removeObserver(workspaceObserverId);
}

WindowTilingManager& AppDelegate::windowTilingManager() {
  if (!windowTilingManager_) windowTilingManager_ = env_.companions.windowTilingManager(*windowControlEngine);
  return *windowTilingManager_;
}

std::string AppDelegate::dataDirectory() const { return appDataDirectoryURL(env_.dataBase); }

void AppDelegate::applicationDidFinishLaunching() {
  if (startedUp_) return;
  startedUp_ = true;
  startUp();
}

void AppDelegate::applicationWillTerminate() { stopServices(); }

void AppDelegate::openUrls(const std::vector<std::string>& urls) {
  for (const auto& u : urls)
    if (urlScheme_) urlScheme_->openUrl(u);
}

void AppDelegate::startUp() {
  auto& plat = platform();
  // 1-3
  if (env_.setAccessoryActivationPolicy) env_.setAccessoryActivationPolicy();
  if (env_.setApplicationIcon) env_.setApplicationIcon(AppInfo::shared().appIcon());
  installSignalHandlers();
  // 4-5
  if (moveOffer_->offerMoveToApplicationsIfNeeded()) return;
  if (!createEngine()) return;
  // 6-8
  userPrefs = engine->getUserConfig();
  l10n().apply(userPrefs->appLanguage);
  engine->setLocale(l10n().effectiveLocaleCode());
  theme().apply(*userPrefs);
  // 9
  userPreferredWidth = static_cast<double>(std::clamp<std::uint32_t>(userPrefs->panelWidth, 560, 1180));
  maxVisibleRows = static_cast<int>(std::clamp<std::uint32_t>(userPrefs->panelMaxRows, 4, 16));
  rowHeight = userPrefs->panelDensity == "compact" ? 42 : userPrefs->panelDensity == "comfortable" ? 56 : 48;
  // 10
  if (plat.defaults && plat.defaults->contains(kWindowTabUseDockKey))
    windowTabUseDock = plat.defaults->value(kWindowTabUseDockKey).toBool();
  // 11-17
  launcher_->loadScreenPositions();
  updateService->configure(userPrefs->autoCheckUpdates);
  statusMenu_->setupStatusMenu();
  launcher_->buildPanel();
  windowSwitcher_->setupWindowSwitcher();
  settings_->setupSnippetAutoExpander();
  launcher_->setupActionExecutor();
  // 18
  if (plat.workspace)
    workspaceObserverId =
        plat.workspace->observeLaunchesAndTerminations(guarded([this] { sources_->workspaceAppsChanged(); }));
  // 19-22
  hotkeyManager = env_.companions.hotkeyManager(onMainHotkeyClosure());
  hotkeyManager->onSlotTriggered = onSlotHotkeyClosure();
  const bool hotkeyRegistered = registerMainHotkey();
  hotkeyManager->applyScopeBindings(userPrefs->scopeHotkeys);
  handOverLauncherHotkeyToSwitcherTap();
  // 23
  windowSwitcher_->applyWindowSwitcherSettings();
  settings_->applyMouseScrollSettings();
  settings_->applySnippetAutoExpandSettings();
  statusMenu_->refreshStatusItem();
  // 24-26
  hasFullDiskAccess = engine->hasFullDiskAccess();
  runMenuRefreshes();
  engine->startBackgroundServices();
  // 27-28
  clipboardMonitor->onNewTextCaptured = recordClipboardTextClosure();
  clipboardMonitor->onNewImageCaptured = recordClipboardImageClosure();
  clipboardMonitor->configure(userPrefs->clipboardEnabled, userPrefs->clipboardExcludedApps);
  // 29
  const bool trusted = plat.capabilities && plat.capabilities->trustedForInput();
  auto yesNo = [](bool b) { return b ? "true" : "false"; };
  uiLogger().info(std::string("Tessarin v1.3 initialized (FDA=") + yesNo(hasFullDiskAccess) + ", AX=" +
                  yesNo(trusted) + ", clip=" + yesNo(userPrefs->clipboardEnabled) + ")");
  // 30-31
  sources_->rescanSources();
  if (env_.instanceChannel) {
    env_.instanceChannel->setMessageHandler(reopenPanelObserverClosure());
    reopenObserverInstalled = true;
  }
  // No hot key and no status area to click: the panel shows once, saying
  // which keys failed; running the program again is the way back to it.
  const bool noWayIn = !hotkeyRegistered && !(plat.statusItem && plat.statusItem->isHostAvailable());
  if (noWayIn) {
    const std::pair<std::uint32_t, std::uint32_t> configured{userPrefs->hotkeyKeyCode, userPrefs->hotkeyModifiers};
    uiLogger().error("No main hot key could be registered and no status area is running: " +
                     noHotkeyNotice(configured, kFallbackHotkey, true));
    launcher_->showFooterNotice(noHotkeyNotice(configured, kFallbackHotkey, l10n().isEnglish()));
  }
  // 32
  if (userPrefs->onboardingVersion != 0) {
    if (!env_.launchedAsLoginItem || noWayIn) launcher_->showPanel(false);
  } else {
    onboarding_->runOnboarding(userPrefs->onboardingStep);
    if (noWayIn) launcher_->showPanel(false);
  }
}

bool AppDelegate::registerMainHotkey() {
  if (hotkeyManager->registerSlot(GlobalHotkeySlot::mainLauncher, userPrefs->hotkeyKeyCode,
                                  userPrefs->hotkeyModifiers)) {
    hotkeyManager->currentKeyCode = userPrefs->hotkeyKeyCode;
    hotkeyManager->currentModifiers = userPrefs->hotkeyModifiers;
    return true;
  }
  uiLogger().error("Configured hotkey registration failed; falling back to Option+Space");
  const auto [key, mods] = kFallbackHotkey;
  if (!hotkeyManager->registerSlot(GlobalHotkeySlot::mainLauncher, key, mods)) return false;
  hotkeyManager->currentKeyCode = key;
  hotkeyManager->currentModifiers = mods;
  return true;
}

void AppDelegate::handOverLauncherHotkeyToSwitcherTap() {
  {
    std::lock_guard lock(windowSwitcherTap->stateLock);
    windowSwitcherTap->launcherKeyCode = userPrefs->hotkeyKeyCode;
    windowSwitcherTap->launcherCarbonMods = userPrefs->hotkeyModifiers;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (const auto& [id, binding] : hotkeyManager->registeredBindings) pairs.push_back(binding);
  std::lock_guard lock(windowSwitcherTap->stateLock);
  windowSwitcherTap->passthroughHotkeys = std::move(pairs);
}

void AppDelegate::runMenuRefreshes() {
  statusMenu_->refreshStatusItem();
  statusMenu_->refreshClipboardMenuItem();
  statusMenu_->refreshSwitcherMenu();
  statusMenu_->refreshMouseMenu();
  statusMenu_->refreshIndexMenu();
  statusMenu_->refreshDiagnosticsMenuItems();
}

bool AppDelegate::createEngine() {
  namespace fs = std::filesystem;
  const fs::path dir = dataDirectory();
  platform::ensurePrivateDirectory(dir.string());
  if (platform::ensurePrivateDirectory((dir / "index").string())) markExcludedFromBackup(dir / "index");

  const EngineConfig config(dir.string(), l10n().effectiveLocaleCode());
  try {
    if (!env_.engineFactory) throw std::runtime_error("no engine available");
    engine = env_.engineFactory(config, makeSearchCallback());
    if (!engine) throw std::runtime_error("no engine available");
    return true;
  } catch (const std::exception& e) {
    const std::string description = describeError(e);
    if (env_.systemLog) env_.systemLog("[Tessarin] Engine init failed: " + description);
    if (env_.showCriticalAlert)
      env_.showCriticalAlert(engineFailureAlert(l10n().effectiveLocaleCode(), dir.string(), description));
    terminating_ = true;
    if (env_.terminate) env_.terminate(1);
    return false;
  }
}

void AppDelegate::installSignalHandlers() {
  if (!env_.installSignalSource) return;
  // The handler replaces the default action at once: from here on a signal
  // runs the stop list on the main thread instead of ending the process.
  termSignalSource = env_.installSignalSource(SIGTERM, [fn = terminationSignalClosure()] { fn(SIGTERM); });
  intSignalSource = env_.installSignalSource(SIGINT, [fn = terminationSignalClosure()] { fn(SIGINT); });
}

void AppDelegate::stopServices() {
  windowSwitcherTap->uninstall();
  auto& tiling = windowTilingManager();
  tiling.unregisterHotkeys();
  tiling.removeDragTap();
  mouseScrollController->stop(false);
  snippetAutoExpander->stop();
  if (hotkeyManager) hotkeyManager->unregisterAll();
}

void AppDelegate::quit() {
  stopServices();
  terminating_ = true;
  if (env_.terminate) env_.terminate(0);
}

std::function<void()> AppDelegate::onMainHotkeyClosure() {
  return guarded([this] {
    if (launcher_->isPanelVisible()) launcher_->hidePanel();
    else launcher_->showPanel(false);
  });
}

std::function<void(GlobalHotkeySlot)> AppDelegate::onSlotHotkeyClosure() {
  return guarded([this](GlobalHotkeySlot slot) { launcher_->toggleScopePanel(scopeForSlot(slot)); });
}

std::function<void(const std::string&, const std::string&)> AppDelegate::recordClipboardTextClosure() {
  return guarded([this](const std::string& content, const std::string& source) {
    if (engine) engine->recordClipboardText(content, source);
  });
}

std::function<void(const std::string&, const std::string&, const std::string&)>
AppDelegate::recordClipboardImageClosure() {
  return guarded([this](const std::string& path, const std::string& meta, const std::string& source) {
    if (engine) engine->recordClipboardImage(path, meta, source);
  });
}

std::function<void(const platform::InstanceMessage&)> AppDelegate::reopenPanelObserverClosure() {
  return guarded([this](const platform::InstanceMessage& m) {
    if (m.kind == platform::InstanceMessage::Kind::Reopen) launcher_->showPanel(false);
    else openUrls({m.url});
  });
}

std::function<void(const UserPreferences&)> AppDelegate::onboardingStepPersistedClosure() {
  return guarded([this](const UserPreferences& prefs) { userPrefs = prefs; });
}

std::function<void(const UserPreferences&)> AppDelegate::onboardingCompletedClosure() {
  return guarded([this](const UserPreferences& prefs) {
    userPrefs = prefs;
    windowSwitcher_->applyWindowSwitcherSettings();
    settings_->applyMouseScrollSettings();
    settings_->applySnippetAutoExpandSettings();
    if (engine) {
      engine->notifyPanelShown();
      hasFullDiskAccess = engine->hasFullDiskAccess();
    }
    runMenuRefreshes();
    launcher_->showPanel(false);
  });
}

std::function<void(int)> AppDelegate::terminationSignalClosure() {
  return [alive = std::weak_ptr<int>(alive_), self = this, terminate = env_.terminate](int) {
    if (alive.lock()) {
      self->stopServices();
      self->terminating_ = true;
    }
    if (terminate) terminate(0);
  };
}

void AppDelegate::runQuery(const std::string& text) {
  launcher_->queryWillRun();
  ++currentQueryId;
  // The call returns at once; the answer comes back through the callback.
  if (engine) engine->submitQuery(QueryRequest(currentQueryId, text, currentScope, 50, diagnosticsEnabled));
}

std::shared_ptr<SearchCallback> AppDelegate::makeSearchCallback() {
  return std::make_shared<CallbackBridge>(platform().dispatcher.get(), alive_, this);
}

}  // namespace tessarin
