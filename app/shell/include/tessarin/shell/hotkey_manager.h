#pragma once
// The six global hot keys over the desktop's key grabs, and the small key
// functions that every place showing or recording a shortcut uses. Key
// combinations keep their stored form: virtual key codes of the ANSI layout
// and Carbon modifier bits (command 0x0100, shift 0x0200, option 0x0800,
// control 0x1000); the platform layer translates them for X11.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tessarin/shell/companions.h"

namespace tessarin {

namespace platform {
class MainDispatcher;
}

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
// The binding id, also used in log lines: "main", "clipboard", "file",
// "window", "snippet", "workspace".
const char* globalHotkeySlotLogName(GlobalHotkeySlot slot);
// Exact, case-sensitive; "main" and unknown ids give none.
std::optional<GlobalHotkeySlot> scopeSlotForBindingId(std::string_view id);

// ---- key functions
std::string keyName(std::uint32_t keyCode);
// Modifier glyphs in the order ⌃⌥⇧⌘, then the key name: ⌥Space.
std::string hotkeyDisplayString(std::uint32_t keyCode, std::uint32_t carbonModifiers);
// The same combination as Linux desktops spell it: "Ctrl+Alt+Shift+Super+Space".
std::string linuxHotkeyDisplayString(std::uint32_t keyCode, std::uint32_t carbonModifiers);

namespace event_flags {
inline constexpr std::uint64_t kShift = 0x20000;
inline constexpr std::uint64_t kControl = 0x40000;
inline constexpr std::uint64_t kOption = 0x80000;
inline constexpr std::uint64_t kCommand = 0x100000;
}  // namespace event_flags

struct MenuKeyEquivalent {
  std::string key;     // one character
  std::uint64_t mask;  // event_flags bits
  bool operator==(const MenuKeyEquivalent&) const = default;
};
std::optional<MenuKeyEquivalent> menuKeyEquivalent(std::uint32_t keyCode, std::uint32_t carbonModifiers);
// Keyboard-event modifier flags (event_flags) to Carbon bits; caps lock,
// function and keypad flags are dropped.
std::uint32_t carbonModifiers(std::uint64_t eventFlags);

// ---- the manager
class DesktopHotkeyManager final : public HotkeyManager {
 public:
  // Callbacks go through `dispatcher` one turn later; without one they run
  // at once (tests).
  DesktopHotkeyManager(platform::GlobalHotkeys& keys, std::function<void()> onTrigger,
                       platform::MainDispatcher* dispatcher);
  ~DesktopHotkeyManager() override;

  bool registerSlot(GlobalHotkeySlot slot, std::uint32_t keyCode, std::uint32_t carbonModifiers) override;
  void unregister(GlobalHotkeySlot slot) override;
  std::map<std::string, bool> applyScopeBindings(const std::vector<HotkeyBindingRecord>& bindings) override;
  void unregisterAll() override;
  std::uint32_t lastTriggerTime() const override;

  // The handler of one hot-key event: 0 when it was ours, else
  // kEventNotHandledErr so that the next handler gets it.
  int handleHotKeyEvent(const HotKeyIdentity* identity);

 private:
  platform::GlobalHotkeys& keys_;
  std::function<void()> onTrigger_;
  platform::MainDispatcher* dispatcher_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  bool reportedUnavailable_ = false;
};

}  // namespace tessarin
