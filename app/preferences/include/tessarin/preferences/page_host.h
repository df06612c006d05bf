#pragma once
// What a settings page sees of the window: the running settings,
// the engine's lists, the save and alert operations and the shared builders.
// The window (PreferencesWindowController) is the one host; pages are built
// once and reloaded from the host's state by reloadAll.
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessarin/engine_accessor.h"
#include "tessarin/preferences/preferences_window.h"
#include "tessarin/base/conflict_detector.h"
#include "tessarin/base/settings_store.h"
#include "tessarin/values.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tessarin {

enum class GlobalHotkeySlot : std::uint32_t;
class L10n;
class ThemeManager;
class Toast;
class PrefSwitch;
class PrefTableView;
class PrefGroupedCardView;
class RateFetcher;
namespace platform {
struct Platform;
class MainDispatcher;
class DesktopAppIndex;
}  // namespace platform

// An installed application as the pickers report it.
struct DesktopAppChoice {
  std::string desktopId;    // "org.gnome.Nautilus.desktop" without ".desktop"
  std::string name;         // display name
  std::string desktopFile;  // full path of the entry
};

// Modal questions and file choices; the Qt version shows window-modal
// dialogs, tests answer them at once.
class PrefDialogs {
 public:
  virtual ~PrefDialogs() = default;
  // One button ("OK" / "好").
  virtual void info(QWidget* parent, const QString& title, const QString& message) = 0;
  // "Continue" / "Cancel"; `onContinue` runs only on Continue.
  virtual void confirm(QWidget* parent, const QString& title, const QString& message,
                       std::function<void()> onContinue) = 0;
  // Two buttons with these titles; `onFirst` runs only on the first.
  virtual void ask(QWidget* parent, const QString& title, const QString& message, const QString& first,
                   const QString& second, std::function<void()> onFirst) {
    (void)first, (void)second;
    confirm(parent, title, message, std::move(onFirst));
  }
  // A folder; none when cancelled.
  virtual std::optional<std::string> chooseFolder(QWidget* parent, const QString& title,
                                                  const std::string& startDir) = 0;
  // An installed application (a desktop entry); none when cancelled.
  virtual std::optional<DesktopAppChoice> chooseApplication(QWidget* parent, const QString& title) = 0;
  // A file to read / a file to write; none when cancelled.
  virtual std::optional<std::string> chooseOpenFile(QWidget* parent, const QString& title,
                                                    const QString& filter) = 0;
  virtual std::optional<std::string> chooseSaveFile(QWidget* parent, const QString& title,
                                                    const QString& suggestedName, const QString& filter) = 0;
};

// Everything the window is made with besides the shell's callbacks.
struct PreferencesDeps {
  platform::Platform& platform;
  platform::MainDispatcher& dispatcher;
  const L10n& l10n;
  ThemeManager& theme;
  Toast& toast;
  EngineAccessor engine;
  SettingsStore& settings;  // the running settings: the pages read and change them here
  // The scope keys whose registration failed, as the program registered them.
  std::function<std::map<GlobalHotkeySlot, bool>()> hotkeyConflicts;
  // The keys registered for a slot (key code, modifiers); none when it has none.
  std::function<std::optional<std::pair<std::uint32_t, std::uint32_t>>(GlobalHotkeySlot)> registeredKeys;
  PreferencesCallbacks callbacks;
  std::string dataDirectory;
  std::shared_ptr<PrefDialogs> dialogs{};  // none: the Qt dialogs
  // The update service's interactive check (About page).
  std::function<void()> checkForUpdatesInteractively{};
  // Pages add what else they need below, one commented field each.
  std::shared_ptr<RateFetcher> rateFetcher{};  // the exchange-rate request (none: over the network)
  // The running programs for the competing-tool warnings; none: the workspace's and this user's processes.
  std::function<std::vector<RunningProgram>()> runningPrograms{};
  // The installed applications that name excluded apps; none: read anew from the application folders.
  std::shared_ptr<platform::DesktopAppIndex> apps{};
};

struct SwitchRow {
  QWidget* row = nullptr;
  PrefSwitch* toggle = nullptr;
};

struct CardAndStack {
  PrefGroupedCardView* card = nullptr;
  QVBoxLayout* stack = nullptr;
};

