// Synthetic key presses through the XTest extension, on a connection of
// their own. Stored key codes and Carbon modifiers are translated here:
// Control -> Ctrl, Option -> Alt, Shift -> Shift, Command -> Super.
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <vector>

#include "tessarin/platform/input.h"
#include "tessarin/platform/keys.h"
#include "x11_connection.h"
#include "x11_keyboard_mapping.h"

namespace tessarin::platform {
namespace {

class XTestSyntheticInput final : public SyntheticInput {
 public:
  explicit XTestSyntheticInput(const char* displayName) {
    display_ = x11::requestDisplay(displayName);
    c_ = display_->c;
    if (!c_) return;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_test_id);
    ok_ = ext && ext->present;
  }

  bool isAvailable() const override { return ok_; }

  bool postKeystroke(std::uint32_t keyCode, std::uint32_t carbonModifiers) override {
    if (!ok_ || xcb_connection_has_error(c_)) return false;
    const auto sym = keysymForKeyCode(keyCode);
    if (!sym) return false;
    // The mapping may have changed since the last keystroke (a layout
    // switch); two short round trips keep it right.
    mapping_.read(c_);
    const xcb_keycode_t key = mapping_.keycodeFor(*sym);
    if (!key) return false;
    std::vector<xcb_keycode_t> mods;
    auto addModifier = [&](std::uint32_t bit, std::uint32_t keysym) {
      if (!(carbonModifiers & bit)) return true;
      const xcb_keycode_t code = mapping_.keycodeFor(keysym);
      if (code) mods.push_back(code);
      return code != 0;
    };
    if (!addModifier(carbon::kControl, XK_Control_L) || !addModifier(carbon::kShift, XK_Shift_L) ||
        !addModifier(carbon::kOption, XK_Alt_L) || !addModifier(carbon::kCommand, XK_Super_L))
      return false;
    for (xcb_keycode_t m : mods) fake(XCB_KEY_PRESS, m);
    // A millisecond between keystrokes: presses of one key within the same
    // millisecond read as auto-repeat to toolkits, which then drop some.
    fake(XCB_KEY_PRESS, key, 1);
    fake(XCB_KEY_RELEASE, key);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) fake(XCB_KEY_RELEASE, *it);
    return xcb_flush(c_) > 0;
  }

  std::uint32_t heldModifiers() override {
    if (!ok_ || xcb_connection_has_error(c_)) return 0;
    mapping_.read(c_);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    auto* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root), nullptr);
    const std::uint16_t state = r ? r->mask : 0;
    std::free(r);
    return carbonModifiersForX11(state, mapping_.modifiers());
  }

 private:
  // `delayMs`: the server waits that long after the previous event.
  void fake(std::uint8_t type, xcb_keycode_t code, std::uint32_t delayMs = 0) {
    xcb_test_fake_input(c_, type, code, delayMs, XCB_NONE, 0, 0, 0);
  }

  std::shared_ptr<const x11::Display> display_;
  xcb_connection_t* c_ = nullptr;
  bool ok_ = false;
  x11::KeyboardMapping mapping_;
};

}  // namespace

std::unique_ptr<SyntheticInput> makeXTestSyntheticInput(const char* displayName) {
  return std::make_unique<XTestSyntheticInput>(displayName);
}

}  // namespace tessarin::platform
