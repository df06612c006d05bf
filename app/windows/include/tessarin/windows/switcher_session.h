#pragma once
// The window switcher's session: joins the key tap, the panel and the window
// model. A trigger lists the windows (one application's for Alt+`: the
// windows sharing the active window's desktop-file id) and starts the panel;
// the panel's choice is focused; W, M, H and the second Q act on the
// selection and list again after the window manager has had a moment.
// X11 has no hidden applications: H iconifies all of the application's
// windows, or restores them when all are iconified, and tells which windows
// the window manager left as they were once their states are read back. Quitting asks each of
// the application's windows to close (the program may ask to save first);
// no signal is ever sent. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/platform/capabilities.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/windows/switcher.h"
#include "tessarin/windows/switcher_panel.h"
#include "tessarin/windows/window_engine.h"

namespace tessarin::switcher {

// What the session needs of the window model.
class SwitcherWindowSource {
 public:
  virtual ~SwitcherWindowSource() = default;
  // Every application's switchable windows in switcher order, the current
  // window first.
  virtual std::vector<SwitcherWindow> listWindows(bool includeMinimized, bool currentSpaceOnly) = 0;
  // The active window (its application is the one of a same-application
  // session); none when no window is active or it cannot be told.
  virtual std::optional<SwitcherWindow> activeWindow() = 0;
  virtual void focusWindow(const SwitcherWindow& w, bool crossSpace, bool minimized) = 0;
  // Asks the window to close; false when nothing was sent.
  virtual bool closeWindow(const SwitcherWindow& w) = 0;
  // Iconifies the window, or restores it when iconified; false when nothing
  // was sent. `done`, when given and the request was sent, hears later what
  // the window's state read back shows (main thread).
  virtual bool minimizeWindow(const SwitcherWindow& w, WindowControlEngine::MinimizeDone done = {}) = 0;
  virtual void observeRunningApps() = 0;
  virtual void scheduleCacheRefresh(int ms) = 0;
  // A rebuild of the window cache; `completion` then runs on the main thread.
  virtual void refreshCacheAsync(std::function<void()> completion) = 0;
};

struct SwitcherSessionDeps {
  SwitcherWindowSource& windows;
  WindowSwitcherHotkeyTap& tap;
  platform::MainDispatcher& dispatcher;
  const platform::Capabilities& capabilities;
  // Made by setupWindowSwitcher.
  std::function<std::unique_ptr<WindowSwitcherPanel>()> makePanel;
  std::function<void()> refreshSwitcherMenu;
  std::function<void()> hideLauncherPanel;  // when a session starts
  // The display style the user switched to ("cards" or "list"), to be saved.
  std::function<void(const std::string&)> saveStyle;
  // One of our hot keys ended a session: run its action.
  std::function<void(std::uint32_t keyCode, std::uint32_t carbonModifiers)> runHotkey;
  // A failure for the user to read (the floating toast), in their language.
  std::function<void(const std::string&)> warn{};
  std::function<bool()> english{};
};

struct SwitcherSettings {
  bool enabled = false;
  bool useCmdTab = false;
  std::string style = "cards";
  bool showMinimized = true;
  bool currentSpaceOnly = false;
  bool quickSwitch = true;
};
SwitcherSettings switcherSettings(const UserPreferences& prefs);

class SwitcherSession final : public WindowSwitcher {
 public:
  static constexpr platform::Millis kQuickSwitchRevealMs = 110;
  static constexpr int kSettingsRefreshMs = 10;
  static constexpr platform::Millis kCloseRelistMs = 140;
  static constexpr platform::Millis kMinimizeRelistMs = 120;
  static constexpr platform::Millis kHideRelistMs = 100;
  static constexpr int kHideCacheRefreshMs = 80;
  static constexpr platform::Millis kQuitRelistMs = 160;
  static constexpr int kQuitCacheRefreshMs = 160;

  explicit SwitcherSession(SwitcherSessionDeps deps);
  ~SwitcherSession() override;

  void setupWindowSwitcher() override;
  void applyPreferences(const UserPreferences& prefs) override;
  void applySettings(const SwitcherSettings& settings);

  void beginSwitcherSession(bool sameAppOnly, bool reverse);
  void refreshSwitcherIfVisible();
  void switcherCloseSelected();
  void switcherMinimizeSelected();
  void switcherHideSelected();
  void switcherCloseWindow(const SwitcherWindow& w);
  void switcherQuitApp(const SwitcherWindow& w);
  void cycleLayout();
  // Ends a running session without switching (the launcher is opening).
  void endSession() override;

  WindowSwitcherPanel* panel() const { return panel_.get(); }
  const SwitcherSettings& settings() const { return settings_; }

 private:
  std::vector<SwitcherWindow> listForSession();
  std::vector<SwitcherWindow> windowsOfApp(const SwitcherWindow& w);
  const SwitcherWindow* selectedWindow() const;
  void revealIfArmed();
  void relistAfter(platform::Millis ms);
  bool english() const;
  void warn(const std::string& text);

  SwitcherSessionDeps deps_;
  SwitcherSettings settings_;
  std::unique_ptr<WindowSwitcherPanel> panel_;
  bool sameAppOnly_ = false;
  std::optional<SwitcherWindow> sessionApp_;  // the application of a same-application session
  std::vector<std::unique_ptr<platform::Timer>> relistTimers_;
  // The windows H minimised, by application, for the next H to bring back.
  std::map<std::string, std::vector<std::uint32_t>> hiddenByH_;
  platform::Lifetime lifetime_;
};

}  // namespace tessarin::switcher
