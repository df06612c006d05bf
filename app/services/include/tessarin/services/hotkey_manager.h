#pragma once
// The six global hot keys over the desktop's key grabs. Key combinations
// keep their stored form: virtual key codes of the ANSI layout and Carbon
// modifier bits (command 0x0100, shift 0x0200, option 0x0800, control
// 0x1000); the platform layer translates them for X11 and names them
// (key_names.h).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "tessarin/base/hotkey_slots.h"
#include "tessarin/base/settings_store.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/key_names.h"
#include "tessarin/platform/logging.h"
#include "tessarin/values.h"

namespace tessarin {

namespace platform {
class GlobalHotkeys;
class MainDispatcher;
}  // namespace platform

// Identity of a hot-key event: a four-character signature and the id. The
// launcher's keys carry 'KVCH'; tiling keys carry 'KVWT' and are left to
// their own handler.
struct HotKeyIdentity {
  std::uint32_t signature = 0;
  std::uint32_t id = 0;
};
constexpr std::uint32_t fourCharCode(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}
inline constexpr std::uint32_t kLauncherHotkeySignature = fourCharCode("KVCH");
inline constexpr std::uint32_t kTilingHotkeySignature = fourCharCode("KVWT");
inline constexpr int kEventNotHandledErr = -9874;

// Hot-key ids are 1..6 in slot order.
std::uint32_t hotKeyIdOf(GlobalHotkeySlot slot);
std::optional<GlobalHotkeySlot> globalHotkeySlotFromHotKeyId(std::uint32_t id);
// Exact, case-sensitive; "main" and unknown ids give none.
std::optional<GlobalHotkeySlot> scopeSlotForBindingId(std::string_view id);

// ---- the manager
class HotkeyManager {
 public:
  // hot-key id (slot + 1) -> (key code, Carbon modifiers)
  using Bindings = std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>;
  virtual ~HotkeyManager() = default;

  // The scope keys' callback; runs on the main thread.
  virtual void setOnSlotTriggered(std::function<void(GlobalHotkeySlot)> fn) = 0;
  // Registers the slot's key, replacing what the slot had; on failure the
  // slot has no key and its conflict flag is set.
  virtual bool registerSlot(GlobalHotkeySlot slot, std::uint32_t keyCode, std::uint32_t carbonModifiers) = 0;
  virtual void unregister(GlobalHotkeySlot slot) = 0;
  virtual std::map<std::string, bool> applyScopeBindings(const std::vector<HotkeyBindingRecord>& bindings) = 0;
  virtual void unregisterAll() = 0;
  // The main hot key last registered; Option-Space (49, 2048) until then.
  virtual std::uint32_t currentKeyCode() const = 0;
  virtual std::uint32_t currentModifiers() const = 0;
  virtual void setCurrentHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers) = 0;
  // Every registered slot.
  virtual Bindings registeredBindings() const = 0;
  // Slot -> whether its last registration failed; unregistered slots absent.
  virtual std::map<GlobalHotkeySlot, bool> slotConflicts() const = 0;
  // Server time of the key press behind the latest trigger (0: unknown), so
  // that the panel can take focus with it; while a hot key's action runs,
  // that hot key's own press (another may have been read since).
  virtual std::uint32_t lastTriggerTime() const { return 0; }
  // Runs the action of the registered hot key with these keys as if it had
  // been pressed (the window switcher held the keyboard when it was); false
  // when no registered hot key has them.
  virtual bool triggerBinding(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    (void)keyCode;
    (void)carbonModifiers;
    return false;
  }
};

// The manager over the desktop's global hot keys, in the launcher's id range.
class DesktopHotkeyManager final : public HotkeyManager {
 public:
  // Callbacks go through `dispatcher` one turn later; without one they run
  // at once (tests).
  DesktopHotkeyManager(platform::GlobalHotkeys& keys, std::function<void()> onTrigger, platform::Logger logger,
                       platform::MainDispatcher* dispatcher);
  ~DesktopHotkeyManager() override;

