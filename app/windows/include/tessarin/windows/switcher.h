#pragma once
// The window switcher: the key tap that watches for its trigger, and the
// session glue that shows the switcher panel and applies its settings.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tessarin/values.h"
#include "tessarin/windows/switcher_keys.h"

namespace tessarin {

class WindowControlEngine;

// What the tap reports, each on the main thread, each only when set.
struct SwitcherTapHandlers {
  std::function<void(bool sameAppOnly, bool reverse)> onTrigger;
  std::function<void(SwitcherMoveDirection)> onMove;
  std::function<void()> onCommit;
  std::function<void()> onCancel;
  std::function<void()> onCloseSelected;
  std::function<void()> onMinimizeSelected;
  std::function<void()> onHideSelected;
  std::function<void()> onQuitSelected;
  std::function<void()> onCycleLayout;
  std::function<void(int index)> onQuickSelectIndex;
  // One of our own hot keys, pressed during a session, ended it: the hot
  // key's own action is to run (the desktop did not deliver it to its grab).
  std::function<void(std::uint32_t keyCode, std::uint32_t carbonModifiers)> onHotkeyPassThrough;
};

class WindowSwitcherHotkeyTap {
 public:
  using KeyPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // (key code, Carbon modifiers)
  virtual ~WindowSwitcherHotkeyTap();
  // The launcher's own hot key and every registered hot key of the program:
  // pressed during a session, they end it and pass through. Main thread; the
  // tap keeps them under its own lock for its event callback.
  virtual void setLauncherKeys(std::uint32_t keyCode, std::uint32_t carbonModifiers, KeyPairs passthrough) = 0;
  virtual void configure(bool enabled, bool useCmdTab) = 0;
  virtual void uninstall() = 0;
  virtual bool isInstalled() const = 0;
  // The session's side (main thread): its callbacks, and ending a session
  // (false) from outside the tap, which also gives the keyboard back.
  virtual void setHandlers(SwitcherTapHandlers) {}
  virtual void setSwitcherActive(bool) {}
  virtual bool isSwitcherActive() const { return false; }
};

class NullWindowSwitcherTap final : public WindowSwitcherHotkeyTap {
 public:
  void setLauncherKeys(std::uint32_t, std::uint32_t, KeyPairs) override {}
  void configure(bool, bool) override {}
  void uninstall() override {}
  bool isInstalled() const override { return false; }
};

// What the switcher glue is built with.
struct WindowSwitcherDeps {
  WindowControlEngine& windows;
  WindowSwitcherHotkeyTap& tap;
  std::function<void()> refreshSwitcherMenu;  // after its settings were applied
  std::function<void()> hideLauncherPanel;    // when a session starts
  // The display style the user switched to ("cards" or "list"), to be saved.
  std::function<void(const std::string&)> saveStyle;
  // One of our hot keys ended a session: run its action.
  std::function<void(std::uint32_t keyCode, std::uint32_t carbonModifiers)> runHotkey;
  // A failure for the user to read: the floating toast.
  std::function<void(const std::string&)> warn;
};

class WindowSwitcher {
 public:
  virtual ~WindowSwitcher();
  // Builds the switcher panel and wires the tap; once, at start-up.
  virtual void setupWindowSwitcher() = 0;
  // windowSwitcherEnabled and windowSwitcherUseCmdTab (the tap installed or
  // removed), then the switcher menu is refreshed.
  virtual void applyPreferences(const UserPreferences& prefs) = 0;
  // The launcher is opening: a running session ends without switching.
  virtual void endSession() {}
};

class NullWindowSwitcher final : public WindowSwitcher {
 public:
  void setupWindowSwitcher() override {}
  void applyPreferences(const UserPreferences&) override {}
};

}  // namespace tessarin
