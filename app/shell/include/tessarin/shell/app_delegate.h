#pragma once
// The shell's core: it makes the engine, every module and part, runs the
// start-up sequence, the stop list and the order in which settings reach the
// modules, and fans the engine's events out to those that listen. Exactly
// one exists; the program keeps it for the life of the process. Nothing
// below the shell sees this header: modules get what they use when they
// are made (modules.h), the launcher reaches the shell through LauncherHost.
#include <QIcon>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/engine_accessor.h"
#include "tessarin/platform/platform.h"
#include "tessarin/platform/signals.h"
#include "tessarin/search_callback.h"
#include "tessarin/search_engine.h"
#include "tessarin/base/engine_events.h"
#include "tessarin/shell/modules.h"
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

// Everything the delegate reaches outside itself; the program fills it with
// the desktop's facilities and the real modules, tests with fakes.
struct AppDelegateEnvironment {
  platform::Platform* platform = nullptr;  // required
  L10n* l10n = nullptr;                    // default: L10n::shared()
  ThemeManager* theme = nullptr;           // default: ThemeManager::shared()
  platform::InstanceChannel* instanceChannel = nullptr;  // reopen and URL hand-overs
  EngineFactory engineFactory;
  std::function<void(const AlertSpec&)> showCriticalAlert;  // modal; returns when closed
  std::function<void(int exitCode)> terminate;               // ask the application to end
  // No task-bar entry, and no quitting when the last window closes.
  std::function<void()> keepOffTaskbar;
  std::function<void(const QIcon&)> setApplicationIcon;
  // Installs a main-thread handler of one signal, kept as long as the result lives.
  std::function<std::unique_ptr<platform::SignalSource>(int signalNumber, std::function<void()> handler)>
      installSignalSource;
  std::function<void(const std::string&)> systemLog;  // messages for the system log
  // Lines for the terminal that started the program (none from a menu).
  std::function<void(const std::string&)> tellTerminal;
  // Whether the file system holding a folder has no room left; default: statvfs.
  std::function<bool(const std::string& folder)> diskFull;
  std::optional<std::string> dataBase;                // base of the data folder; none in production
  bool startedByAutostart = false;  // by the desktop's autostart entry: no panel at start
  ServiceFactories services;
  WindowFactories windows;
  LauncherFactory launcher;
  PreferencesFactory preferences;
  ShellPartOverrides parts;
};

class AppDelegate final : private LauncherHost, private RunningSettings {
 public:
  explicit AppDelegate(AppDelegateEnvironment env);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // ---- application life cycle
  void startOnce();  // runs startUp once
  void stop();       // the stop list
  void openUrls(const std::vector<std::string>& urls);

  void startUp();
  bool createEngine();
  void installSignalHandlers();
  void stopServices();
  void quit();
  // The interface language ("system", "zh-Hans", "en") for L10n and the engine.
  void applyLanguage(const std::string& setting);
  // Stops the system hooks, starts a new copy of the program, ends this one.
  void relaunch();

  // ---- settings
  // The settings replaced as a whole (after the first-run guide): the
  // running copy takes them and every section is applied.
  void applyPreferences(const UserPreferences& prefs);
  // The one settings path: the sections named, in the settings order (see
  // app_delegate.cpp); every change of the running settings ends here.
  AppliedSettings applyPreferences(const UserPreferences& prefs, SettingsSections changed);
  // Saves the running copy; false (and a log line) when the save failed.
  bool persistUserPrefs();
  // The running settings; null until start-up has read them.
  const UserPreferences* userPrefs() const { return store_.current(); }
  SettingsStore& settingsStore() { return store_; }

  // ---- closures handed to others; each does nothing once the delegate is gone
  std::function<void()> onMainHotkeyClosure();
  std::function<void(GlobalHotkeySlot)> onSlotHotkeyClosure();
  ClipboardMonitor::TextCaptured recordClipboardTextClosure();
  ClipboardMonitor::ImageCaptured recordClipboardImageClosure();
  std::function<void(const platform::InstanceMessage&)> reopenPanelObserverClosure();
  std::function<void(const UserPreferences&)> onboardingCompletedClosure();
  std::function<void(int)> terminationSignalClosure();
  // The engine's callback: hops to the main thread, then fans out.
  std::shared_ptr<SearchCallback> makeSearchCallback();

  // ---- what the delegate owns
  std::shared_ptr<SearchEngineProtocol> engine() const { return engine_.get(); }
  const IndexState& indexState() const override { return index_; }
  std::vector<std::string> startupNotes() const override { return startupNotes_; }
  HotkeyManager* hotkeyManager() const { return hotkeyManager_.get(); }
  UpdateService& updateService() { return *updateService_; }
  ClipboardMonitor& clipboardMonitor() { return *clipboardMonitor_; }
  WindowSwitcherHotkeyTap& windowSwitcherTap() { return *windowSwitcherTap_; }
  // Made with the window engine on first use and kept.
  WindowTilingManager& windowTilingManager();
  LauncherPart& launcher() { return *launcher_; }
  StatusMenuPart& statusMenu() { return *statusMenu_; }
  SettingsPart& settings() { return *settings_; }
  Toast& toast() { return *toast_; }
  platform::Platform& platform() { return *env_.platform; }
  bool isTerminating() const { return terminating_; }

  // The data folder the engine was created in (or would be).
  std::string dataDirectory() const;

