#pragma once
// The status menu's contents as a pure function of what the program knows at
// the moment: the settings, the panel, the desktop's input capabilities, the
// switcher's key tap, competing tools, the file index and the diagnostics
// switch. The status menu part builds the state, calls this and hands the
// model to the tray; tests read the model.
#include <QLocale>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessarin/platform/capabilities.h"
#include "tessarin/platform/defaults_file.h"
#include "tessarin/platform/status_item.h"
#include "tessarin/base/index_state.h"
#include "tessarin/base/l10n.h"
#include "tessarin/services/mouse_scroll.h"
#include "tessarin/base/input_access.h"
#include "tessarin/base/settings_store.h"
#include "tessarin/values.h"

namespace tessarin {

class L10n;

// Every action of the status menu and its submenus.
enum class StatusMenuAction {
  toggle,
  openClipboard,
  openPreferences,
  checkUpdates,
  quit,
  refresh,
  reindexFiles,
  resetPanelLayout,
  openDataDir,
  exportDiagnostics,
  runOnboarding,
  toggleDiag,
  openAccessibilitySettings,
  openFolderAccessSettings,
  retryWindowSwitcher,
  toggleSwitcherEnabled,
  toggleSwitcherCmdTab,
  toggleSwitcherCurrentSpaceOnly,
  toggleMouseReverseVertical,
  toggleMouseReverseHorizontal,
  toggleMouseSmoothScroll,
  openSwitcherPreferences,
  openMousePreferences,
  openIndexingPreferences,
};
inline constexpr int kStatusMenuActionCount = 24;

struct StatusMenuState {
  const UserPreferences* prefs = nullptr;  // none before the settings are read
  bool panelVisible = false;
  platform::CapabilityReport capabilities;  // input observation and synthesis
  bool switcherTapInstalled = false;
  std::vector<std::string> mouseConflicts;  // names of running tools that also rewrite scrolling
  MouseScrollStatus mouseStatus;            // what of the mouse settings does not work here
  IndexState index;
  // Why the index skips folders of its list, one entry per folder: the
  // index is called unreadable only when each of them cannot be read.
  std::vector<FolderProblemKind> skippedFolders;
  // The summon key and the clipboard history's hot key as registered (key
  // code, Carbon modifiers); none when no key could be had.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> mainHotkey;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> clipboardHotkey;
  bool diagnosticsEnabled = false;
  bool diagnosticsRevealed = false;  // Alt or Shift held as the menu opens
  bool updateCheckRunning = false;   // a check for updates is under way
  // What start set aside or found unsaved (see startupRecoveryNotes).
  std::vector<std::string> startupNotes;
  bool darkAppearance = false;       // the menu's look, for the state colours
  QLocale locale;                    // grouping of full counts
};

struct StatusMenuView {
  platform::MenuModel menu;
  std::string toolTip;
};

using StatusMenuActionSink = std::function<void(StatusMenuAction)>;

StatusMenuView buildStatusMenu(const StatusMenuState& state, const L10n& l10n, const StatusMenuActionSink& act);

// ---- pieces, also used elsewhere -------------------------------------------------

// The short count of the index badge: 999, 1k, 1.1k, 999.9k, 1000k, 1M; in
// Chinese 9,999, 1万, 1.2万. Below the short range the locale's grouping.
std::string formatCount(std::uint32_t n, bool english, const QLocale& locale = QLocale());

// The six settings the menu switches directly: which field flips, the
// section of the settings it belongs to, and whether turning it on needs
// the input capability.
struct SettingToggle {
  bool UserPreferences::*field;
  SettingsSections section;
  bool needsInput;
};
std::optional<SettingToggle> settingToggle(StatusMenuAction action);

// Whether a settings file set aside at start for this cause stays in place
// until the first save, which moves it aside (and the engine then says where).
bool settingsMovedAsideAtSave(const std::string& cause);
// What start set aside and why (damaged, too large, a folder or a link that
// leads nowhere in its place), where the copy is and what came back: one
// line for the settings, one for the data; then one for each kind of change
// the last close could not save; none when all is well. Each line leads
// with one short sentence that says what happened.
// `fullPaths` false names the copies by their file names only (the tray
// menu's one line; the toast and the log name the paths).
std::vector<std::string> startupRecoveryNotes(const StartupRecovery& r, bool english, bool fullPaths = true);
// The line for a user-defaults file left alone at start (the values then
// live in memory for this run), saying why.
std::string defaultsSetAsideNote(const platform::SetAsideDefaults& s, bool english, bool fullPaths = true);

// The start-up toast: one notice as it is; several after a lead sentence
// that counts them and says where each is in full (the status menu, where
// a status area shows it, else the log), so that a toast too short for all
// still says what is so.
std::string startupNotesToastText(const std::vector<std::string>& notes, bool statusArea, const L10n& l10n);

// Toast texts of the menu's toggles.
std::string settingNotSavedText(bool english);
std::string settingNeedsInputText(const platform::CapabilityReport& report, bool english);
// Turning a mouse setting on that does not work here: what the toast says.
std::optional<std::string> mouseToggleNote(StatusMenuAction toggled, const MouseScrollStatus& status, bool english);

}  // namespace tessarin
