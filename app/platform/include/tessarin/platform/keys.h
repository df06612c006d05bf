#pragma once
// Stored key combinations use virtual key codes of the ANSI layout (49 is
// Space) and Carbon modifier bits, as the settings file keeps them. These
// pure functions translate them to X11 key symbols and modifier masks at the
// desktop boundary.
#include <cstdint>
#include <optional>

namespace tessarin::platform {

namespace carbon {
inline constexpr std::uint32_t kCommand = 0x0100;
inline constexpr std::uint32_t kShift = 0x0200;
inline constexpr std::uint32_t kOption = 0x0800;
inline constexpr std::uint32_t kControl = 0x1000;
inline constexpr std::uint32_t kAll = kCommand | kShift | kOption | kControl;
}  // namespace carbon

// The X11 key symbol of a stored key code; none for codes without one.
std::optional<std::uint32_t> keysymForKeyCode(std::uint32_t keyCode);
// The reverse, for recording shortcuts: letters in either case map alike.
std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym);
// The stored key code of a key event as Qt reports it: its X key symbol when
// the platform gives one (0 otherwise), else Qt's key (a Qt::Key value).
// With Shift held, the shifted symbols of the US layout name their key
// (Shift+1 is the "1" key), and Shift+Tab is Tab.
std::optional<std::uint32_t> keyCodeForKeyEvent(std::uint32_t nativeKeysym, int qtKey, bool keypad, bool shifted);

// Which X modifier bit carries Alt, Super and NumLock on this server
// (found from its modifier map); the usual layout by default.
struct X11ModifierLayout {
  std::uint16_t alt = 1u << 3;      // Mod1
  std::uint16_t super = 1u << 6;    // Mod4
  std::uint16_t numLock = 1u << 4;  // Mod2
};

inline constexpr std::uint16_t kX11Shift = 1u << 0;
inline constexpr std::uint16_t kX11Lock = 1u << 1;
inline constexpr std::uint16_t kX11Control = 1u << 2;

// Option -> Alt, Control -> Ctrl, Shift -> Shift, Command -> Super.
std::uint16_t x11ModifiersForCarbon(std::uint32_t carbonModifiers, const X11ModifierLayout& layout);
// The Carbon bits of an X key event's state; Lock, NumLock, the other
// modifier bits and the pointer buttons are dropped.
std::uint32_t carbonModifiersForX11(std::uint16_t state, const X11ModifierLayout& layout);

}  // namespace tessarin::platform
