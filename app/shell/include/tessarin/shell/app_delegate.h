#pragma once
// The one controller object of the front end: it creates the engine and every
// companion, runs the start-up sequence and the stop list, and is the engine's
// callback. Exactly one exists; main keeps it for the life of the process.
#include <QIcon>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/platform/platform.h"
#include "tessarin/platform/signals.h"
#include "tessarin/search_callback.h"
#include "tessarin/search_engine.h"
#include "tessarin/shell/companions.h"
#include "tessarin/shell/controller_parts.h"
#include "tessarin/values.h"

namespace tessarin {

class L10n;
class ThemeManager;

struct AlertSpec {
  std::string title;
  std::string text;
};

using EngineFactory = std::function<std::shared_ptr<SearchEngineProtocol>(const EngineConfig& config,
                                                                         std::shared_ptr<SearchCallback> callback)>;

// Everything the delegate reaches outside itself; main fills it with the
// desktop's facilities, tests with fakes.
struct AppDelegateEnvironment {
  platform::Platform* platform = nullptr;  // required
  L10n* l10n = nullptr;                    // default: L10n::shared()
  ThemeManager* theme = nullptr;           // default: ThemeManager::shared()
  platform::InstanceChannel* instanceChannel = nullptr;  // reopen and URL hand-overs
  EngineFactory engineFactory;
  std::function<void(const AlertSpec&)> showCriticalAlert;  // modal; returns when closed
  std::function<void(int exitCode)> terminate;               // ask the application to end
  std::function<void()> setAccessoryActivationPolicy;
  std::function<void(const QIcon&)> setApplicationIcon;
  // Installs a main-thread handler of one signal, kept as long as the result lives.
  std::function<std::unique_ptr<platform::SignalSource>(int signalNumber, std::function<void()> handler)>
      installSignalSource;
  std::function<void(const std::string&)> systemLog;  // messages for the system log
  std::optional<std::string> dataBase;                // base of the data folder; none in production
  bool launchedAsLoginItem = false;
  CompanionFactories companions;
  ControllerPartFactories parts;
};

class AppDelegate {
 public:
  explicit AppDelegate(AppDelegateEnvironment env);
  ~AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // ---- application life cycle
  void applicationDidFinishLaunching();  // runs startUp once
  void applicationWillTerminate();       // the stop list
  void openUrls(const std::vector<std::string>& urls);

  void startUp();
  bool createEngine();
  void installSignalHandlers();
  void stopServices();
  void quit();

  // ---- closures handed to companions; each holds the delegate weakly
  std::function<void()> onMainHotkeyClosure();
  std::function<void(GlobalHotkeySlot)> onSlotHotkeyClosure();
  std::function<void(const std::string&, const std::string&)> recordClipboardTextClosure();
  std::function<void(const std::string&, const std::string&, const std::string&)> recordClipboardImageClosure();
  std::function<void(const platform::InstanceMessage&)> reopenPanelObserverClosure();
  std::function<void(const UserPreferences&)> onboardingStepPersistedClosure();
  std::function<void(const UserPreferences&)> onboardingCompletedClosure();
  std::function<void(int)> terminationSignalClosure();
  // The engine's callback: hops to the main thread, then to the launcher.
  std::shared_ptr<SearchCallback> makeSearchCallback();

  // ---- fields
  static constexpr double headerHeight = 56;
  static constexpr double sectionHeaderHeight = 24;
  static constexpr double calcHeroRowHeight = 76;
  static constexpr double windowDockHeight = 148;
  static constexpr double fdaBannerHeight = 36;
  static constexpr double footerHeight = 34;
  static constexpr double diagHeight = 28;
  static constexpr double splitPreviewPaneWidth = 360;
  double rowHeight = 48;
  int maxVisibleRows = 9;