  void setOnSlotTriggered(std::function<void(GlobalHotkeySlot)> fn) override { onSlotTriggered_ = std::move(fn); }
  bool registerSlot(GlobalHotkeySlot slot, std::uint32_t keyCode, std::uint32_t carbonModifiers) override;
  void unregister(GlobalHotkeySlot slot) override;
  std::map<std::string, bool> applyScopeBindings(const std::vector<HotkeyBindingRecord>& bindings) override;
  void unregisterAll() override;
  std::uint32_t currentKeyCode() const override { return currentKeyCode_; }
  std::uint32_t currentModifiers() const override { return currentModifiers_; }
  void setCurrentHotkey(std::uint32_t keyCode, std::uint32_t mods) override {
    currentKeyCode_ = keyCode;
    currentModifiers_ = mods;
  }
  Bindings registeredBindings() const override { return registeredBindings_; }
  std::map<GlobalHotkeySlot, bool> slotConflicts() const override { return slotConflicts_; }
  std::uint32_t lastTriggerTime() const override;
  bool triggerBinding(std::uint32_t keyCode, std::uint32_t carbonModifiers) override;

  // The handler of one hot-key event: 0 when it was ours, else
  // kEventNotHandledErr so that the next handler gets it.
  int handleHotKeyEvent(const HotKeyIdentity* identity);

 private:
  platform::GlobalHotkeys& keys_;
  std::function<void()> onTrigger_;
  std::function<void(GlobalHotkeySlot)> onSlotTriggered_;
  platform::Logger logger_;
  platform::MainDispatcher* dispatcher_;
  std::uint32_t currentKeyCode_ = 49;
  std::uint32_t currentModifiers_ = 2048;
  Bindings registeredBindings_;
  std::map<GlobalHotkeySlot, bool> slotConflicts_;
  // The keys that failed for a slot since they last worked: a key still
  // held when it is tried again is not logged again.
  std::set<std::tuple<GlobalHotkeySlot, std::uint32_t, std::uint32_t>> loggedConflicts_;
  bool reportedUnavailable_ = false;
  // The press whose action runs now, if one does.
  std::optional<std::uint32_t> runningTriggerTime_;
  platform::Lifetime lifetime_;
};

// The keys registered for `slot` (key code, Carbon modifiers); none when the
// slot has no key or its registration failed. What every screen shows.
std::optional<std::pair<std::uint32_t, std::uint32_t>> registeredSlotKeys(const HotkeyManager& manager,
                                                                          GlobalHotkeySlot slot);

std::unique_ptr<HotkeyManager> makeHotkeyManager(platform::GlobalHotkeys& keys, std::function<void()> onTrigger,
                                                 platform::Logger logger,
                                                 platform::MainDispatcher* dispatcher = nullptr);

// Alt+Space: the main key when the configured one cannot be had.
inline constexpr std::pair<std::uint32_t, std::uint32_t> kMainHotkeyFallback{49, 0x0800};

// Registers the main hot key: the configured key, else the key that was in
// force before it (a new choice that is taken leaves the old one working),
// else Alt+Space. The key registered becomes the current one.
MainHotkeyOutcome registerMainHotkey(HotkeyManager& keys, std::uint32_t keyCode, std::uint32_t carbonModifiers);

// Another try for keys that another program held when they were
// registered, since nothing tells us when it lets them go. The main key:
// registered again while the configured key is not the one in force. True
// when the key in force changed.
bool retryTakenMainHotkey(HotkeyManager& keys, std::uint32_t keyCode, std::uint32_t carbonModifiers);
// The scope keys whose last registration failed, each with the binding
// applyScopeBindings ends up with for its slot. True when one is now registered.
bool retryTakenScopeHotkeys(HotkeyManager& keys, const std::vector<HotkeyBindingRecord>& bindings);

}  // namespace tessarin
