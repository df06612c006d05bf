#pragma once
// The window switcher's key tap over the desktop's key grabs: its trigger
// combinations are claimed while the switcher is on ("installed" means
// claimed; a window manager that owns Alt+Tab leaves it uninstalled), and a
// session holds the whole keyboard from its trigger to its end. Every end of
// a session gives the keyboard back at once; a watchdog reads the modifier
// state every 150 ms so that a release the grab never saw still ends it; a
// keyboard that cannot be taken ends the session before it starts.
//
// Main thread only. The decisions are decideSwitcherKey's; the callbacks
// are posted to the main queue, so that a quick tap and release gives
// onTrigger, then onCommit.
#include <memory>
#include <mutex>

#include "tessarin/platform/capabilities.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/key_grabs.h"
#include "tessarin/platform/logging.h"
#include "tessarin/windows/switcher.h"

namespace tessarin {

class GrabSwitcherTap final : public WindowSwitcherHotkeyTap {
 public:
  static constexpr platform::Millis kWatchdogMs = 150;

  GrabSwitcherTap(platform::KeyGrabs& grabs, platform::MainDispatcher& dispatcher,
                  const platform::Capabilities& capabilities, platform::Logger log);
  // Over key grabs of its own.
  GrabSwitcherTap(std::unique_ptr<platform::KeyGrabs> grabs, platform::MainDispatcher& dispatcher,
                  const platform::Capabilities& capabilities, platform::Logger log);
  ~GrabSwitcherTap() override;
  GrabSwitcherTap(const GrabSwitcherTap&) = delete;
  GrabSwitcherTap& operator=(const GrabSwitcherTap&) = delete;

  void setLauncherKeys(std::uint32_t keyCode, std::uint32_t carbonModifiers, KeyPairs passthrough) override;
  void configure(bool enabled, bool useCmdTab) override { configureTap(enabled, useCmdTab); }
  // False when the tap is wanted and cannot run (no input capability, or
  // another program holds a trigger combination).
  bool configureTap(bool enabled, bool useCmdTab);
  bool installTap();
  void uninstall() override;
  bool isInstalled() const override;
  void setHandlers(SwitcherTapHandlers handlers) override;
  void setSwitcherActive(bool active) override;
  bool isSwitcherActive() const override;

  SwitcherTapSnapshot snapshot() const;  // passthroughHotkeys left null
  bool watchdogRunning() const;

 private:
  void handleEvent(const platform::GrabbedKeyEvent& e);
  void applyConsumed(const SwitcherTapDecision& d, std::uint32_t keyCode);
  void postCommand(const SwitcherTapDecision& d, const platform::GrabbedKeyEvent& e);
  void watchdogTick();
  template <class Fn>
  void post(Fn fn);

  std::unique_ptr<platform::KeyGrabs> ownGrabs_;
  platform::KeyGrabs& grabs_;
  platform::MainDispatcher& dispatcher_;
  const platform::Capabilities& capabilities_;
  platform::Logger log_;
  SwitcherTapHandlers handlers_;
  std::unique_ptr<platform::Timer> watchdog_;
  bool grabbedForCmdTab_ = false;  // the mode the trigger grabs were taken for

  // All users are on the main thread; the lock keeps each read and write
  // whole should that change.
  mutable std::mutex stateLock_;
  bool enabled_ = false;
  bool useCmdTab_ = false;
  bool switcherActive_ = false;
  std::optional<std::uint32_t> lastConsumedKeyCode_;
  std::uint32_t launcherKeyCode_ = switcher_keys::kSpace;
  std::uint32_t launcherModifiers_ = 0x0800;
  KeyPairs passthroughHotkeys_;

  platform::Lifetime lifetime_;
};

}  // namespace tessarin
