// Global hot keys as passive key grabs on the root window. The grabs live on
// a connection of their own so that Qt's event handling never sees them; a
// thread reads its events and hands them to the main thread.
//
// The grabs freeze the keyboard on the hot key's press: keys typed right
// after it wait in the server until we let them go, so that a window the
// hot key brings up gets them once it has the keyboard instead of the window
// that had it. A watchdog thread lets them go after a short bound whatever
// the main thread does.
#include <X11/keysym.h>
#include <xcb/xcb.h>
// The XKB header names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tessarin/platform/input.h"
#include "tessarin/platform/keys.h"
#include "x11_keyboard_mapping.h"

namespace tessarin::platform {
namespace {

constexpr int kBadAccess = 10;
// Longest the keyboard stays frozen after a hot key.
constexpr std::chrono::milliseconds kMaxHold{1000};

struct Binding {
  std::uint32_t keyCode = 0;  // stored form
  std::uint32_t carbonMods = 0;
  xcb_keycode_t xKeycode = 0;  // 0: no key on this keyboard
  std::uint16_t xMods = 0;
  std::function<void()> fn;
};

class X11GlobalHotkeys final : public GlobalHotkeys {
 public:
  explicit X11GlobalHotkeys(const char* displayName) {
    // A connection of its own: key grabs belong to the connection that made
    // them, and the grabbed keys' events must not wait behind requests.
    int screen = 0;
    c_ = xcb_connect(displayName, &screen);
    if (!c_ || xcb_connection_has_error(c_)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return;
    root_ = it.data->root;
    enableDetectableAutoRepeat();
    mapping_.read(c_);
    // Where the message that stops the reader goes.
    wakeWindow_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, wakeWindow_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(c_);
    receiver_ = std::make_unique<QObject>();
    ok_ = true;
    reader_ = std::thread([this] { readEvents(); });
    watchdog_ = std::thread([this] { watchFreezes(); });
  }

  ~X11GlobalHotkeys() override {
    if (c_ && ok_) {
      {
        std::lock_guard lock(m_);
        stopping_ = true;
      }
      cv_.notify_all();
      xcb_client_message_event_t ev{};
      ev.response_type = XCB_CLIENT_MESSAGE;
      ev.format = 32;
      ev.window = wakeWindow_;
      xcb_send_event(c_, 0, wakeWindow_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
      xcb_flush(c_);
      reader_.join();
      watchdog_.join();
      releaseKeys();
      for (auto& [id, b] : bindings_) ungrab(b);
      xcb_flush(c_);
    }
    for (auto& [e, freeze] : events_) std::free(e);
    receiver_.reset();
    if (c_) xcb_disconnect(c_);
  }

  bool isAvailable() const override { return ok_; }

  HotkeyRegistration registerId(std::uint32_t id, std::uint32_t keyCode, std::uint32_t mods,
                                std::function<void()> fn) override {
    if (!ok_) return {false, -1};
    unregisterId(id);
    Binding b{keyCode, mods, 0, 0, std::move(fn)};
    if (!resolve(b)) return {false, -2};
    // Two of our own slots on one combination would both be granted (grabs
    // are per client); the second is a conflict as for another program.
    for (const auto& [otherId, other] : bindings_)
      if (other.xKeycode == b.xKeycode && other.xMods == b.xMods) return {false, kBadAccess};
    const int rc = grab(b);
    if (rc != 0) return {false, rc};
    bindings_[id] = std::move(b);
    return {true, 0};
  }

  void unregisterId(std::uint32_t id) override {
    auto it = bindings_.find(id);
    if (it == bindings_.end()) return;
    ungrab(it->second);
    xcb_flush(c_);
    bindings_.erase(it);
  }

  void unregisterAll() override {
    for (auto& [id, b] : bindings_) ungrab(b);
    if (c_ && ok_) xcb_flush(c_);
    bindings_.clear();
  }

  std::uint32_t lastTriggerTime() const override { return lastTime_; }
  void deliverPending() override {
    if (ok_) drainEvents();
  }
  void holdKeys(std::uint32_t window) override {
    {
      std::lock_guard lock(m_);
      if (!frozen_ || !window) return;
      held_ = true;
      heldFor_ = window;
    }
    // Its focus changes reach the reader; it may have the keyboard already.
    const std::uint32_t events = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &events);
    auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    const bool focused = r && r->focus == window;
    std::free(r);
    if (focused) releaseKeys();
  }
  void releaseKeys() override {
    std::lock_guard lock(m_);
    thawLocked();
  }

 private:
  bool resolve(Binding& b) {
    auto sym = keysymForKeyCode(b.keyCode);
    if (!sym) return false;
    b.xKeycode = mapping_.keycodeFor(*sym);
    b.xMods = x11ModifiersForCarbon(b.carbonMods, mapping_.modifiers());
    return b.xKeycode != 0;
  }

  // 0, or the X error code of the first refused variant (the others undone).
  int grab(const Binding& b) {
    std::vector<xcb_void_cookie_t> cookies;
    // Keyboard mode sync: the press freezes the keyboard (see holdKeys).
    for (std::uint16_t v : mapping_.lockVariants())
      cookies.push_back(xcb_grab_key_checked(c_, 1, root_, static_cast<std::uint16_t>(b.xMods | v), b.xKeycode,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
    int rc = 0;
    for (auto& cookie : cookies) {
      if (xcb_generic_error_t* e = xcb_request_check(c_, cookie)) {
        if (rc == 0) rc = e->error_code;
        std::free(e);
      }
    }
    if (rc != 0) {
      // Undoing only our own variants: ungrabbing a combination we never got
      // leaves the other client's grab alone.
      ungrab(b);
      xcb_flush(c_);
    }
    return rc;
  }

  void ungrab(const Binding& b) {
    if (!c_ || !ok_ || b.xKeycode == 0) return;
    for (std::uint16_t v : mapping_.lockVariants())
      xcb_ungrab_key(c_, b.xKeycode, root_, static_cast<std::uint16_t>(b.xMods | v));
  }

  void enableDetectableAutoRepeat() {
    // With it a held key sends presses only, so a repeat is a press of a key
    // that is already down; without it repeats would toggle the panel.
    auto* ext = xcb_get_extension_data(c_, &xcb_xkb_id);
    if (!ext || !ext->present) return;
    free(xcb_xkb_use_extension_reply(c_, xcb_xkb_use_extension(c_, 1, 0), nullptr));
    const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    free(xcb_xkb_per_client_flags_reply(
        c_, xcb_xkb_per_client_flags(c_, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
  }

  void regrabAll() {
    for (auto& [id, b] : bindings_) ungrab(b);
    mapping_.read(c_);
    for (auto& [id, b] : bindings_) {
      if (!resolve(b) || grab(b) != 0) b.xKeycode = 0;  // lost; stays listed until unregistered
    }
    xcb_flush(c_);
  }

  // The reader thread: every event goes to the main thread; a press through
  // our grabs has frozen the keyboard.
  void readEvents() {
    while (xcb_generic_event_t* e = xcb_wait_for_event(c_)) {
      const std::uint8_t type = e->response_type & 0x7f;
      if (type == XCB_CLIENT_MESSAGE && reinterpret_cast<xcb_client_message_event_t*>(e)->window == wakeWindow_) {
        std::free(e);
        break;
      }
      if (type == XCB_FOCUS_IN) {
        // The window the keys are held for has the keyboard: they go to it.
        auto* f = reinterpret_cast<xcb_focus_in_event_t*>(e);
        std::lock_guard lock(m_);
        if (held_ && f->event == heldFor_ && f->detail != XCB_NOTIFY_DETAIL_POINTER &&
            (f->mode == XCB_NOTIFY_MODE_NORMAL || f->mode == XCB_NOTIFY_MODE_WHILE_GRABBED))
          thawLocked();
        std::free(e);
        continue;
      }
      if (type == XCB_FOCUS_OUT) {
        std::free(e);
        continue;
      }
      bool post = false;
      {
        std::lock_guard lock(m_);
        std::uint64_t freeze = 0;
        if (type == XCB_KEY_PRESS) {
          freeze = ++freezes_;
          frozen_ = true;
          held_ = false;
          frozenAt_ = std::chrono::steady_clock::now();
        }
        post = events_.empty();
        events_.emplace_back(e, freeze);
      }
      if (type == XCB_KEY_PRESS) cv_.notify_all();
      if (post) QMetaObject::invokeMethod(receiver_.get(), [this] { drainEvents(); }, Qt::QueuedConnection);
    }
  }

  // The watchdog: no freeze outlasts kMaxHold, even with the main thread stuck.
  void watchFreezes() {
    std::unique_lock lock(m_);
    while (!stopping_) {
      if (!frozen_) {
        cv_.wait(lock);
        continue;
      }
      const auto until = frozenAt_ + kMaxHold;
      if (std::chrono::steady_clock::now() >= until) thawLocked();
      else cv_.wait_until(lock, until);
    }
  }

  void thawLocked() {
    if (!frozen_) return;
    frozen_ = false;
    held_ = false;
    xcb_allow_events(c_, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
    xcb_flush(c_);
  }

  void drainEvents() {
    if (draining_) return;
    draining_ = true;
    drainOnce();
    draining_ = false;
  }

  void drainOnce() {
    std::deque<std::pair<xcb_generic_event_t*, std::uint64_t>> events;
    {
      std::lock_guard lock(m_);
      events.swap(events_);
    }
    bool mappingChanged = false;
    std::vector<std::function<void()>> fire;
    std::vector<std::uint32_t> times;
    std::uint64_t lastFreeze = 0;
    for (auto& [e, freeze] : events) {
      const std::uint8_t type = e->response_type & 0x7f;
      if (type == XCB_KEY_PRESS) {
        lastFreeze = freeze;
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        // A press of a key that is still down is an auto-repeat; the time
        // bound keeps a lost release from swallowing later presses.
        const bool repeat = downKeycode_ == k->detail && k->time - downTime_ < 1500;
        downKeycode_ = k->detail;
        downTime_ = k->time;
        if (!repeat) {
          const std::uint16_t mods =
              k->state & static_cast<std::uint16_t>(kX11Shift | kX11Control | mapping_.modifiers().alt | mapping_.modifiers().super);
          for (auto& [id, b] : bindings_) {
            if (b.xKeycode == k->detail && b.xMods == mods) {
              fire.push_back(b.fn);
              times.push_back(k->time);
              break;
            }
          }
        }
      } else if (type == XCB_KEY_RELEASE) {
        auto* k = reinterpret_cast<xcb_key_release_event_t*>(e);
        if (downKeycode_ == k->detail) downKeycode_ = 0;
      } else if (type == XCB_MAPPING_NOTIFY) {
        auto* m = reinterpret_cast<xcb_mapping_notify_event_t*>(e);
        if (m->request == XCB_MAPPING_KEYBOARD || m->request == XCB_MAPPING_MODIFIER) mappingChanged = true;
      }
      std::free(e);
    }
    if (mappingChanged) regrabAll();
    // Callbacks last: one of them may register or unregister keys.
    for (std::size_t i = 0; i < fire.size(); ++i) {
      lastTime_ = times[i];
      if (fire[i]) fire[i]();
    }
    // The keys typed since go on a turn later, after what the callbacks
    // posted, unless what the hot key brought up holds them for itself.
    if (lastFreeze)
      QMetaObject::invokeMethod(
          receiver_.get(),
          [this, lastFreeze] {
            std::lock_guard lock(m_);
            if (freezes_ == lastFreeze && !held_) thawLocked();
          },
          Qt::QueuedConnection);
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_window_t wakeWindow_ = 0;
  bool ok_ = false;
  std::unique_ptr<QObject> receiver_;  // main-thread deliveries
  std::map<std::uint32_t, Binding> bindings_;
  x11::KeyboardMapping mapping_;
  xcb_keycode_t downKeycode_ = 0;
  std::uint32_t downTime_ = 0;
  std::uint32_t lastTime_ = 0;
  bool draining_ = false;  // a callback may ask for pending presses again

  // Shared with the reader and the watchdog.
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::pair<xcb_generic_event_t*, std::uint64_t>> events_;  // with the freeze a press began
  std::uint64_t freezes_ = 0;
  bool frozen_ = false;
  bool held_ = false;
  std::uint32_t heldFor_ = 0;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point frozenAt_;
  std::thread reader_;
  std::thread watchdog_;
};

}  // namespace

std::unique_ptr<GlobalHotkeys> makeX11GlobalHotkeys(const char* displayName) {
  auto keys = std::make_unique<X11GlobalHotkeys>(displayName);
  if (!keys->isAvailable()) return makeUnavailableGlobalHotkeys();
  return keys;
}

}  // namespace tessarin::platform
