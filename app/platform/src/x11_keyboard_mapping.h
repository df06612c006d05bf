#pragma once
// The core keyboard mapping of an X server: key symbols per key code and
// which modifier bits carry Alt, Super and NumLock. Internal to the X11
// backends.
#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "tessarin/platform/keys.h"

namespace tessarin::platform::x11 {

class KeyboardMapping {
 public:
  // Reads the mapping and the modifier map (two round trips).
  void read(xcb_connection_t* c);
  std::vector<std::uint32_t> keysymsOf(xcb_keycode_t code) const;
  // The key that types `keysym`: unshifted symbols first; 0 when none.
  xcb_keycode_t keycodeFor(std::uint32_t keysym) const;
  const X11ModifierLayout& modifiers() const { return layout_; }
  // The X modifier masks a passive grab must also cover so that Caps Lock
  // and NumLock do not defeat it.
  std::vector<std::uint16_t> lockVariants() const;

 private:
  std::vector<xcb_keysym_t> keysyms_;
  std::uint8_t perKeycode_ = 0;
  xcb_keycode_t minKeycode_ = 0;
  X11ModifierLayout layout_;
};

}  // namespace tessarin::platform::x11
