// Key grabs for the window switcher: passive grabs of a few combinations on
// the root window (with Caps Lock and NumLock), and an active grab of the
// whole keyboard while a session runs, on a connection of their own read on
// the main thread. Modifier keys going down or up while the keyboard is held
// come as modifier changes.
#include <X11/keysym.h>
#include <xcb/xcb.h>
// The XKB header names a field "explicit", a C++ keyword.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>

#include "tessarin/platform/key_grabs.h"
#include "tessarin/platform/keys.h"
#include "x11_connection.h"
#include "x11_keyboard_mapping.h"

namespace tessarin::platform {
namespace {

class X11KeyGrabs final : public KeyGrabs {
 public:
  explicit X11KeyGrabs(const char* displayName) {
    // A connection of its own: its grabs (and the keyboard grab) are apart
    // from the global hot keys', released and re-made on their own.
    const x11::Display display = x11::openDisplay(displayName);
    c_ = display.c;
    root_ = display.root;
    if (!c_) return;
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c_, &xcb_xkb_id);
    if (xkb && xkb->present) {
      if (auto* r = xcb_xkb_use_extension_reply(c_, xcb_xkb_use_extension(c_, 1, 0), nullptr)) {
        xkb_ = r->supported;
        std::free(r);
      }
      // A held key then repeats as presses alone: holding Tab keeps moving.
      const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
      std::free(xcb_xkb_per_client_flags_reply(
          c_, xcb_xkb_per_client_flags(c_, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
    }
    mapping_.read(c_);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(false); });
    ok_ = true;
  }

  ~X11KeyGrabs() override {
    notifier_.reset();
    if (c_) {
      if (ok_) {
        releaseKeyboard();
        ungrabCombos();
      }
      xcb_disconnect(c_);
    }
  }

  bool isAvailable() const override { return ok_; }
  void setHandler(std::function<void(const GrabbedKeyEvent&)> handler) override { handler_ = std::move(handler); }

  bool grabCombos(const Combos& combos) override {
    if (!ok_ || xcb_connection_has_error(c_)) return false;
    ungrabCombos();
    combos_ = combos;
    const bool ok = grabAll();
    if (!ok) combos_.clear();
    scheduleQueuedDrain();
    return ok;
  }

  void ungrabCombos() override {
    ungrabAll();
    combos_.clear();
  }

  bool combosGrabbed() const override { return !grabbed_.empty(); }

  bool grabKeyboard(std::uint32_t) override {
    if (!ok_ || xcb_connection_has_error(c_)) return false;
    // The key's own time could be older than a grab the server saw since;
    // the current time is always accepted.
    auto* r = xcb_grab_keyboard_reply(
        c_, xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const bool ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
    keyboardHeld_ = ok;
    scheduleQueuedDrain();
    return ok;
  }

  void releaseKeyboard() override {
    if (!keyboardHeld_ || !c_) return;
    xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    keyboardHeld_ = false;
  }

  bool keyboardGrabbed() const override { return keyboardHeld_; }

  std::optional<std::uint32_t> heldModifiers() override {
    if (!ok_ || xcb_connection_has_error(c_)) return std::nullopt;
    std::optional<std::uint32_t> held;
    if (xkb_) {
      if (auto* s = xcb_xkb_get_state_reply(c_, xcb_xkb_get_state(c_, XCB_XKB_ID_USE_CORE_KBD), nullptr)) {
        held = carbonModifiersForX11(s->mods, mapping_.modifiers());
        std::free(s);
      }
    }
    if (!held) {
      if (auto* p = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr)) {
        held = carbonModifiersForX11(p->mask, mapping_.modifiers());
        std::free(p);
      }
    }
    scheduleQueuedDrain();
    return held;
  }

 private:
  struct Grab {
    xcb_keycode_t code = 0;
    std::uint16_t mods = 0;
  };

