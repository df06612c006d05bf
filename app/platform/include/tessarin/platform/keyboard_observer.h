#pragma once
// Watching what the user types anywhere on the desktop, without taking it
// away from the focused window: raw key and button presses (XInput2) turned
// into characters through the keyboard's current layout and state (XKB).
// Observers cannot swallow keys; the one key that can be taken is Tab,
// through a grab armed only while it is wanted.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tessarin::platform {

// A key that has no stored key code (see keys.h).
inline constexpr std::uint32_t kNoKeyCode = 0xFFFF;

struct ObservedKey {
  std::uint32_t keyCode = kNoKeyCode;  // stored (ANSI virtual) key code of the unshifted key
  std::uint32_t modifiers = 0;         // Carbon bits held with it
  std::u16string text;                 // what it types in the current layout and state
  bool viaTabGrab = false;             // the armed Tab grab took this press from the focused window
};

struct KeyboardObserverHandlers {
  std::function<void(const ObservedKey&)> onKeyDown;
  std::function<void()> onMouseDown;            // a press of a pointer button (not the wheel)
  std::function<void()> onActiveWindowChanged;  // another window became active
  std::function<void()> onLayoutChanged;        // keyboard group or keymap changed
};

class KeyboardObserver {
 public:
  virtual ~KeyboardObserver() = default;
  virtual bool isAvailable() const = 0;
  // Handlers run on the main thread. False when observing cannot start.
  virtual bool start(KeyboardObserverHandlers handlers) = 0;
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
  // Grabs Tab (alone or with Shift) on the root window: its next press comes
  // as one onKeyDown with viaTabGrab set and never reaches the focused
  // window. False when another program holds that key.
  virtual bool armTabGrab() = 0;
  virtual void disarmTabGrab() = 0;
  virtual bool isTabGrabArmed() const = 0;
  // True while another program holds the whole keyboard (a screen locker or
  // a password prompt): typed keys would reach it, not the focused window.
  virtual bool keyboardHeldByAnotherClient() = 0;
  // Whether typing gives plain ASCII: the current layout types Latin
  // letters and no input method is composing.
  virtual bool asciiInputActive() = 0;
};

// Over its own connection to the display (nullptr: $DISPLAY); needs a
// QCoreApplication. Unavailable without XInput2 or XKB.
std::unique_ptr<KeyboardObserver> makeX11KeyboardObserver(const char* displayName = nullptr);
std::unique_ptr<KeyboardObserver> makeUnavailableKeyboardObserver();

}  // namespace tessarin::platform
