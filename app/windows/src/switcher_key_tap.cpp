#include "tessarin/windows/switcher_key_tap.h"

namespace tessarin {

using platform::GrabbedKeyEvent;

GrabSwitcherTap::GrabSwitcherTap(platform::KeyGrabs& grabs, platform::MainDispatcher& dispatcher,
                                 const platform::Capabilities& capabilities, platform::Logger log)
    : grabs_(grabs), dispatcher_(dispatcher), capabilities_(capabilities), log_(std::move(log)) {}

GrabSwitcherTap::GrabSwitcherTap(std::unique_ptr<platform::KeyGrabs> grabs, platform::MainDispatcher& dispatcher,
                                 const platform::Capabilities& capabilities, platform::Logger log)
    : ownGrabs_(std::move(grabs)),
      grabs_(*ownGrabs_),
      dispatcher_(dispatcher),
      capabilities_(capabilities),
      log_(std::move(log)) {}

GrabSwitcherTap::~GrabSwitcherTap() {
  lifetime_.end();
  uninstall();
  grabs_.setHandler({});
}

template <class Fn>
void GrabSwitcherTap::post(Fn fn) {
  dispatcher_.post(lifetime_.guard(std::move(fn)));
}

void GrabSwitcherTap::setLauncherKeys(std::uint32_t keyCode, std::uint32_t carbonModifiers, KeyPairs passthrough) {
  std::lock_guard lock(stateLock_);
  launcherKeyCode_ = keyCode;
  launcherModifiers_ = carbonModifiers;
  passthroughHotkeys_ = std::move(passthrough);
}

void GrabSwitcherTap::setHandlers(SwitcherTapHandlers handlers) { handlers_ = std::move(handlers); }

bool GrabSwitcherTap::configureTap(bool enabled, bool useCmdTab) {
  {
    std::lock_guard lock(stateLock_);
    enabled_ = enabled;
    useCmdTab_ = useCmdTab;
  }
  if (!enabled) {
    uninstall();
    return true;
  }
  if (!capabilities_.trustedForInput()) {
    uninstall();
    return false;
  }
  if (isInstalled()) {
    if (grabbedForCmdTab_ == useCmdTab) return true;
    uninstall();  // the other modifier: other trigger keys
  }
  return installTap();
}

bool GrabSwitcherTap::installTap() {
  bool useCmdTab = false;
  {
    std::lock_guard lock(stateLock_);
    useCmdTab = useCmdTab_;
  }
  grabs_.setHandler(lifetime_.guard([this](const GrabbedKeyEvent& e) { handleEvent(e); }));
  if (!grabs_.grabCombos(switcherTriggerCombos(useCmdTab))) {
    log_.error("WindowSwitcherHotkeyTap could not claim its trigger keys (another program holds them)");
    return false;
  }
  grabbedForCmdTab_ = useCmdTab;
  log_.info("WindowSwitcherHotkeyTap installed cleanly");
  return true;
}

void GrabSwitcherTap::uninstall() {
  setSwitcherActive(false);
  grabs_.ungrabCombos();
}

bool GrabSwitcherTap::isInstalled() const { return grabs_.combosGrabbed(); }

bool GrabSwitcherTap::isSwitcherActive() const {
  std::lock_guard lock(stateLock_);
  return switcherActive_;
}

bool GrabSwitcherTap::watchdogRunning() const { return watchdog_ && watchdog_->isActive(); }

SwitcherTapSnapshot GrabSwitcherTap::snapshot() const {
  std::lock_guard lock(stateLock_);
  SwitcherTapSnapshot s;
  s.enabled = enabled_;
  s.useCmdTab = useCmdTab_;
  s.switcherActive = switcherActive_;
  s.launcherKeyCode = launcherKeyCode_;
  s.launcherModifiers = launcherModifiers_;
  s.lastConsumedKeyCode = lastConsumedKeyCode_;
  return s;
}

void GrabSwitcherTap::setSwitcherActive(bool active) {
  {
    std::lock_guard lock(stateLock_);
    switcherActive_ = active;
  }
  if (active) {
    if (!watchdog_) watchdog_ = dispatcher_.createTimer();
    watchdog_->start(kWatchdogMs, true, lifetime_.guard([this] { watchdogTick(); }));
    return;
  }
  if (watchdog_) watchdog_->stop();
  // Every end of a session gives the keyboard back, whoever ends it.
  grabs_.releaseKeyboard();
}

void GrabSwitcherTap::watchdogTick() {
  bool active = false, useCmdTab = false;
  {
    std::lock_guard lock(stateLock_);
    active = switcherActive_;
    useCmdTab = useCmdTab_;
  }
  if (!active) {
    if (watchdog_) watchdog_->stop();
    return;
  }
  // A state that cannot be read counts as released: a session never
  // outlives what it can check.
  const auto held = grabs_.heldModifiers();
  if (held && (*held & triggerModifier(useCmdTab)) != 0) return;
  setSwitcherActive(false);
  if (handlers_.onCommit) handlers_.onCommit();
}

void GrabSwitcherTap::applyConsumed(const SwitcherTapDecision& d, std::uint32_t keyCode) {
  std::lock_guard lock(stateLock_);
  if (d.consumed == SwitcherTapDecision::Consumed::set) lastConsumedKeyCode_ = keyCode;
  else if (d.consumed == SwitcherTapDecision::Consumed::clear && lastConsumedKeyCode_ == keyCode)
    lastConsumedKeyCode_.reset();
}

void GrabSwitcherTap::handleEvent(const GrabbedKeyEvent& e) {
  SwitcherTapSnapshot s;
  KeyPairs passthrough;
  {
    std::lock_guard lock(stateLock_);
    s.enabled = enabled_;
    s.useCmdTab = useCmdTab_;
    s.switcherActive = switcherActive_;
    s.launcherKeyCode = launcherKeyCode_;
    s.launcherModifiers = launcherModifiers_;
    s.lastConsumedKeyCode = lastConsumedKeyCode_;
    passthrough = passthroughHotkeys_;
  }
  s.passthroughHotkeys = &passthrough;
  SwitcherKeyEvent event;
  event.keyCode = e.keyCode;
  event.modifiers = e.modifiers;
  event.type = e.type == GrabbedKeyEvent::Type::keyDown   ? SwitcherKeyEvent::Type::keyDown
               : e.type == GrabbedKeyEvent::Type::keyUp ? SwitcherKeyEvent::Type::keyUp
                                                        : SwitcherKeyEvent::Type::flagsChanged;
  const SwitcherTapDecision d = decideSwitcherKey(s, event);
  applyConsumed(d, e.keyCode);

  if (d.command == SwitcherCommand::trigger) {
    setSwitcherActive(true);
    // The session's keys come to us only while we hold the keyboard.
    if (!grabs_.grabKeyboard(e.time)) {
      log_.error("WindowSwitcherHotkeyTap could not take the keyboard; the session ends");
      setSwitcherActive(false);
      return;
    }
    postCommand(d, e);
    // The modifier may have gone up before the keyboard was ours: its
    // release then went to the focused window.
    const auto held = grabs_.heldModifiers();
    if (!held || (*held & triggerModifier(s.useCmdTab)) == 0) {
      setSwitcherActive(false);
      post([this] {
        if (handlers_.onCommit) handlers_.onCommit();
      });
    }
    return;
  }
  if (d.setActive) setSwitcherActive(*d.setActive);
  postCommand(d, e);
}

void GrabSwitcherTap::postCommand(const SwitcherTapDecision& d, const GrabbedKeyEvent& e) {
  auto call = [this](auto member, auto... args) {
    post([this, member, args...] {
      if (handlers_.*member) (handlers_.*member)(args...);
    });
  };
  switch (d.command) {
    case SwitcherCommand::none: return;
    case SwitcherCommand::trigger: return call(&SwitcherTapHandlers::onTrigger, d.sameAppOnly, d.reverse);
    case SwitcherCommand::move: return call(&SwitcherTapHandlers::onMove, d.direction);
    case SwitcherCommand::commit: return call(&SwitcherTapHandlers::onCommit);
    case SwitcherCommand::cancel:
      call(&SwitcherTapHandlers::onCancel);
      if (d.hotkeyPassThrough) call(&SwitcherTapHandlers::onHotkeyPassThrough, e.keyCode, e.modifiers);
      return;
    case SwitcherCommand::closeSelected: return call(&SwitcherTapHandlers::onCloseSelected);
    case SwitcherCommand::minimizeSelected: return call(&SwitcherTapHandlers::onMinimizeSelected);
    case SwitcherCommand::hideSelected: return call(&SwitcherTapHandlers::onHideSelected);
    case SwitcherCommand::quitSelected: return call(&SwitcherTapHandlers::onQuitSelected);
    case SwitcherCommand::cycleLayout: return call(&SwitcherTapHandlers::onCycleLayout);
    case SwitcherCommand::quickSelect: return call(&SwitcherTapHandlers::onQuickSelectIndex, d.index);
  }
}

}  // namespace tessarin