 private:
  // ---- RunningSettings
  const UserPreferences* current() const override { return store_.current(); }
  bool change(SettingsSections changed, const std::function<void(UserPreferences&)>& edit) override {
    return store_.change(changed, edit);
  }
  void reapply(SettingsSections sections) override { store_.reapply(sections); }
  SettingsSections rearmMissingCompanions() override;
  bool retryTakenHotkeys() override { return retryTakenHotkeys(SettingsSections()); }
  // The same, except for the sections just applied (registered anew there).
  bool retryTakenHotkeys(SettingsSections justApplied);
  // What sectionsToRearm answers for the companions as they run now.
  SettingsSections missingCompanions();
  std::string lastSaveError() const override { return store_.lastSaveError(); }
  void applyFoldersReadable(bool granted) override;
  // Every folder of the root set exists and can be listed (checked anew at each call).
  bool foldersReadable() const;

  // ---- LauncherHost
  const UserPreferences* preferences() const override { return current(); }
  void savePanelLayout(std::uint32_t panelWidth, std::uint32_t panelMaxRows) override;
  void setFoldersReadable(bool granted) override { index_ = withFoldersReadable(index_, granted && foldersReadable()); }
  void rearmCompanions() override;
  void panelDidHide() override;
  std::uint32_t lastHotkeyTime() const override;
  void refreshBrowserEntries(std::function<void()> synced) override;
  void refreshWorkspaces(std::function<void()> synced) override;
  void openPreferences() override;
  void openFileSearchPreferences() override;
  void refreshWindows(std::function<void()> synced) override;
  std::optional<std::string> browserTabOwner(const std::string& url) const override;

  // ---- steps shared by start-up and the settings order
  // True when the configured key or the fallback is now registered.
  void handOverLauncherHotkeyToSwitcherTap();
  void runMenuRefreshes();
  // ---- the index status, on the main thread (results go to their listeners)
  void deliverIndexStatus(const IndexStatus& status);
  // A change the engine could not save: logged, and said where the user looks.
  void deliverStoreFailure(const StoreFailure& failure);
  // After a save: where a settings file that start could not read went.
  void tellSettingsMovedAside();

  ModuleContext moduleContext();
  std::unique_ptr<UpdateService> makeUpdateService();
  std::unique_ptr<PreferencesWindowHost> makePreferencesWindow(PreferencesCallbacks callbacks);

  AppDelegateEnvironment env_;
  std::unique_ptr<Toast> toast_;  // first: every module may be handed it
  EngineSlot engine_;
  EngineEvents events_;  // before the modules that listen
  SettingsStore store_;  // the running settings, saved through the engine
  IndexState index_;
  std::vector<std::string> startupNotes_;  // told once at start, kept for the status menu
  bool settingsMovePending_ = false;       // start found a settings file it could not read, still in place
  std::unique_ptr<platform::SignalSource> termSignalSource_;
  std::unique_ptr<platform::SignalSource> intSignalSource_;
  bool reopenObserverInstalled_ = false;
  int workspaceObserverId_ = 0;
  bool startedUp_ = false;
  bool terminating_ = false;

  // Companions, in the order they are made.
  std::unique_ptr<UpdateService> updateService_;
  std::unique_ptr<AppScanner> appScanner_;
  std::unique_ptr<BrowserScanner> browserScanner_;
  std::unique_ptr<WorkspaceScanner> workspaceScanner_;
  std::unique_ptr<ClipboardMonitor> clipboardMonitor_;
  std::unique_ptr<WindowControlEngine> windowControlEngine_;
  std::unique_ptr<WindowSwitcherHotkeyTap> windowSwitcherTap_;
  std::unique_ptr<MouseScrollController> mouseScrollController_;
  std::unique_ptr<SnippetAutoExpander> snippetAutoExpander_;
  std::unique_ptr<WindowTilingManager> windowTilingManager_;
  std::unique_ptr<HotkeyManager> hotkeyManager_;  // made when start-up registers the hot keys

  // Parts.
  ShellParts parts_;
  std::unique_ptr<ShellRequests> actionRequests_;
  std::unique_ptr<LauncherPart> launcher_;
  std::unique_ptr<StatusMenuPart> statusMenu_;
  std::unique_ptr<SettingsPart> settings_;
  std::unique_ptr<WindowSwitcher> windowSwitcher_;
  std::unique_ptr<SourcesPart> sources_;
  std::unique_ptr<OnboardingPart> onboarding_;
  std::unique_ptr<DiagnosticsPart> diagnostics_;
  std::unique_ptr<RelaunchCheckPart> relaunchCheck_;
  std::unique_ptr<UrlSchemePart> urlScheme_;

  platform::Lifetime lifetime_;
};

// The footer's word when neither the configured main hot key nor the
// fallback could be registered, naming both (once when they are the same).
std::string noHotkeyNotice(std::pair<std::uint32_t, std::uint32_t> configured,
                           std::pair<std::uint32_t, std::uint32_t> fallback, bool english);

// What the terminal hears once the hot keys are registered: the key that
// opens the panel, or the keys that failed and the ways in that are left
// (one line, or two when no key opens it).
std::vector<std::string> summonKeyTerminalLines(std::pair<std::uint32_t, std::uint32_t> configured,
                                                const MainHotkeyOutcome& got, bool statusArea, bool english);

// The alert shown when the engine cannot be created, in the effective language:
// another program holding the database, or a full disk, is named as the
// cause; anything else points at the folder's permissions.
AlertSpec engineFailureAlert(const std::string& effectiveLocaleCode, const std::string& folderPath,
                             const std::string& errorDescription, bool diskFull = false);

// Whether an engine's message says the disk is full (SQLite's or the system's words).
bool errorSaysDiskFull(const std::string& errorDescription);
// Whether the file system holding `folder` (or its nearest existing parent) has no room left.
bool folderOnFullDisk(const std::string& folder);

}  // namespace tessarin
