#include "x11_keyboard_mapping.h"

#include <X11/keysym.h>

#include <cstdlib>

namespace tessarin::platform::x11 {

void KeyboardMapping::read(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  minKeycode_ = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  keysyms_.clear();
  perKeycode_ = 0;
  if (auto* r = xcb_get_keyboard_mapping_reply(
          c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr)) {
    perKeycode_ = r->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r));
    std::free(r);
  }
  layout_ = X11ModifierLayout{};
  if (auto* m = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr)) {
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(m);
    const int per = m->keycodes_per_modifier;
    bool alt = false, super = false, num = false;
    // Shift, Lock and Control are fixed; look at Mod1..Mod5.
    for (int mod = 3; mod < 8; ++mod) {
      for (int k = 0; k < per; ++k) {
        const xcb_keycode_t code = codes[mod * per + k];
        if (!code) continue;
        const auto bit = static_cast<std::uint16_t>(1u << mod);
        for (std::uint32_t s : keysymsOf(code)) {
          if (!alt && (s == XK_Alt_L || s == XK_Alt_R)) layout_.alt = bit, alt = true;
          if (!super && (s == XK_Super_L || s == XK_Super_R)) layout_.super = bit, super = true;
          if (!num && s == XK_Num_Lock) layout_.numLock = bit, num = true;
        }
      }
    }
    std::free(m);
  }
}

std::vector<std::uint32_t> KeyboardMapping::keysymsOf(xcb_keycode_t code) const {
  std::vector<std::uint32_t> out;
  if (perKeycode_ == 0 || code < minKeycode_) return out;
  const std::size_t base = static_cast<std::size_t>(code - minKeycode_) * perKeycode_;
  for (std::size_t i = 0; i < perKeycode_ && base + i < keysyms_.size(); ++i) out.push_back(keysyms_[base + i]);
  return out;
}

xcb_keycode_t KeyboardMapping::keycodeFor(std::uint32_t keysym) const {
  if (perKeycode_ == 0) return 0;
  const std::size_t codes = keysyms_.size() / perKeycode_;
  // The unshifted symbol of the first group first, then any column.
  for (std::size_t column : {std::size_t{0}, std::size_t{1}}) {
    for (std::size_t i = 0; i < codes; ++i)
      if (column < perKeycode_ && keysyms_[i * perKeycode_ + column] == keysym)
        return static_cast<xcb_keycode_t>(minKeycode_ + i);
  }
  for (std::size_t i = 0; i < keysyms_.size(); ++i)
    if (keysyms_[i] == keysym) return static_cast<xcb_keycode_t>(minKeycode_ + i / perKeycode_);
  return 0;
}

std::vector<std::uint16_t> KeyboardMapping::lockVariants() const {
  return {0, kX11Lock, layout_.numLock, static_cast<std::uint16_t>(kX11Lock | layout_.numLock)};
}

}  // namespace tessarin::platform::x11
