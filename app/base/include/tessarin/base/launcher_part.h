#pragma once
// The contract between the shell and its launcher panel. The shell drives
// the panel through LauncherPart and never links the launcher itself: the
// composition root hands it a factory. The launcher asks the shell for what
// lies outside the panel through LauncherHost, which the shell implements.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tessarin/base/index_state.h"
#include "tessarin/values.h"

namespace tessarin {

class LauncherPart {
 public:
  virtual ~LauncherPart() = default;
  // Width, visible rows and row density from the settings; the theme comes
  // from the shared theme's own change signal.
  virtual void applyPreferences(const UserPreferences& prefs) = 0;
  // Once, at start-up: the saved per-screen positions, the window scope's
  // dock mode, the panel and its actions.
  virtual void start() = 0;
  // ---- showing and hiding
  virtual void showPanel() = 0;
  virtual void hidePanel() = 0;
  virtual bool isPanelVisible() const = 0;
  virtual void toggleScopePanel(SearchScope scope) = 0;
  // Shows the panel on a scope with the search text cleared.
  virtual void openScope(SearchScope scope) = 0;
  // The saved places, width and rows back to their defaults.
  virtual void resetPanelLayout() = 0;
  // The developer diagnostics bar (and score breakdowns in queries); not saved.
  virtual bool isDiagnosticsBarOn() const = 0;
  virtual void setDiagnosticsBarOn(bool on) = 0;
  // ---- the shell's messages
  // A message the user must read: the footer while the panel shows, else
  // (or when the panel hides in the same turn) the floating toast.
  virtual void tell(const std::string& text, bool warning) = 0;
  // A text the footer shows in place of its usual left text until the panel
  // next hides.
  virtual void showFooterNotice(const std::string& text) = 0;
  // After a change of what a scope lists: when the panel still shows that
  // scope, its query runs again with the field's text (for windows, after
  // the window list is read again).
  virtual void requeryScope(SearchScope scope) = 0;
  // ---- the shell's index state, on the main thread (search results reach
  // the launcher straight from the engine's events)
  virtual void indexStateChanged(const IndexState& state) = 0;
};

// Stands in where no panel is built: shows nothing, answers "hidden"; its
// messages go to the toast through `toast`.
class IdleLauncher : public LauncherPart {
 public:
  IdleLauncher() = default;
  explicit IdleLauncher(std::function<void(const std::string& text, bool warning)> toast) : toast_(std::move(toast)) {}
  void applyPreferences(const UserPreferences&) override {}
  void start() override {}
  void showPanel() override {}
  void hidePanel() override {}
  bool isPanelVisible() const override { return false; }
  void toggleScopePanel(SearchScope) override {}
  void openScope(SearchScope) override {}
  void resetPanelLayout() override {}
  bool isDiagnosticsBarOn() const override { return false; }
  void setDiagnosticsBarOn(bool) override {}
  void tell(const std::string& text, bool warning) override {
    if (toast_) toast_(text, warning);
  }
  void showFooterNotice(const std::string&) override {}
  void requeryScope(SearchScope) override {}
  void indexStateChanged(const IndexState&) override {}

 private:
  std::function<void(const std::string& text, bool warning)> toast_;
};

// What the launcher asks of the rest of the program. Main thread.
class LauncherHost {
 public:
  virtual ~LauncherHost() = default;
  // The running copy of the settings; null until start-up has read them.
  virtual const UserPreferences* preferences() const = 0;
  // Writes the panel's width and visible rows into the running settings and
  // saves them; a failed save is logged and the values stay in memory.
  virtual void savePanelLayout(std::uint32_t panelWidth, std::uint32_t panelMaxRows) = 0;
  virtual const IndexState& indexState() const = 0;
  // The engine's answer when the panel shows.
  virtual void setFoldersReadable(bool granted) = 0;
  // Before each showing: companions whose event taps went missing while the
  // panel was hidden are set up again from the settings.
  virtual void rearmCompanions() = 0;
  // After each hiding: the hot keys another program held are tried again,
  // so that the next press can reach the panel.
  virtual void panelDidHide() {}
  // Server time of the key press behind the latest hot key (0: unknown).
  virtual std::uint32_t lastHotkeyTime() const = 0;
  // Entering the browser or workspace scope: the engine's items are
  // refreshed, then `synced` runs on the main thread.
  virtual void refreshBrowserEntries(std::function<void()> synced) = 0;
  virtual void refreshWorkspaces(std::function<void()> synced) = 0;
  // The preferences window, on the page shown last.
  virtual void openPreferences() = 0;
  // The preferences window, on the page that lists the indexed folders.
  virtual void openFileSearchPreferences() { openPreferences(); }
  // Entering the window scope: every window is handed to the engine, then
  // `synced` runs (main thread).
  virtual void refreshWindows(std::function<void()> synced) = 0;
  // The desktop-file id of the browser that held `url` open at the last tab
  // scan; none when no browser did.
  virtual std::optional<std::string> browserTabOwner(const std::string& url) const {
    (void)url;
    return std::nullopt;
  }
};

}  // namespace tessarin