  bool grabAll() {
    std::vector<Grab> wanted;
    for (const auto& [keyCode, carbonMods] : combos_) {
      const auto sym = keysymForKeyCode(keyCode);
      const xcb_keycode_t code = sym ? mapping_.keycodeFor(*sym) : 0;
      if (!code) return false;
      wanted.push_back({code, x11ModifiersForCarbon(carbonMods, mapping_.modifiers())});
    }
    std::vector<std::pair<Grab, std::uint16_t>> tried;
    std::vector<xcb_void_cookie_t> cookies;
    for (const auto& g : wanted)
      for (std::uint16_t v : mapping_.lockVariants()) {
        cookies.push_back(xcb_grab_key_checked(c_, 0, root_, static_cast<std::uint16_t>(g.mods | v), g.code,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        tried.push_back({g, v});
      }
    bool ok = true;
    std::vector<Grab> got;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
      if (xcb_generic_error_t* e = xcb_request_check(c_, cookies[i])) {
        ok = false;
        std::free(e);
      } else {
        got.push_back({tried[i].first.code, static_cast<std::uint16_t>(tried[i].first.mods | tried[i].second)});
      }
    }
    grabbed_ = got;
    // All or none; undoing only what we got leaves the other client's grab alone.
    if (!ok) ungrabAll();
    return ok;
  }

  void ungrabAll() {
    if (!c_) return;
    for (const auto& g : grabbed_) xcb_ungrab_key(c_, g.code, root_, g.mods);
    if (!grabbed_.empty()) xcb_flush(c_);
    grabbed_.clear();
  }

  // The modifier bit a modifier key sets, or 0 for any other key.
  std::uint16_t modifierBit(xcb_keycode_t code) const {
    const auto syms = mapping_.keysymsOf(code);
    if (syms.empty()) return 0;
    switch (syms[0]) {
      case XK_Shift_L:
      case XK_Shift_R: return kX11Shift;
      case XK_Control_L:
      case XK_Control_R: return kX11Control;
      case XK_Alt_L:
      case XK_Alt_R:
      case XK_Meta_L:
      case XK_Meta_R: return mapping_.modifiers().alt;
      case XK_Super_L:
      case XK_Super_R:
      case XK_Hyper_L:
      case XK_Hyper_R: return mapping_.modifiers().super;
      default: return 0;
    }
  }

  std::uint32_t storedKeyCode(xcb_keycode_t code) const {
    const auto syms = mapping_.keysymsOf(code);
    if (syms.empty()) return 0xFFFF;
    return keyCodeForKeysym(syms[0]).value_or(0xFFFF);
  }

  void scheduleQueuedDrain() {
    // Replies may have pulled events off the socket; deliver them later.
    if (notifier_) QTimer::singleShot(0, notifier_.get(), [this] { drain(true); });
  }

  void drain(bool queuedOnly) {
    if (!c_ || xcb_connection_has_error(c_)) {
      if (notifier_) notifier_->setEnabled(false);
      return;
    }
    std::vector<GrabbedKeyEvent> events;
    bool remap = false;
    for (;;) {
      xcb_generic_event_t* e = queuedOnly ? xcb_poll_for_queued_event(c_) : xcb_poll_for_event(c_);
      if (!e) break;
      const std::uint8_t type = e->response_type & 0x7f;
      if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        const bool press = type == XCB_KEY_PRESS;
        GrabbedKeyEvent g;
        g.time = k->time;
        if (const std::uint16_t bit = modifierBit(k->detail)) {
          // The event's state is from before it; the change is this key's.
          const std::uint16_t after =
              press ? static_cast<std::uint16_t>(k->state | bit) : static_cast<std::uint16_t>(k->state & ~bit);
          g.type = GrabbedKeyEvent::Type::modifiersChanged;
          g.modifiers = carbonModifiersForX11(after, mapping_.modifiers());
        } else {
          g.type = press ? GrabbedKeyEvent::Type::keyDown : GrabbedKeyEvent::Type::keyUp;
          g.keyCode = storedKeyCode(k->detail);
          g.modifiers = carbonModifiersForX11(k->state, mapping_.modifiers());
        }
        events.push_back(g);
      } else if (type == XCB_MAPPING_NOTIFY) {
        auto* m = reinterpret_cast<xcb_mapping_notify_event_t*>(e);
        if (m->request == XCB_MAPPING_KEYBOARD || m->request == XCB_MAPPING_MODIFIER) remap = true;
      }
      std::free(e);
    }
    if (remap) {
      const Combos combos = combos_;
      const bool had = !grabbed_.empty();
      ungrabAll();
      mapping_.read(c_);
      combos_ = combos;
      if (had && !grabAll()) combos_.clear();
    }
    // The handler last: it may grab or release.
    for (const auto& g : events)
      if (handler_) handler_(g);
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  bool ok_ = false;
  bool xkb_ = false;
  bool keyboardHeld_ = false;
  x11::KeyboardMapping mapping_;
  Combos combos_;
  std::vector<Grab> grabbed_;
  std::function<void(const GrabbedKeyEvent&)> handler_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

class UnavailableKeyGrabs final : public KeyGrabs {
 public:
  bool isAvailable() const override { return false; }
  void setHandler(std::function<void(const GrabbedKeyEvent&)>) override {}
  bool grabCombos(const Combos&) override { return false; }
  void ungrabCombos() override {}
  bool combosGrabbed() const override { return false; }
  bool grabKeyboard(std::uint32_t) override { return false; }
  void releaseKeyboard() override {}
  bool keyboardGrabbed() const override { return false; }
  std::optional<std::uint32_t> heldModifiers() override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<KeyGrabs> makeX11KeyGrabs(const char* displayName) {
  auto grabs = std::make_unique<X11KeyGrabs>(displayName);
  if (!grabs->isAvailable()) return makeUnavailableKeyGrabs();
  return grabs;
}

std::unique_ptr<KeyGrabs> makeUnavailableKeyGrabs() { return std::make_unique<UnavailableKeyGrabs>(); }

}  // namespace tessarin::platform
