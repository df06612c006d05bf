#pragma once
// How a stored key combination is shown: its key's name, the combination
// spelt with glyphs or as Linux desktops spell it, and the menu's key
// equivalent. Key combinations keep their stored form (see keys.h): virtual
// key codes of the ANSI layout and Carbon modifier bits. Every place that
// shows or records a shortcut uses these, the settings window as much as the
// services that register the keys; they stay outside the platform namespace
// since they name no desktop facility.
#include <cstdint>
#include <optional>
#include <string>

namespace tessarin {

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

}  // namespace tessarin