// The six settings tables.
enum class PrefTable { folders, snippets, webShortcuts, aliases, layouts, excludedApps };

struct TableWell {
  QWidget* well = nullptr;
  PrefTableView* table = nullptr;
  QLabel* emptyLabel = nullptr;
};

class PrefPageHost {
 public:
  virtual ~PrefPageHost() = default;

  // ---- state ----
  // The running settings, edited in place and then saved with savePrefs().
  virtual UserPreferences& prefs() = 0;
  virtual const std::vector<UserAliasRecord>& aliases() const = 0;
  virtual const std::vector<SnippetRecord>& snippets() const = 0;
  virtual const std::vector<WebBangRecord>& bangs() const = 0;
  virtual const PreferencesDeps& deps() const = 0;
  // The engine, or none while there is none (then pages change nothing).
  virtual std::shared_ptr<SearchEngineProtocol> engine() const = 0;
  // English exactly when the effective language is "en"; asked when a text is made.
  virtual bool english() const = 0;
  QString pick(const char* english, const char* chinese) const {
    return QString::fromUtf8(this->english() ? english : chinese);
  }
  virtual QWidget* window() const = 0;

  // ---- operations ----
  // Saves the running settings and has the program apply the sections the
  // edit touched before it returns (none: saved, read where it is used); a
  // failed save keeps them in force for this run and shows "Save Failed"
  // with the engine's message.
  virtual bool savePrefs(SettingsSections changed) = 0;
  // The engine replaced the stored settings (a restore, a reset): the
  // running settings take them and the program applies them.
  virtual void replacePrefs(const UserPreferences& prefs) = 0;
  virtual void reloadAll() = 0;
  // After an edit of an engine list: reloadAll 120 ms later (then
  // onSnippetsChanged when `snippets`); every call schedules its own reload.
  virtual void scheduleListReload(bool snippets) = 0;
  virtual void showInfoAlert(const QString& title, const QString& message) = 0;
  virtual void confirmThen(const QString& title, const QString& message, std::function<void()> action) = 0;
  // A question with two buttons of these titles; `action` runs only on the first.
  virtual void askThen(const QString& title, const QString& message, const QString& first, const QString& second,
                       std::function<void()> action) {
    (void)first, (void)second;
    confirmThen(title, message, std::move(action));
  }
  virtual void relayoutTables() = 0;
  // `f` wrapped so that it does nothing once the window is gone.
  virtual std::function<void()> guard(std::function<void()> f) const = 0;

  // ---- builders ----
  // A push button; small unless `regular`.
  virtual QPushButton* makeButton(const QString& title, std::function<void()> onClick, bool regular = false) = 0;
  virtual SwitchRow makeSwitchRow(const QString& title, const QString& subtitle,
                                  std::function<void(bool on)> onToggle) = 0;
  virtual CardAndStack makeCard(double spacing, double padding) = 0;
  virtual QLabel* makeSectionTitle(const QString& text) = 0;
  // The page's scrolling document around its stack.
  virtual QWidget* makePageDocument(QVBoxLayout* pageStack) = 0;
  // Fixed width when given, else stretching; `onReturn` runs on Return.
  virtual QLineEdit* makeInputField(const QString& placeholder, std::optional<int> width,
                                    std::function<void()> onReturn = {}) = 0;
  // One of the six tables with its header strip and empty-state label; its
  // rows come from the host's lists and working copy at each reload.
  // reloadAll reloads every table made here (after the pages' reload) and
  // shows its empty-state label exactly while it has no rows; the table
  // view's API (selection, double click) is in settings_tables.h.
  virtual TableWell makeTableWell(PrefTable table) = 0;
};

// A page: built once, reloaded after the host has read the engine again.
class PreferencesPage {
 public:
  virtual ~PreferencesPage() = default;
  // Returns the page document (made with host.makePageDocument).
  virtual QWidget* build(PrefPageHost& host) = 0;
  // Sets every control from host.prefs() and the host's lists.
  virtual void reload(PrefPageHost& host) = 0;
  // After a good save of the settings from any page: shows what the save
  // changed beyond the edit (it drops the roots the engine left out).
  virtual void saved(PrefPageHost&) {}
};

}  // namespace tessarin
