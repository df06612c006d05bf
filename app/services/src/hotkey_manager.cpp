#include "tessarin/services/hotkey_manager.h"

#include <array>

#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/input.h"

namespace tessarin {

namespace {
constexpr std::array<GlobalHotkeySlot, 6> kSlots{GlobalHotkeySlot::mainLauncher, GlobalHotkeySlot::clipboard,
                                                 GlobalHotkeySlot::fileSearch,   GlobalHotkeySlot::windowSearch,
                                                 GlobalHotkeySlot::snippets,     GlobalHotkeySlot::workspaces};
}  // namespace

std::uint32_t hotKeyIdOf(GlobalHotkeySlot slot) { return static_cast<std::uint32_t>(slot) + 1; }

std::optional<GlobalHotkeySlot> globalHotkeySlotFromHotKeyId(std::uint32_t id) {
  if (id < 1 || id > kSlots.size()) return std::nullopt;
  return kSlots[id - 1];
}

std::optional<GlobalHotkeySlot> scopeSlotForBindingId(std::string_view id) {
  for (auto slot : kSlots)
    if (slot != GlobalHotkeySlot::mainLauncher && id == globalHotkeySlotLogName(slot)) return slot;
  return std::nullopt;
}

// ---- the manager ----------------------------------------------------------------

DesktopHotkeyManager::DesktopHotkeyManager(platform::GlobalHotkeys& keys, std::function<void()> onTrigger,
                                           platform::Logger logger, platform::MainDispatcher* dispatcher)
    : keys_(keys), onTrigger_(std::move(onTrigger)), logger_(std::move(logger)), dispatcher_(dispatcher) {}

DesktopHotkeyManager::~DesktopHotkeyManager() {
  lifetime_.end();
  unregisterAll();
}

void DesktopHotkeyManager::unregister(GlobalHotkeySlot slot) {
  const std::uint32_t id = hotKeyIdOf(slot);
  keys_.unregisterHotkey(platform::HotkeyOwner::launcher, id);
  registeredBindings_.erase(id);
  slotConflicts_[slot] = false;
}

bool DesktopHotkeyManager::registerSlot(GlobalHotkeySlot slot, std::uint32_t keyCode, std::uint32_t mods) {
  const std::uint32_t id = hotKeyIdOf(slot);
  unregister(slot);
  if (!keys_.isAvailable()) {
    // Not a conflict with another program: there is nothing to register with.
    if (!reportedUnavailable_) logger_.error("Global hot keys are not available on this desktop");
    reportedUnavailable_ = true;
    return false;
  }
  auto r = keys_.registerHotkey(platform::HotkeyOwner::launcher, id, keyCode, mods, lifetime_.guard([this, id] {
    const HotKeyIdentity identity{kLauncherHotkeySignature, id};
    handleHotKeyEvent(&identity);
  }));
  if (!r.ok) {
    slotConflicts_[slot] = true;
    if (loggedConflicts_.insert({slot, keyCode, mods}).second)
      logger_.error(std::string("Global hotkey conflict for slot ") + globalHotkeySlotLogName(slot) +
                    " (rc=" + std::to_string(r.rc) + ")");
    return false;
  }
  registeredBindings_[id] = {keyCode, mods};
  slotConflicts_[slot] = false;
  loggedConflicts_.erase({slot, keyCode, mods});
  return true;
}

std::map<std::string, bool> DesktopHotkeyManager::applyScopeBindings(const std::vector<HotkeyBindingRecord>& bindings) {
  for (auto slot : kSlots)
    if (slot != GlobalHotkeySlot::mainLauncher) unregister(slot);
  std::map<std::string, bool> result;
  for (const auto& b : bindings) {
    // A scope key without a modifier would swallow plain typing everywhere.
    if (!b.enabled || b.modifiers == 0) continue;
    auto slot = scopeSlotForBindingId(b.id);
    if (!slot) continue;
    result[b.id] = registerSlot(*slot, b.keyCode, b.modifiers);
  }
  return result;
}

void DesktopHotkeyManager::unregisterAll() {
  for (const auto& [id, binding] : registeredBindings_) keys_.unregisterHotkey(platform::HotkeyOwner::launcher, id);
  registeredBindings_.clear();
  slotConflicts_.clear();
}

std::uint32_t DesktopHotkeyManager::lastTriggerTime() const {
  return runningTriggerTime_ ? *runningTriggerTime_ : keys_.lastTriggerTime();
}

bool DesktopHotkeyManager::triggerBinding(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
  for (const auto& [id, binding] : registeredBindings_)
    if (binding == std::pair{keyCode, carbonModifiers}) {
      const HotKeyIdentity identity{kLauncherHotkeySignature, id};
      return handleHotKeyEvent(&identity) == 0;
    }
  return false;
}

int DesktopHotkeyManager::handleHotKeyEvent(const HotKeyIdentity* identity) {
  if (!identity || identity->signature != kLauncherHotkeySignature) return kEventNotHandledErr;
  auto slot = globalHotkeySlotFromHotKeyId(identity->id);
  if (!slot) return kEventNotHandledErr;
  // Two presses read at once run a turn later, one after the other: each
  // action goes with its own press's time.
  auto fire = lifetime_.guard([this, s = *slot, time = keys_.lastTriggerTime()] {
    const auto outer = std::exchange(runningTriggerTime_, time);
    if (s == GlobalHotkeySlot::mainLauncher) {
      if (onTrigger_) onTrigger_();
    } else if (onSlotTriggered_) {
      onSlotTriggered_(s);
    }
    runningTriggerTime_ = outer;
  });
  if (dispatcher_) dispatcher_->post(std::move(fire));
  else fire();
  return 0;
}

std::unique_ptr<HotkeyManager> makeHotkeyManager(platform::GlobalHotkeys& keys, std::function<void()> onTrigger,
                                                 platform::Logger logger, platform::MainDispatcher* dispatcher) {
  return std::make_unique<DesktopHotkeyManager>(keys, std::move(onTrigger), std::move(logger), dispatcher);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> registeredSlotKeys(const HotkeyManager& manager,
                                                                          GlobalHotkeySlot slot) {
  const auto bindings = manager.registeredBindings();
  const auto it = bindings.find(hotKeyIdOf(slot));
  if (it == bindings.end()) return std::nullopt;
  return it->second;
}

MainHotkeyOutcome registerMainHotkey(HotkeyManager& keys, std::uint32_t keyCode, std::uint32_t carbonModifiers) {
  using Key = std::pair<std::uint32_t, std::uint32_t>;
  const Key configured{keyCode, carbonModifiers};
  const std::optional<Key> before = registeredSlotKeys(keys, GlobalHotkeySlot::mainLauncher);
  MainHotkeyOutcome out;
  auto take = [&](const Key& k) {
    if (!keys.registerSlot(GlobalHotkeySlot::mainLauncher, k.first, k.second)) return false;
    keys.setCurrentHotkey(k.first, k.second);
    out.registered = true;
    out.keyCode = k.first;
    out.modifiers = k.second;
    return true;
  };
  if (take(configured)) {
    out.configuredInForce = true;
    return out;
  }
  if (before && *before != configured && take(*before)) return out;
  if (configured != kMainHotkeyFallback && before != kMainHotkeyFallback) take(kMainHotkeyFallback);
  return out;
}

bool retryTakenMainHotkey(HotkeyManager& keys, std::uint32_t keyCode, std::uint32_t carbonModifiers) {
  const std::pair<std::uint32_t, std::uint32_t> configured{keyCode, carbonModifiers};
  const auto before = registeredSlotKeys(keys, GlobalHotkeySlot::mainLauncher);
  if (before == configured) return false;
  registerMainHotkey(keys, keyCode, carbonModifiers);
  return registeredSlotKeys(keys, GlobalHotkeySlot::mainLauncher) != before;
}

bool retryTakenScopeHotkeys(HotkeyManager& keys, const std::vector<HotkeyBindingRecord>& bindings) {
  bool got = false;
  for (const auto& [slot, failed] : keys.slotConflicts()) {
    if (!failed || slot == GlobalHotkeySlot::mainLauncher) continue;
    // The last binding of the slot wins, as in applyScopeBindings.
    const HotkeyBindingRecord* wanted = nullptr;
    for (const auto& b : bindings)
      if (b.enabled && b.modifiers != 0 && scopeSlotForBindingId(b.id) == slot) wanted = &b;
    if (wanted && keys.registerSlot(slot, wanted->keyCode, wanted->modifiers)) got = true;
  }
  return got;
}

}  // namespace tessarin