  std::shared_ptr<SearchEngineProtocol> engine;
  std::unique_ptr<HotkeyManager> hotkeyManager;
  std::unique_ptr<UpdateService> updateService;
  std::unique_ptr<AppScanner> appScanner;
  std::unique_ptr<BrowserScanner> browserScanner;
  std::unique_ptr<WorkspaceScanner> workspaceScanner;
  std::unique_ptr<ClipboardMonitor> clipboardMonitor;
  std::unique_ptr<WindowControlEngine> windowControlEngine;
  std::unique_ptr<WindowSwitcherHotkeyTap> windowSwitcherTap;
  std::unique_ptr<MouseScrollController> mouseScrollController;
  std::unique_ptr<SnippetAutoExpander> snippetAutoExpander;
  // Created with windowControlEngine on first use and kept.
  WindowTilingManager& windowTilingManager();

  // ---- the query road: every change of the query text, every scope switch
  // and a few other events submit a query numbered by currentQueryId; only
  // the answer to the newest one is applied (the launcher drops the others).
  std::uint64_t currentQueryId = 0;
  SearchScope currentScope = SearchScope::default_;
  bool diagnosticsEnabled = false;  // queries then ask for score breakdowns
  void runQuery(const std::string& text);

  std::optional<UserPreferences> userPrefs;
  bool splitPreviewEnabled = false;
  bool windowTabUseDock = true;
  double userPreferredWidth = 680;
  bool hasFullDiskAccess = true;
  std::unique_ptr<platform::SignalSource> termSignalSource;
  std::unique_ptr<platform::SignalSource> intSignalSource;
  bool reopenObserverInstalled = false;
  int workspaceObserverId = 0;
  const std::string homeDir;

  // ---- parts and environment
  LauncherPart& launcher() { return *launcher_; }
  StatusMenuPart& statusMenu() { return *statusMenu_; }
  SettingsPart& settings() { return *settings_; }
  WindowSwitcherPart& windowSwitcher() { return *windowSwitcher_; }
  SourcesPart& sources() { return *sources_; }
  OnboardingPart& onboarding() { return *onboarding_; }
  platform::Platform& platform() { return *env_.platform; }
  L10n& l10n() { return *env_.l10n; }
  ThemeManager& theme() { return *env_.theme; }
  const AppDelegateEnvironment& environment() const { return env_; }
  // Holds the delegate weakly: empty once the delegate is gone.
  std::weak_ptr<int> aliveToken() const { return alive_; }
  bool isTerminating() const { return terminating_; }

  // The data folder the engine was created in (or would be).
  std::string dataDirectory() const;

 private:
  template <class Fn>
  auto guarded(Fn fn);
  void runMenuRefreshes();
  // True when the configured key or the fallback is now registered.
  bool registerMainHotkey();
  void handOverLauncherHotkeyToSwitcherTap();

  AppDelegateEnvironment env_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<WindowTilingManager> windowTilingManager_;
  std::unique_ptr<LauncherPart> launcher_;
  std::unique_ptr<StatusMenuPart> statusMenu_;
  std::unique_ptr<SettingsPart> settings_;
  std::unique_ptr<WindowSwitcherPart> windowSwitcher_;
  std::unique_ptr<SourcesPart> sources_;
  std::unique_ptr<OnboardingPart> onboarding_;
  std::unique_ptr<MoveOfferPart> moveOffer_;
  std::unique_ptr<UrlSchemePart> urlScheme_;
  bool startedUp_ = false;
  bool terminating_ = false;
};

// The footer's word when neither the configured main hot key nor the
// fallback could be registered, naming both (once when they are the same).
std::string noHotkeyNotice(std::pair<std::uint32_t, std::uint32_t> configured,
                           std::pair<std::uint32_t, std::uint32_t> fallback, bool english);

// The alert shown when the engine cannot be created, in the effective language.
AlertSpec engineFailureAlert(const std::string& effectiveLocaleCode, const std::string& folderPath,
                             const std::string& errorDescription);

}  // namespace tessarin
