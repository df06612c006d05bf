#pragma once
// The window switcher: the key tap that watches for its trigger, and the
// session glue that shows the switcher panel and applies its settings.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "tessarin/values.h"

namespace tessarin {

class WindowControlEngine;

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
};

class WindowSwitcher {
 public:
  virtual ~WindowSwitcher();
  // Builds the switcher panel and wires the tap; once, at start-up.
  virtual void setupWindowSwitcher() = 0;
  // windowSwitcherEnabled and windowSwitcherUseCmdTab (the tap installed or
  // removed), then the switcher menu is refreshed.
  virtual void applyPreferences(const UserPreferences& prefs) = 0;
};

class NullWindowSwitcher final : public WindowSwitcher {
 public:
  void setupWindowSwitcher() override {}
  void applyPreferences(const UserPreferences&) override {}
};

}  // namespace tessarin
