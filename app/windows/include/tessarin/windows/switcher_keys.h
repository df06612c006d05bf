#pragma once
// What the window switcher's key tap does with one key event: a pure
// function of the tap's state and the event. Keys are in their stored form
// (ANSI virtual key codes) and modifiers in Carbon bits, as the settings
// keep them; the desktop backend translates at its boundary.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tessarin {

enum class SwitcherMoveDirection : std::uint8_t { next, prev, left, right, up, down };

namespace switcher_keys {
inline constexpr std::uint32_t kTab = 48;
inline constexpr std::uint32_t kGrave = 50;
inline constexpr std::uint32_t kReturn = 36;
inline constexpr std::uint32_t kKeypadEnter = 76;
inline constexpr std::uint32_t kEscape = 53;
inline constexpr std::uint32_t kLeft = 123;
inline constexpr std::uint32_t kRight = 124;
inline constexpr std::uint32_t kDown = 125;
inline constexpr std::uint32_t kUp = 126;
inline constexpr std::uint32_t kH = 4;
inline constexpr std::uint32_t kQ = 12;
inline constexpr std::uint32_t kW = 13;
inline constexpr std::uint32_t kM = 46;
inline constexpr std::uint32_t kL = 37;
inline constexpr std::uint32_t kSpace = 49;
}  // namespace switcher_keys

// The index of a main-row digit key (1 -> 0 ... 9 -> 8); none for others.
std::optional<int> digitKeyIndex(std::uint32_t keyCode);

// The event's Command, Option, Control and Shift equal exactly the mask's.
bool carbonModifiersMatch(std::uint32_t eventModifiers, std::uint32_t carbonMask);

// The held modifier that starts and keeps a session: Command (Super) in
// Command mode, else Option (Alt).
std::uint32_t triggerModifier(bool useCmdTab);

// The combinations that start a session, for the backend to claim: Tab and
// grave accent with the trigger modifier, each also with Shift.
std::vector<std::pair<std::uint32_t, std::uint32_t>> switcherTriggerCombos(bool useCmdTab);

struct SwitcherKeyEvent {
  enum class Type : std::uint8_t { keyDown, keyUp, flagsChanged };
  Type type = Type::keyDown;
  std::uint32_t keyCode = 0;    // unused for flagsChanged
  std::uint32_t modifiers = 0;  // Carbon bits held (after the change, for flagsChanged)
};

struct SwitcherTapSnapshot {
  bool enabled = false;
  bool useCmdTab = false;
  bool switcherActive = false;
  std::uint32_t launcherKeyCode = switcher_keys::kSpace;
  std::uint32_t launcherModifiers = 0x0800;  // the stored modifier bits of its key (Alt)
  std::optional<std::uint32_t> lastConsumedKeyCode;
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>* passthroughHotkeys = nullptr;
};

enum class SwitcherCommand : std::uint8_t {
  none,
  trigger,      // sameAppOnly, reverse
  move,         // direction
  commit,
  cancel,
  closeSelected,
  minimizeSelected,
  hideSelected,
  quitSelected,
  cycleLayout,
  quickSelect,  // index
};

struct SwitcherTapDecision {
  bool swallow = false;
  enum class Consumed : std::uint8_t { keep, set, clear } consumed = Consumed::keep;
  std::optional<bool> setActive;  // written before the command is posted
  SwitcherCommand command = SwitcherCommand::none;
  bool sameAppOnly = false;
  bool reverse = false;
  SwitcherMoveDirection direction = SwitcherMoveDirection::next;
  int index = -1;
  // The launcher's or another of our hot keys ended the session: the key
  // goes on to that hot key as if no session had run.
  bool hotkeyPassThrough = false;
  bool operator==(const SwitcherTapDecision&) const = default;
};

SwitcherTapDecision decideSwitcherKey(const SwitcherTapSnapshot& s, const SwitcherKeyEvent& e);

}  // namespace tessarin
