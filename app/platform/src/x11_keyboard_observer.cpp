// Raw key and button presses from XInput2 on the root window, turned into
// characters with xkbcommon over the server's keymap and state. Raw events
// reach us whoever has the focus, and even while another client grabs the
// keyboard. The Tab grab, the keyboard probe and the active-window watch
// live on the same connection, so their events arrive in server order.
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>
// The XKB header names a field "explicit", a C++ keyword.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <set>

#include "tessarin/platform/keyboard_observer.h"
#include "tessarin/platform/keys.h"
#include "x11_connection.h"
#include "x11_xinput.h"
#include "x11_keyboard_mapping.h"

namespace tessarin::platform {
namespace {

// An input method that composes (fcitx with a Chinese engine on) turns keys
// into other text; ask it without starting it.
bool inputMethodComposing() {
  if (!QCoreApplication::instance()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage m =
      QDBusMessage::createMethodCall("org.fcitx.Fcitx5", "/controller", "org.fcitx.Fcitx.Controller1", "State");
  m.setAutoStartService(false);
  const QDBusReply<int> state = bus.call(m, QDBus::Block, 200);
  return state.isValid() && state.value() == 2;
}

class X11KeyboardObserver final : public KeyboardObserver {
 public:
  explicit X11KeyboardObserver(const char* displayName) {
    // A connection of its own: the raw key mask is selected per connection
    // and typed keys must not wait behind other requests.
    const x11::Display display = x11::openDisplay(displayName);
    c_ = display.c;
    root_ = display.root;
    if (!c_) return;
    const auto xi = x11::xinput2Opcode(c_);
    if (!xi) return;
    xiOpcode_ = *xi;
    if (!xkb_x11_setup_xkb_extension(c_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEventBase_, nullptr))
      return;
    deviceId_ = xkb_x11_get_core_keyboard_device_id(c_);
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (deviceId_ < 0 || !context_ || !loadKeymap()) return;
    atomActiveWindow_ = x11::internAtom(c_, "_NET_ACTIVE_WINDOW");
    mapping_.read(c_);
    ok_ = true;
  }

  ~X11KeyboardObserver() override {
    stop();
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
    if (c_) xcb_disconnect(c_);
  }

  bool isAvailable() const override { return ok_; }
  bool isRunning() const override { return running_; }

  bool start(KeyboardObserverHandlers handlers) override {
    if (!ok_ || xcb_connection_has_error(c_)) return false;
    handlers_ = std::move(handlers);
    if (running_) return true;
    select(true);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(false); });
    running_ = true;
    return true;
  }

  void stop() override {
    if (!running_) return;
    disarmTabGrab();
    select(false);
    notifier_.reset();
    running_ = false;
    handlers_ = {};
  }

  bool armTabGrab() override {
    if (!running_) return false;
    if (armed_) return true;
    tabKeycode_ = mapping_.keycodeFor(XK_Tab);
    if (!tabKeycode_) return false;
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t shift : {std::uint16_t{0}, kX11Shift})
      for (std::uint16_t v : mapping_.lockVariants())
        cookies.push_back(xcb_grab_key_checked(c_, 1, root_, static_cast<std::uint16_t>(shift | v), tabKeycode_,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool ok = true;
    for (auto& cookie : cookies) {
      if (xcb_generic_error_t* e = xcb_request_check(c_, cookie)) {
        ok = false;
        std::free(e);
      }
    }
    armed_ = true;
    if (!ok) disarmTabGrab();
    scheduleQueuedDrain();
    return ok;
  }

  void disarmTabGrab() override {
    if (!armed_) return;
    for (std::uint16_t shift : {std::uint16_t{0}, kX11Shift})
      for (std::uint16_t v : mapping_.lockVariants())
        xcb_ungrab_key(c_, tabKeycode_, root_, static_cast<std::uint16_t>(shift | v));
    xcb_flush(c_);
    armed_ = false;
  }

  bool isTabGrabArmed() const override { return armed_; }

  bool keyboardHeldByAnotherClient() override {
    if (!ok_ || xcb_connection_has_error(c_)) return false;
    auto* r = xcb_grab_keyboard_reply(
        c_, xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    if (!r) return false;
    const std::uint8_t status = r->status;
    std::free(r);
    if (status == XCB_GRAB_STATUS_SUCCESS) {
      xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
      xcb_flush(c_);
    }
    scheduleQueuedDrain();
    return status == XCB_GRAB_STATUS_ALREADY_GRABBED || status == XCB_GRAB_STATUS_FROZEN;
  }

  bool asciiInputActive() override { return layoutAscii_ && !inputMethodComposing(); }

 private:
  bool loadKeymap() {
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, c_, deviceId_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return false;
    xkb_state* state = xkb_x11_state_new_from_device(keymap, c_, deviceId_);
    if (!state) {
      xkb_keymap_unref(keymap);
      return false;
    }
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
    layoutAscii_ = currentLayoutTypesLatin();
    return true;
  }

  // A layout types ASCII when most Latin letters are on its unshifted keys
  // (us, de, fr do; ru, el, ara do not).
  bool currentLayoutTypesLatin() const {
    const xkb_layout_index_t layout = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
    std::set<xkb_keysym_t> letters;
    for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap_); k <= xkb_keymap_max_keycode(keymap_); ++k) {
      const xkb_keysym_t* syms = nullptr;
      const int n = xkb_keymap_key_get_syms_by_level(keymap_, k, layout, 0, &syms);
      for (int i = 0; i < n; ++i)
        if (syms[i] >= XKB_KEY_a && syms[i] <= XKB_KEY_z) letters.insert(syms[i]);
    }
    return letters.size() >= 20;
  }

