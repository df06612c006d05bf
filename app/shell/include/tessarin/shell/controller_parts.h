#pragma once
// The shell's glue parts, one concern each: the status menu, applying
// settings to the companions, source rescans, onboarding, the relaunch check
// and the URL scheme. Each default part is built with what it uses; parts reach
// one another only through ShellParts, never through the delegate. Tests
// replace any part with a double (ShellPartOverrides).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/engine_accessor.h"
#include "tessarin/preferences/preferences_window.h"
#include "tessarin/base/index_state.h"
#include "tessarin/base/settings_store.h"
#include "tessarin/values.h"

class QDateTime;
class QWidget;

namespace tessarin {

class L10n;
class LauncherPart;
class WindowSwitcher;
class WindowSwitcherHotkeyTap;
class WindowTilingManager;
class MouseScrollController;
class SnippetAutoExpander;
class AppScanner;
class BrowserScanner;
class WorkspaceScanner;
class UpdateService;
class Toast;
class ThemeManager;
class HotkeyManager;
namespace platform {
class Clock;
class Capabilities;
class FolderWatch;
class LogSink;
class MainDispatcher;
class Screens;
class StatusItem;
class Workspace;
}  // namespace platform

class StatusMenuPart {
 public:
  virtual ~StatusMenuPart() = default;
  virtual void setupStatusMenu() = 0;
  virtual void refreshStatusItem() = 0;
  virtual void refreshClipboardMenuItem() = 0;
  virtual void refreshSwitcherMenu() = 0;
  virtual void refreshMouseMenu() = 0;
  virtual void refreshIndexMenu() = 0;
  virtual void refreshDiagnosticsMenuItems() = 0;
};

class SettingsPart {
 public:
  virtual ~SettingsPart() = default;
  // The snippet expander's handlers; once, at start-up.
  virtual void setupSnippetAutoExpander() = 0;
  // Window tiling first, then mouse scrolling, then the mouse menu.
  virtual void applyMouseScrollSettings(const UserPreferences& prefs) = 0;
  virtual void applySnippetAutoExpandSettings(const UserPreferences& prefs) = 0;
  // The preferences window, made on first use and kept, reloaded and brought
  // forward on a page (kNoPreferencesPage: the page shown last).
  virtual void openPreferences(int page) = 0;
  // After the running settings were saved elsewhere: a visible window shows them.
  virtual void reloadPreferencesIfVisible() = 0;
  // The preferences window while it is on screen; none otherwise.
  virtual QWidget* visiblePreferencesWindow() const { return nullptr; }
};

// Exporting the diagnostics bundle: the state is taken at the request, then
// the user picks where the archive goes.
class DiagnosticsPart {
 public:
  virtual ~DiagnosticsPart() = default;
  // The save dialog belongs to the preferences window while it is on screen.
  virtual void exportFromMenu() = 0;
  // `window`: the preferences window, parent of the save dialog.
  virtual void exportFromPreferences(QWidget* window) = 0;
};

class SourcesPart {
 public:
  virtual ~SourcesPart() = default;
  // Every scanner; each complete list replaces what the engine held.
  virtual void rescanSources() = 0;
  // An application started or ended: the applications only.
  virtual void workspaceAppsChanged() = 0;
  // Entering the browser or workspace scope: bookmarks with the open tabs,
  // or the projects, reach the engine; then `synced` runs on the main thread.
  virtual void refreshBrowserEntries(std::function<void()> synced) = 0;
  virtual void refreshWorkspaces(std::function<void()> synced) = 0;
};

class OnboardingPart {
 public:
  virtual ~OnboardingPart() = default;
  // Opens the guide at the step (clamped to 0...2); a guide still open is
  // brought forward at that step.
  virtual void runOnboarding(std::uint32_t startStep) = 0;
};

class RelaunchCheckPart {
 public:
  virtual ~RelaunchCheckPart() = default;
  // True when another copy is starting in this one's place, so start-up ends
  // here before the engine opens.
  virtual bool relaunchStarted() = 0;
};

class UrlSchemePart {
 public:
  virtual ~UrlSchemePart() = default;
  virtual void openUrl(const std::string& url) = 0;
};

// The running settings (kept by the SettingsStore) and what the shell knows
// of the index, as the glue parts reach them. Main thread.
class RunningSettings {
 public:
  virtual ~RunningSettings() = default;
  // Null until start-up has read the settings.
  virtual const UserPreferences* current() const = 0;
  // Edits the running copy, saves it whole and applies the sections named
  // (none: saved only). False, and a log line, when the save failed: the
  // edit stays in force for this run.
  virtual bool change(SettingsSections changed, const std::function<void(UserPreferences&)>& edit) = 0;
  // Applies the named sections of the running copy again, unsaved: a
  // companion whose event tap went missing is set up anew.
  virtual void reapply(SettingsSections sections) = 0;
  // Sets up again each enabled companion whose event tap or keyboard watch
  // is missing (sectionsToRearm); returns the sections it applied.
  virtual SettingsSections rearmMissingCompanions() { return {}; }
  // Registers again the hot keys (main, scope, tiling) that another program
  // held; true when one is now registered.
  virtual bool retryTakenHotkeys() { return false; }
  // The engine's message when the last save failed; empty after a good one.
  virtual std::string lastSaveError() const { return {}; }
  virtual const IndexState& indexState() const = 0;
  // What start set aside because it was damaged, one line each (none mostly).
  virtual std::vector<std::string> startupNotes() const { return {}; }
  // The engine's answer on whether the folders can be read; the index phase
  // follows it (withFoldersReadable) and the panel is told.
  virtual void applyFoldersReadable(bool granted) = 0;
};

// The parts as glue reaches them. The delegate owns them and fills this in
// while it is built; it is complete before start-up runs.
struct ShellParts {
  RunningSettings* running = nullptr;
  LauncherPart* launcher = nullptr;
  StatusMenuPart* statusMenu = nullptr;
  SettingsPart* settings = nullptr;
  WindowSwitcher* windowSwitcher = nullptr;
  SourcesPart* sources = nullptr;
  OnboardingPart* onboarding = nullptr;
  DiagnosticsPart* diagnostics = nullptr;
};

// ---- the default parts ---------------------------------------------------------

struct StatusMenuDeps {
  platform::StatusItem* item;  // none: no status item
  const L10n& l10n;
  const ShellParts& parts;
  const platform::Capabilities* capabilities;  // none: no input capability
  platform::Workspace* workspace;              // the data folder opens here; running tools are read here
  const platform::Clock* clock = nullptr;      // times the opener's end; none: the steady clock
  WindowSwitcherHotkeyTap& switcherTap;
  MouseScrollController& mouse;
  SnippetAutoExpander& snippets;
  std::function<WindowTilingManager&()> tiling;  // made on first use
  UpdateService& updates;
  Toast& toast;
  EngineAccessor engine;
  std::string dataDirectory;
  std::string homeFolder;  // "~" of the indexed folders, as the engine reads them
  std::function<void()> quit;
  // Alt or Shift held as the menu opens (default: asks the keyboard).
  std::function<bool()> revealKeysHeld{};
  // Names of running tools that also rewrite scrolling (default: the
  // conflict detector over the running programs).
  std::function<std::vector<std::string>()> mouseConflicts{};
  std::function<HotkeyManager*()> hotkeys;  // none until start-up made it
};
// The status item, its menu and submenus, and every action of theirs.
std::unique_ptr<StatusMenuPart> makeDesktopStatusMenu(StatusMenuDeps deps);

// Makes the preferences window with the callbacks it reports through.
using PreferencesWindowMaker = std::function<std::unique_ptr<PreferencesWindowHost>(PreferencesCallbacks)>;

struct SettingsDeps {
  const ShellParts& parts;
  std::function<WindowTilingManager&()> tiling;  // made on first use
  MouseScrollController& mouse;
  SnippetAutoExpander& snippets;
  WindowSwitcherHotkeyTap& switcherTap;
  const platform::Capabilities* capabilities;  // drag snapping needs the input capability
  EngineAccessor engine;
  std::function<void()> markOwnPasteboardWrite;   // after the expander wrote to the clipboard
  std::function<void(const std::string&)> toast;  // after a snippet expansion; may be empty
  PreferencesWindowMaker preferencesWindow;       // empty: the stand-in window
  std::function<void(const std::string& setting)> applyLanguage;  // the language and the engine's locale
  std::function<void()> relaunch;                  // stop the hooks, start again, end
  // The window layouts' capture (a name, or none for the default one) and
  // apply, for the preferences window; empty: nothing is captured.
  std::function<std::optional<WindowLayoutPresetRecord>(const std::optional<std::string>&)> captureWindowLayout;
  std::function<void(const std::string& layoutId)> applyWindowLayout;
};
std::unique_ptr<SettingsPart> makeDesktopSettings(SettingsDeps deps);

// Links of the program's own scheme: each selects a preferences page.
std::unique_ptr<UrlSchemePart> makeDesktopUrlScheme(SettingsPart& settings);

struct SourcesDeps {
  AppScanner& apps;
  BrowserScanner& browsers;
  WorkspaceScanner& workspaces;
  EngineAccessor engine;
  platform::MainDispatcher& dispatcher;
  std::function<bool()> foldersReadable;  // browsers that need it
  // Watched from the first rescan on: a new, changed or removed desktop
  // entry rescans the applications. None: no watch.
  platform::FolderWatch* applicationsWatch = nullptr;
  std::vector<std::string> applicationDirs;
};
std::unique_ptr<SourcesPart> makeDesktopSources(SourcesDeps deps);

struct OnboardingDeps {
  const ShellParts& parts;  // the running settings: every step is saved through them
  platform::MainDispatcher& dispatcher;
  L10n& l10n;  // the language choice applies it
  ThemeManager& theme;
  EngineAccessor engine{};
  const platform::Capabilities* capabilities;  // the input-access row; none: nothing available
  std::string homeFolder{};                    // "~" of the indexed folders, as the engine reads them
  // After the guide was finished or skipped, with the settings then current.
  std::function<void(const UserPreferences&)> onCompleted{};
  // The main hot key in force, none without one; and whether a status area
  // shows the icon (the guide says how the panel opens).
  std::function<std::optional<std::pair<std::uint32_t, std::uint32_t>>()> summonKey{};
  std::function<bool()> statusAreaAvailable{};
};
// The first-run guide in its window.
std::unique_ptr<OnboardingPart> makeDesktopOnboarding(OnboardingDeps deps);

struct SaveDialogSpec {
  std::string title;
  std::string message;
  std::string proposedName;
  std::string folder;
};
// Asks where to save: over `parent` (none: a window of its own); `chosen`
// runs with the path when the user confirmed, and not at all otherwise.
using SaveDialogPresenter =
    std::function<void(QWidget* parent, const SaveDialogSpec& spec, std::function<void(const std::string&)> chosen)>;

struct DiagnosticsDeps {
  const ShellParts& parts;
  platform::MainDispatcher& dispatcher;
  const L10n& l10n;
  Toast& toast;
  EngineAccessor engine;
  const platform::Capabilities* capabilities;
  platform::Workspace* workspace;  // reveals the archive; running tools are read here
  platform::Screens* screens;
  WindowSwitcherHotkeyTap& switcherTap;
  std::function<WindowTilingManager&()> tiling;  // made on first use
  MouseScrollController& mouse;
  SnippetAutoExpander& snippets;
  std::function<HotkeyManager*()> hotkeys;  // none until start-up made it
  std::string dataDirectory;
  std::string crashFolder;
  std::string homeFolder;
  // The records of this process; empty: the program's log at the request.
  std::shared_ptr<const platform::LogSink> logs{};
  SaveDialogPresenter chooseDestination{};  // empty: a file dialog
  std::function<QDateTime()> now{};         // empty: the current local time
};
// Takes the snapshot, asks where to save, exports on a worker and says how
// it went in the toast.
std::unique_ptr<DiagnosticsPart> makeDesktopDiagnostics(DiagnosticsDeps deps);

// There is no Applications folder to move into here.
std::unique_ptr<RelaunchCheckPart> makeNoRelaunchCheck();

}  // namespace tessarin
