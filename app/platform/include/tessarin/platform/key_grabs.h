#pragma once
// Claiming keys from the whole desktop: a few combinations grabbed on the
// root window (their presses reach us and no window), and, for a moment,
// the whole keyboard. The window switcher uses both: its trigger keys are
// claimed while it is switched on, and a running session holds the
// keyboard until it ends. Keys are in their stored form (ANSI virtual key
// codes) and modifiers in Carbon bits; the backend translates.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tessarin::platform {

struct GrabbedKeyEvent {
  enum class Type : std::uint8_t { keyDown, keyUp, modifiersChanged };
  Type type = Type::keyDown;
  std::uint32_t keyCode = 0xFFFF;  // stored key code; 0xFFFF when the key has none
  std::uint32_t modifiers = 0;     // Carbon bits held (after the change, for modifiersChanged)
  std::uint32_t time = 0;          // server time of the event
  bool operator==(const GrabbedKeyEvent&) const = default;
};

class KeyGrabs {
 public:
  using Combos = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // (key code, Carbon modifiers)
  virtual ~KeyGrabs() = default;
  virtual bool isAvailable() const = 0;
  // The events of the grabs below, on the main thread: presses of a grabbed
  // combination, and every key and modifier change while the keyboard is held.
  virtual void setHandler(std::function<void(const GrabbedKeyEvent&)> handler) = 0;
  // Claims every combination (each also with Caps Lock and NumLock). All or
  // none: false, holding nothing, when another client holds any of them.
  virtual bool grabCombos(const Combos& combos) = 0;
  virtual void ungrabCombos() = 0;
  virtual bool combosGrabbed() const = 0;
  // Takes the whole keyboard, `time` being the server time of the key that
  // asked for it; false when another client holds it.
  virtual bool grabKeyboard(std::uint32_t time) = 0;
  virtual void releaseKeyboard() = 0;
  virtual bool keyboardGrabbed() const = 0;
  // The Carbon modifiers held right now; none when they cannot be read.
  virtual std::optional<std::uint32_t> heldModifiers() = 0;
};

// Over a connection of its own (nullptr: $DISPLAY), watched on the main
// thread (needs a QCoreApplication); unavailable without a display.
std::unique_ptr<KeyGrabs> makeX11KeyGrabs(const char* displayName = nullptr);
std::unique_ptr<KeyGrabs> makeUnavailableKeyGrabs();

}  // namespace tessarin::platform