  void select(bool on) {
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t mask;
    } xi{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         on ? std::uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) : 0u};
    xcb_input_xi_select_events(c_, root_, 1, &xi.head);
    const std::uint16_t events = on ? (XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                       XCB_XKB_EVENT_TYPE_STATE_NOTIFY)
                                    : 0;
    const std::uint16_t mapParts =
        on ? (XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
              XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
              XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP)
           : 0;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = details.newKeyboardDetails =
        on ? (XCB_XKB_NKN_DETAIL_KEYCODES | XCB_XKB_NKN_DETAIL_GEOMETRY | XCB_XKB_NKN_DETAIL_DEVICE_ID) : 0;
    details.affectState = details.stateDetails =
        on ? (XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH | XCB_XKB_STATE_PART_MODIFIER_LOCK |
              XCB_XKB_STATE_PART_GROUP_BASE | XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK)
           : 0;
    xcb_xkb_select_events_aux(c_, static_cast<xcb_xkb_device_spec_t>(deviceId_), events, 0, 0, mapParts, mapParts,
                              &details);
    const std::uint32_t rootMask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE : 0;
    // The root's event mask is per client: this changes only ours.
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &rootMask);
    xcb_flush(c_);
  }

  void scheduleQueuedDrain() {
    // Replies may have pulled events off the socket; deliver them later.
    if (notifier_) QTimer::singleShot(0, notifier_.get(), [this] { drain(true); });
  }

  std::uint32_t heldModifiers() const {
    std::uint32_t m = 0;
    auto active = [&](const char* name) {
      return xkb_state_mod_name_is_active(state_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    if (active(XKB_MOD_NAME_SHIFT)) m |= carbon::kShift;
    if (active(XKB_MOD_NAME_CTRL)) m |= carbon::kControl;
    if (active(XKB_MOD_NAME_ALT)) m |= carbon::kOption;
    if (active(XKB_MOD_NAME_LOGO)) m |= carbon::kCommand;
    return m;
  }

  ObservedKey describe(xkb_keycode_t key) const {
    ObservedKey k;
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, key);
    const xkb_keysym_t* syms = nullptr;
    if (layout != XKB_LAYOUT_INVALID && xkb_keymap_key_get_syms_by_level(keymap_, key, layout, 0, &syms) > 0) {
      if (auto code = keyCodeForKeysym(syms[0])) k.keyCode = *code;
    }
    k.modifiers = heldModifiers();
    const std::uint32_t cp = xkb_state_key_get_utf32(state_, key);
    if (cp >= 0x10000) {
      const char16_t pair[2] = {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                                static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
      k.text.assign(pair, 2);
    } else if (cp != 0) {
      k.text.assign(1, static_cast<char16_t>(cp));
    }
    return k;
  }

  // Handlers run once every pending event is read: they may arm or disarm
  // the grab, which must not happen in the middle of reading.
  void drain(bool queuedOnly) {
    if (!c_ || xcb_connection_has_error(c_)) {
      if (notifier_) notifier_->setEnabled(false);
      return;
    }
    std::vector<std::function<void()>> deliver;
    bool layoutChanged = false, remap = false;
    for (;;) {
      xcb_generic_event_t* e = queuedOnly ? xcb_poll_for_queued_event(c_) : xcb_poll_for_event(c_);
      if (!e) break;
      const std::uint8_t type = e->response_type & 0x7f;
      if (type == XCB_GE_GENERIC) {
        auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(e);
        if (ge->extension == xiOpcode_ && ge->event_type == XCB_INPUT_RAW_KEY_PRESS) {
          auto* k = reinterpret_cast<xcb_input_raw_key_press_event_t*>(e);
          ObservedKey key = describe(k->detail);
          // While armed, a Tab alone or with Shift is the grab's: it comes
          // again as the grabbed press.
          const bool grabbed = armed_ && k->detail == tabKeycode_ && (key.modifiers & ~carbon::kShift) == 0;
          if (!grabbed && handlers_.onKeyDown)
            deliver.push_back([this, key] {
              if (running_ && handlers_.onKeyDown) handlers_.onKeyDown(key);
            });
        } else if (ge->extension == xiOpcode_ && ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
          auto* b = reinterpret_cast<xcb_input_raw_button_press_event_t*>(e);
          // Buttons 4 to 7 are the wheel: scrolling leaves the caret alone.
          if ((b->detail < 4 || b->detail > 7) && handlers_.onMouseDown)
            deliver.push_back([this] {
              if (running_ && handlers_.onMouseDown) handlers_.onMouseDown();
            });
        }
      } else if (type == XCB_KEY_PRESS) {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        if (k->detail == tabKeycode_) {
          // End the grab at once so that what follows (our own synthetic
          // keys, the Tab's release) goes to the focused window again.
          xcb_ungrab_keyboard(c_, k->time);
          xcb_flush(c_);
          ObservedKey key;
          key.keyCode = 48;
          key.modifiers = carbonModifiersForX11(k->state, mapping_.modifiers());
          key.text = u"\t";
          key.viaTabGrab = true;
          deliver.push_back([this, key] {
            if (running_ && handlers_.onKeyDown) handlers_.onKeyDown(key);
          });
        }
      } else if (type == XCB_PROPERTY_NOTIFY) {
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (p->window == root_ && p->atom == atomActiveWindow_ && handlers_.onActiveWindowChanged)
          deliver.push_back([this] {
            if (running_ && handlers_.onActiveWindowChanged) handlers_.onActiveWindowChanged();
          });
      } else if (type == XCB_MAPPING_NOTIFY) {
        remap = true;
      } else if (e->response_type == xkbEventBase_) {
        const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(e)[1];
        if (xkbType == XCB_XKB_STATE_NOTIFY) {
          auto* s = reinterpret_cast<xcb_xkb_state_notify_event_t*>(e);
          const xkb_layout_index_t before = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
          xkb_state_update_mask(state_, s->baseMods, s->latchedMods, s->lockedMods,
                                static_cast<xkb_layout_index_t>(s->baseGroup),
                                static_cast<xkb_layout_index_t>(s->latchedGroup), s->lockedGroup);
          if (xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE) != before) {
            layoutAscii_ = currentLayoutTypesLatin();
            layoutChanged = true;
          }
        } else if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) {
          remap = true;
        }
      }
      std::free(e);
    }
    if (remap) {
      loadKeymap();
      const bool wasArmed = armed_;
      disarmTabGrab();
      mapping_.read(c_);
      if (wasArmed) armTabGrab();
      layoutChanged = true;
    }
    if (layoutChanged && handlers_.onLayoutChanged)
      deliver.push_back([this] {
        if (running_ && handlers_.onLayoutChanged) handlers_.onLayoutChanged();
      });
    for (auto& fn : deliver) fn();
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  bool ok_ = false;
  bool running_ = false;
  bool armed_ = false;
  bool layoutAscii_ = true;
  std::uint8_t xiOpcode_ = 0;
  std::uint8_t xkbEventBase_ = 0;
  std::int32_t deviceId_ = -1;
  xcb_atom_t atomActiveWindow_ = XCB_ATOM_NONE;
  xcb_keycode_t tabKeycode_ = 0;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  x11::KeyboardMapping mapping_;
  KeyboardObserverHandlers handlers_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

class UnavailableKeyboardObserver final : public KeyboardObserver {
 public:
  bool isAvailable() const override { return false; }
  bool start(KeyboardObserverHandlers) override { return false; }
  void stop() override {}
  bool isRunning() const override { return false; }
  bool armTabGrab() override { return false; }
  void disarmTabGrab() override {}
  bool isTabGrabArmed() const override { return false; }
  bool keyboardHeldByAnotherClient() override { return false; }
  bool asciiInputActive() override { return true; }
};

}  // namespace

std::unique_ptr<KeyboardObserver> makeX11KeyboardObserver(const char* displayName) {
  return std::make_unique<X11KeyboardObserver>(displayName);
}

std::unique_ptr<KeyboardObserver> makeUnavailableKeyboardObserver() {
  return std::make_unique<UnavailableKeyboardObserver>();
}

}  // namespace tessarin::platform
