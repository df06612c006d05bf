#pragma once
// Helpers of the tests that run under an X server: waiting on the event loop
// and another client on the same display that holds grabs and selections,
// owns windows and reads back what the server knows about ours.
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QPoint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tessarin/platform/testing/event_loop.h"
#include "tessarin/platform/testing/x11_client.h"

namespace tessarin::testing {

using platform::waitUntil;

// Another program on the same display: holds key grabs and owns a window.
class OtherClient {
 public:
  OtherClient() {
    c_ = xcb_connect(nullptr, nullptr);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }
  ~OtherClient() { xcb_disconnect(c_); }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  }
  bool grab(std::uint32_t keysym, std::uint16_t mods) {
    const xcb_setup_t* s = xcb_get_setup(c_);
    auto* r = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, s->min_keycode, std::uint8_t(s->max_keycode - s->min_keycode + 1)), nullptr);
    xcb_keycode_t code = 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(r) && !code; ++i)
      if (syms[i] == keysym) code = xcb_keycode_t(s->min_keycode + i / r->keysyms_per_keycode);
    std::free(r);
    auto* e = xcb_request_check(c_, xcb_grab_key_checked(c_, 1, screen_->root, mods, code, XCB_GRAB_MODE_ASYNC,
                                                           XCB_GRAB_MODE_ASYNC));
    std::free(e);
    return code && !e;
  }
  // `hearsKeys`: the window takes the key presses it is given (see keyPresses).
  xcb_window_t openWindow(bool hearsKeys = false) {
    const xcb_window_t w = xcb_generate_id(c_);
    const std::uint32_t values[] = {screen_->white_pixel,
                                    hearsKeys ? std::uint32_t(XCB_EVENT_MASK_KEY_PRESS) : std::uint32_t(0)};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 50, 50, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c_, w);
    xcb_flush(c_);
    return w;
  }
  // How many keys other than modifiers the windows that hear keys were
  // given so far (a hot key's modifier goes down in the window that has
  // the keyboard, as it does everywhere).
  int keyPresses() {
    auto* r = xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr);
    std::vector<xcb_keycode_t> modifiers;
    if (r) {
      const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(r);
      modifiers.assign(codes, codes + xcb_get_modifier_mapping_keycodes_length(r));
    }
    std::free(r);  // also a round trip: presses sent before now are all in
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      if ((e->response_type & 0x7f) == XCB_KEY_PRESS) {
        const xcb_keycode_t code = reinterpret_cast<xcb_key_press_event_t*>(e)->detail;
        if (std::find(modifiers.begin(), modifiers.end(), code) == modifiers.end()) {
          ++keyPresses_;
          pressed_.push_back(code);
        }
      }
      std::free(e);
    }
    return keyPresses_;
  }
  // Those keys as the letters on them ("?" for others), in order.
  std::string lettersTyped() {
    keyPresses();
    const xcb_setup_t* s = xcb_get_setup(c_);
    auto* r = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, s->min_keycode, std::uint8_t(s->max_keycode - s->min_keycode + 1)), nullptr);
    std::string letters;
    for (xcb_keycode_t code : pressed_) {
      const xcb_keysym_t sym =
          r ? xcb_get_keyboard_mapping_keysyms(r)[(code - s->min_keycode) * r->keysyms_per_keycode] : 0;
      letters += sym >= 'a' && sym <= 'z' ? char(sym) : '?';
    }
    std::free(r);
    return letters;
  }
  void activate(xcb_window_t w) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom("_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 2;
    xcb_send_event(c_, 0, screen_->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c_);
  }
  // Makes a window active, with the keyboard, by one request once the
  // window manager has mapped it, and another only when that one came to
  // nothing. (A request
  // still on its way when a test goes on would be acted on later, as the
  // user's own later choice of that window.)
  bool makeActive(xcb_window_t w) {
    const auto done = [&] { return activeWindow() == w && inputFocus() == w; };
    if (done()) return true;
    if (!waitUntil([&] { return isViewable(w); })) return false;
    for (int i = 0; i < 3; ++i) {
      activate(w);
      if (waitUntil(done, 3000)) return true;
    }
    return false;
  }
  // Gives a window the keyboard, as a window manager or a grab's owner does.
  void focus(xcb_window_t w) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  bool keyboardGrabbed() { return platform::keyboardGrabbed(c_); }
  // The window the server gives keys to.
  xcb_window_t inputFocus() {
    auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    const xcb_window_t w = r ? r->focus : 0;
    std::free(r);
    return w;
  }
  xcb_window_t activeWindow() {
    auto* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, screen_->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t w = 0;
    if (r && xcb_get_property_value_length(r) == 4) w = *static_cast<xcb_window_t*>(xcb_get_property_value(r));
    std::free(r);
    return w;
  }
  // Whether a window and all its ancestors (a window manager's frame) are mapped.
  bool isViewable(xcb_window_t w) {
    auto* r = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(r);
    return viewable;
  }
  // Where a window's top-left corner is on the root window.
  QPoint rootPosition(xcb_window_t w) {
    auto* r = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, screen_->root, 0, 0), nullptr);
    QPoint p = r ? QPoint(r->dst_x, r->dst_y) : QPoint(-1, -1);
    std::free(r);
    return p;
  }
  // The root window's pixels, as a screenshot.
  QImage screenshot() {
    const std::uint16_t w = screen_->width_in_pixels, h = screen_->height_in_pixels;
    auto* r = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, 0, w, h, ~0u), nullptr);
    if (!r || r->depth != 24) {
      std::free(r);
      return {};
    }
    QImage img(xcb_get_image_data(r), w, h, QImage::Format_RGB32);
    QImage copy = img.copy();
    std::free(r);
    return copy;
  }
  // Takes a selection (a compositing manager's _NET_WM_CM_S0, a tray's
  // _NET_SYSTEM_TRAY_S0) with a window of its own; false when it did not.
  bool claimSelection(const char* name) {
    if (!owner_) {
      owner_ = xcb_generate_id(c_);
      xcb_create_window(c_, XCB_COPY_FROM_PARENT, owner_, screen_->root, -1, -1, 1, 1, 0,
                        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    const xcb_atom_t a = atom(name);
    xcb_set_selection_owner(c_, owner_, a, XCB_CURRENT_TIME);
    auto* r = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, a), nullptr);
    const bool ours = r && r->owner == owner_;
    std::free(r);
    return ours;
  }
  void releaseSelection(const char* name) {
    xcb_set_selection_owner(c_, XCB_NONE, atom(name), XCB_CURRENT_TIME);
    xcb_flush(c_);
  }
  // Whether the pixel at (x, y) of a window lies inside its bounding shape.
  bool shapeContains(xcb_window_t w, int x, int y) {
    auto* extents = xcb_shape_query_extents_reply(c_, xcb_shape_query_extents(c_, w), nullptr);
    const bool shaped = extents && extents->bounding_shaped;
    std::free(extents);
    if (!shaped) return true;
    auto* r = xcb_shape_get_rectangles_reply(c_, xcb_shape_get_rectangles(c_, w, XCB_SHAPE_SK_BOUNDING), nullptr);
    bool inside = false;
    if (r) {
      const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(r);
      for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(r) && !inside; ++i)
        inside = x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y &&
                 y < rects[i].y + rects[i].height;
    }
    std::free(r);
    return inside;
  }
  // The names in a window's _NET_WM_STATE.
  std::vector<std::string> wmState(xcb_window_t w) {
    std::vector<std::string> out;
    auto* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
    if (r && r->format == 32) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
      for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) {
        auto* n = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atoms[i]), nullptr);
        if (n) out.emplace_back(xcb_get_atom_name_name(n), xcb_get_atom_name_name_length(n));
        std::free(n);
      }
    }
    std::free(r);
    return out;
  }

 private:
  xcb_window_t owner_ = 0;
  int keyPresses_ = 0;
  std::vector<xcb_keycode_t> pressed_;
  xcb_connection_t* c_;
  xcb_screen_t* screen_;
};


}  // namespace tessarin::testing
