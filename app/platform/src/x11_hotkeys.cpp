// Global hot keys as passive key grabs on the root window. The grabs live on
// a connection of their own so that Qt's event handling never sees them; a
// thread reads its events and hands them to the main thread.
//
// The grabs never freeze the keyboard: a stopped or busy process of ours
// must not leave other programs without one. Keys typed right after a hot
// key that brings up a window are kept for it another way: the reader
// thread moves the keyboard focus, at the press, to a window of ours that
// is always mapped (the catcher), and sends it the keys pressed while the
// hot key is still down (the grab gives those to us), then the hot key's
// release: the keys typed after it reach the catcher from the server and
// may come first, and the release says the earlier ones have all come. A
// focus is no grab: the window manager and the user can move it elsewhere
// at any time.
//
// The grab of a hot key whose action shows no window of ours (a tiling
// key, the key that hides the panel) is let go at the press, so that the
// server itself gives the keys typed while it is down to the window that
// has the keyboard, in order; the hot key's release then goes there too
// and is seen only as an XInput raw event. So do the releases of the other
// hot keys still down: a launcher key's end then goes to the catcher once
// every key its grab gave us has gone on (a message to ourselves, sent
// after the let-go, says when), so nothing waits for a release that
// cannot come.
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
// The XKB header names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <QObject>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tessarin/platform/input.h"
#include "tessarin/platform/keys.h"
#include "x11_connection.h"
#include "x11_keyboard_mapping.h"
#include "x11_xinput.h"

namespace tessarin::platform {
namespace {

constexpr int kBadAccess = 10;
// The messages the reader sends itself: stop, and the fence that comes back
// once every event the server sent us before it has been read.
constexpr std::uint32_t kStop = 0, kFence = 1;
// Keys sent to the catcher and not yet seen there, at most (a window that
// never reports them must not make the list grow).
constexpr std::size_t kMaxOnTheirWay = 64;

// What the reader thread knows of a grabbed combination.
struct Combo {
  std::uint32_t id = 0;
  xcb_keycode_t keycode = 0;
  std::uint16_t mods = 0;
  bool bringsUpAWindow = false;  // the launcher's: typing follows
};

// A hot key held down, as the reader saw its first press.
struct Held {
  std::uint32_t id = 0;
  bool letGo = false;  // no grab of ours takes its release: it comes as a raw event
  // The keys typed while it is down go to the catcher, and its release
  // after them as their end (its mark, not yet sent).
  bool marked = false;
  xcb_timestamp_t since = 0;  // its press
  // Released, a raw event said, while a grab of ours might still give us
  // the release: unless it has by the fence, it went elsewhere.
  std::uint32_t releasedBefore = 0;  // that fence; 0: not released
  xcb_timestamp_t releasedAt = 0;
};

// The mark of a hot key whose grab was let go, sent once the fence after
// the let-go has come.
struct OwedMark {
  xcb_keycode_t keycode = 0;
  xcb_timestamp_t since = 0;
  std::uint32_t fence = 0;
};

// A key sent to the catcher that the main thread has not yet seen arrive.
struct OnItsWay {
  bool press = false;
  xcb_keycode_t keycode = 0;
  xcb_timestamp_t time = 0;
  xcb_timestamp_t since = 0;  // the press of the hot key it was typed under
  bool mark = false;          // that hot key's release
};

// Server times wrap around.
bool notAfter(xcb_timestamp_t a, xcb_timestamp_t b) { return static_cast<std::int32_t>(a - b) <= 0; }

struct Binding {
  std::uint32_t keyCode = 0;  // stored form
  std::uint32_t carbonMods = 0;
  xcb_keycode_t xKeycode = 0;  // 0: no key on this keyboard
  std::uint16_t xMods = 0;
  std::function<void()> fn;
};

class X11GlobalHotkeys final : public GlobalHotkeys {
 public:
  X11GlobalHotkeys(const char* displayName, X11HotkeysOptions options) : options_(std::move(options)) {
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
    selectRawReleases();
    mapping_.read(c_);
    activeWindowAtom_ = x11::internAtom(c_, "_NET_ACTIVE_WINDOW");
    // Where the message that stops the reader goes.
    wakeWindow_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, wakeWindow_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(c_);
    receiver_ = std::make_unique<QObject>();
    ok_ = true;
    reader_ = std::thread([this] { readEvents(); });
  }

  ~X11GlobalHotkeys() override {
    if (c_ && ok_) {
      xcb_client_message_event_t ev{};
      ev.response_type = XCB_CLIENT_MESSAGE;
      ev.format = 32;
      ev.window = wakeWindow_;
      ev.data.data32[0] = kStop;
      xcb_send_event(c_, 0, wakeWindow_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
      xcb_flush(c_);
      reader_.join();
      for (auto& [id, b] : bindings_) ungrab(b);
      xcb_flush(c_);
    }
    for (xcb_generic_event_t* e : events_) std::free(e);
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
    shareCombos();
    return {true, 0};
  }

  void unregisterId(std::uint32_t id) override {
    auto it = bindings_.find(id);
    if (it == bindings_.end()) return;
    ungrab(it->second);
    xcb_flush(c_);
    bindings_.erase(it);
    shareCombos();
  }

  void unregisterAll() override {
    for (auto& [id, b] : bindings_) ungrab(b);
    if (c_ && ok_) xcb_flush(c_);
    bindings_.clear();
    shareCombos();
  }

  std::uint32_t lastTriggerTime() const override { return lastTime_; }
  void deliverPending() override {
    if (ok_) drainEvents();
  }

  void setKeyCatcher(std::uint32_t window) override {
    std::lock_guard lock(m_);
    catcher_ = window;
  }
  void setCatchFocus(bool on) override {
    std::lock_guard lock(m_);
    catchFocus_ = on;
  }
  void releaseKeys() override {
    xcb_window_t from = 0, catcher = 0;
    {
      std::lock_guard lock(m_);
      if (!caught_) return;
      caught_ = false;
      from = focusBeforeCatch_;
      catcher = catcher_;
    }
    if (!ok_ || !catcher || from == XCB_NONE) return;
    // Only while the catcher still has it: elsewhere, someone has chosen.
    auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    const bool stillCaught = r && r->focus == catcher;
    std::free(r);
    if (!stillCaught) return;
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, from, XCB_CURRENT_TIME);
    xcb_flush(c_);
  }
  std::uint32_t activeWindowBeforeCatch() const override {
    std::lock_guard lock(m_);
    return caught_ ? activeBeforeCatch_ : 0;
  }
  CaughtKey claimCaughtKey(bool press, std::uint32_t keyCode, std::uint32_t time) override {
    std::lock_guard lock(m_);
    const auto it = std::find_if(onTheirWay_.begin(), onTheirWay_.end(), [&](const OnItsWay& k) {
      return k.press == press && k.keycode == keyCode && k.time == time;
    });
    if (it == onTheirWay_.end()) return CaughtKey::none;
    if (!it->mark) {
      onTheirWay_.erase(it);
      return CaughtKey::caught;
    }
    // The keys sent before it that never came (a window that refused one)
    // are not waited for.
    onTheirWay_.erase(onTheirWay_.begin(), it + 1);
    return CaughtKey::mark;
  }
  bool keysOnTheirWay(std::uint32_t time) const override {
    std::lock_guard lock(m_);
    return std::any_of(held_.begin(), held_.end(),
                       [&](const auto& h) { return h.second.marked && notAfter(h.second.since, time); }) ||
           std::any_of(owed_.begin(), owed_.end(), [&](const OwedMark& m) { return notAfter(m.since, time); }) ||
           std::any_of(onTheirWay_.begin(), onTheirWay_.end(),
                       [&](const OnItsWay& k) { return notAfter(k.since, time); });
  }
  void forgetKeysOnTheirWay(std::uint32_t upTo) override {
    std::lock_guard lock(m_);
    std::erase_if(onTheirWay_, [&](const OnItsWay& k) { return notAfter(k.since, upTo); });
    std::erase_if(owed_, [&](const OwedMark& m) { return notAfter(m.since, upTo); });
    for (auto& [code, h] : held_)
      if (notAfter(h.since, upTo)) h.marked = false;
  }
  void setHidingKeys(std::vector<std::uint32_t> ids, std::uint32_t panel, std::uint32_t handBackTo) override {
    std::lock_guard lock(m_);
    hidingIds_ = std::move(ids);
    panel_ = panel;
    handBackTo_ = handBackTo;
  }

 private:
  bool resolve(Binding& b) {
    auto sym = keysymForKeyCode(b.keyCode);
    if (!sym) return false;
    b.xKeycode = mapping_.keycodeFor(*sym);
    b.xMods = x11ModifiersForCarbon(b.carbonMods, mapping_.modifiers());
    return b.xKeycode != 0;
  }

  std::uint16_t significantMods() const {
    return static_cast<std::uint16_t>(kX11Shift | kX11Control | mapping_.modifiers().alt | mapping_.modifiers().super);
  }

  // The reader thread's copy of what is grabbed.
  void shareCombos() {
    std::vector<Combo> combos;
    for (const auto& [id, b] : bindings_)
      if (b.xKeycode)
        combos.push_back({id, b.xKeycode, b.xMods, hotkeyIdRange(HotkeyOwner::launcher).contains(id)});
    std::lock_guard lock(m_);
    combos_ = std::move(combos);
    significantMods_ = significantMods();
  }

  // 0, or the X error code of the first refused variant (the others undone).
  int grab(const Binding& b) {
    std::vector<xcb_void_cookie_t> cookies;
    // Both modes asynchronous: nothing waits on us, whatever state we are in.
    for (std::uint16_t v : mapping_.lockVariants())
      cookies.push_back(xcb_grab_key_checked(c_, 1, root_, static_cast<std::uint16_t>(b.xMods | v), b.xKeycode,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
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

  // A hot key whose grab was let go at its press is released elsewhere;
  // raw events tell us, whoever has the keyboard.
  void selectRawReleases() {
    const auto xi = x11::xinput2Opcode(c_, 1);
    if (!xi) return;
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t mask;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_input_xi_select_events(c_, root_, 1, &mask.head);
    xiOpcode_ = *xi;
    rawReleases_ = true;
  }

  void regrabAll() {
    for (auto& [id, b] : bindings_) ungrab(b);
    mapping_.read(c_);
    for (auto& [id, b] : bindings_) {
      if (!resolve(b) || grab(b) != 0) b.xKeycode = 0;  // lost; stays listed until unregistered
    }
    xcb_flush(c_);
    shareCombos();
  }

  // The reader thread: the events go to the main thread. A launcher hot
  // key's press moves the keyboard to the catcher at once, and the keys
  // pressed while it is down (ours through the grab) go on to it; the grab
  // of a hot key that shows no window is let go at its press.
  void readEvents() {
    while (xcb_generic_event_t* e = xcb_wait_for_event(c_)) {
      const std::uint8_t type = e->response_type & 0x7f;
      if (type == XCB_CLIENT_MESSAGE && reinterpret_cast<xcb_client_message_event_t*>(e)->window == wakeWindow_) {
        const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        const bool fence = m->data.data32[0] == kFence;
        if (fence) fenceCame(m->data.data32[1]);
        std::free(e);
        if (!fence) break;
        continue;
      }
      if (type == XCB_GE_GENERIC) {
        rawRelease(e);
        std::free(e);
        continue;
      }
      if ((type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) &&
          passOn(reinterpret_cast<xcb_key_press_event_t*>(e), type, e))
        continue;
      toMainThread(e);
    }
  }

  void toMainThread(xcb_generic_event_t* e) {
    bool post = false;
    {
      std::lock_guard lock(m_);
      post = events_.empty();
      events_.push_back(e);
    }
    if (post) QMetaObject::invokeMethod(receiver_.get(), [this] { drainEvents(); }, Qt::QueuedConnection);
  }

  // A hot key's release, as the main thread reads releases.
  void releaseToMainThread(xcb_keycode_t keycode, xcb_timestamp_t time) {
    auto* k = static_cast<xcb_key_release_event_t*>(std::calloc(1, sizeof(xcb_key_release_event_t)));
    if (!k) return;
    k->response_type = XCB_KEY_RELEASE;
    k->detail = keycode;
    k->time = time;
    toMainThread(reinterpret_cast<xcb_generic_event_t*>(k));
  }

  // A key's release seen as a raw event: that of a held hot key whose grab
  // was let go is its release. Another held hot key's release may yet come
  // through our grab; the fence says whether it did.
  void rawRelease(const xcb_generic_event_t* e) {
    const auto* g = reinterpret_cast<const xcb_ge_generic_event_t*>(e);
    if (!rawReleases_ || g->extension != xiOpcode_) return;
    if (g->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
      const auto* b = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(e);
      clicked(b->detail, b->time);
      return;
    }
    if (g->event_type != XCB_INPUT_RAW_KEY_RELEASE) return;
    const auto* raw = reinterpret_cast<const xcb_input_raw_key_release_event_t*>(e);
    const auto keycode = static_cast<xcb_keycode_t>(raw->detail);
    std::unique_lock lock(m_);
    const auto it = held_.find(keycode);
    if (it == held_.end()) return;
    if (it->second.letGo) {
      held_.erase(it);
      lock.unlock();
      releaseToMainThread(keycode, raw->time);
      return;
    }
    if (it->second.releasedBefore) return;
    it->second.releasedBefore = ++fences_;
    it->second.releasedAt = raw->time;
    sendFence(it->second.releasedBefore);
  }

  // A click elsewhere while the catcher, or the panel that took the
  // keyboard from it, still holds the keyboard is the user's choice of
  // where to type; but the window manager may act on it only much later
  // (the click waits in its grab), and until then the keys typed after the
  // click would reach the panel. The keyboard follows the pointer from the
  // click's time on, so they reach the window clicked; the window manager's
  // own focus change, with the click's time, still wins. The wheel's
  // buttons are no choice.
  void clicked(std::uint32_t button, xcb_timestamp_t time) {
    if (button < 1 || button > 3) return;
    xcb_window_t catcher = 0, panel = 0;
    xcb_timestamp_t caughtAt = 0;
    {
      std::lock_guard lock(m_);
      if (!caught_ || !catcher_) return;
      catcher = catcher_;
      panel = panel_;
      caughtAt = caughtAt_;
    }
    // A moment before the click: a focus change the window manager has
    // already made for it, at its time, stays.
    const xcb_timestamp_t at = time - 1;
    if (!notAfter(caughtAt, at)) return;
    const auto focusCookie = xcb_get_input_focus(c_);
    const auto pointerCookie = xcb_query_pointer(c_, root_);
    const auto onPanelCookie = xcb_query_pointer(c_, panel ? panel : root_);
    const auto panelGeometryCookie = xcb_get_geometry(c_, panel ? panel : root_);
    auto* r = xcb_get_input_focus_reply(c_, focusCookie, nullptr);
    const bool ours = r && r->focus != XCB_NONE && (r->focus == catcher || r->focus == panel);
    std::free(r);
    auto* p = xcb_query_pointer_reply(c_, pointerCookie, nullptr);
    const bool onAWindow = p && p->child != XCB_NONE;
    std::free(p);
    bool onThePanel = false;
    auto* q = xcb_query_pointer_reply(c_, onPanelCookie, nullptr);
    auto* g = xcb_get_geometry_reply(c_, panelGeometryCookie, nullptr);
    if (panel && q && g && q->same_screen)
      onThePanel = q->win_x >= 0 && q->win_y >= 0 && q->win_x < g->width && q->win_y < g->height;
    std::free(q);
    std::free(g);
    // Over the bare desktop the keys would go nowhere: the panel keeps them.
    if (!ours || !onAWindow || onThePanel) return;
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, at);
    xcb_flush(c_);
  }

  // Comes back after every event the server sent us before it.
  void sendFence(std::uint32_t fence) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = wakeWindow_;
    ev.data.data32[0] = kFence;
    ev.data.data32[1] = fence;
    xcb_send_event(c_, 0, wakeWindow_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(c_);
  }

  // Every key our grabs gave us before `fence` has gone on: the marks owed
  // since a let-go follow them, and a hot key released meanwhile without
  // its release coming through our grab was released elsewhere.
  void fenceCame(std::uint32_t fence) {
    std::vector<std::pair<xcb_keycode_t, xcb_timestamp_t>> released;
    {
      std::lock_guard lock(m_);
      const auto reached = [&](std::uint32_t f) { return static_cast<std::int32_t>(f - fence) <= 0; };
      for (const OwedMark& m : owed_)
        if (reached(m.fence)) sendMark(m.keycode, m.since);
      std::erase_if(owed_, [&](const OwedMark& m) { return reached(m.fence); });
      for (auto it = held_.begin(); it != held_.end();) {
        if (!it->second.releasedBefore || !reached(it->second.releasedBefore)) {
          ++it;
          continue;
        }
        const xcb_keycode_t code = it->first;
        const Held h = it->second;
        it = held_.erase(it);
        if (h.marked) sendMark(code, h.since);
        released.emplace_back(code, h.releasedAt);
        if (code == grabKey_) grabEnded();
      }
    }
    for (const auto& [code, time] : released) releaseToMainThread(code, time);
  }

  // The grab ended with its key's release: the hot keys still down are
  // released elsewhere, and the keys typed under them from now on reach
  // the window with the keyboard in order; their marks go now.
  void grabEnded() {
    grabKey_ = 0;
    for (auto& [code, h] : held_) {
      h.letGo = true;
      if (h.marked) sendMark(code, h.since);
      h.marked = false;
    }
  }

  // A hot key's end, sent to the catcher after the keys typed under it as
  // a release of that key. Its real release may reach the catcher too, at
  // the same time as another's: this one carries the time of its press,
  // which no release of its own shares.
  void sendMark(xcb_keycode_t keycode, xcb_timestamp_t since) {
    if (!catcher_) return;
    xcb_key_release_event_t k{};
    k.response_type = XCB_KEY_RELEASE;
    k.detail = keycode;
    k.time = since;
    k.root = root_;
    sendToCatcher(k, since, true);
  }

  bool hidesThePanel(const Combo& hot) const { return !catchFocus_ && panel_ && isHiding(hot.id); }
  bool isHiding(std::uint32_t id) const {
    return std::find(hidingIds_.begin(), hidingIds_.end(), id) != hidingIds_.end();
  }
  // Pressed while another hot key that brings the panel up is down, and
  // hides the panel that key brings up (one a moment later, or one on its
  // way up: the list of a panel that is up has not come yet).
  bool hidesThePanelInTheHold(const Combo& hot) const {
    return !panel_ && isHiding(hot.id) && std::any_of(held_.begin(), held_.end(), [&](const auto& h) {
             return h.first != hot.keycode && !h.second.letGo && h.second.marked && isHiding(h.second.id);
           });
  }
  // Whether the keys typed while `hot` is down are for a window of ours:
  // the panel it brings up, or the panel it leaves up.
  bool keysAreOurs(const Combo& hot) const { return hot.bringsUpAWindow && catcher_ && !hidesThePanel(hot); }

  // True when it gave `e` to the main thread itself.
  bool passOn(const xcb_key_press_event_t* k, std::uint8_t type, xcb_generic_event_t* e) {
    std::unique_lock lock(m_);
    const std::uint16_t mods = k->state & significantMods_;
    const Combo* hot = nullptr;
    for (const Combo& combo : combos_)
      if (combo.keycode == k->detail && combo.mods == mods) hot = &combo;
    if (type == XCB_KEY_PRESS && hot) {
      // Seen while no grab of ours is on, its press took one.
      if (!grabKey_) grabKey_ = k->detail;
      // With detectable auto-repeat a held key sends presses only; each
      // takes the grab again.
      const bool hidesInTheHold = hidesThePanelInTheHold(*hot);
      const auto [it, first] = held_.try_emplace(k->detail);
      if (first) {
        it->second.id = hot->id;
        it->second.letGo = rawReleases_ && (!keysAreOurs(*hot) || hidesInTheHold);
        it->second.marked = !it->second.letGo && catcher_;
        it->second.since = k->time;
      }
      // The keyboard goes back to where the press found it: the panel's
      // window, or the one the catch took it from.
      xcb_window_t handBackTo = XCB_NONE;
      if (first && hidesThePanel(*hot)) handBackTo = handBackTo_;
      else if (first && hidesInTheHold && caught_) handBackTo = focusBeforeCatch_;
      // A press that hands the keyboard back is the main thread's before the
      // keyboard goes: the panel losing it is this hot key's doing there,
      // not the user's choice of another window. (`k` is then the main
      // thread's.)
      const xcb_timestamp_t time = k->time;
      const bool letGoNow = it->second.letGo;
      const bool bringsUp = hot->bringsUpAWindow;
      const bool pushed = letGoNow && handBackTo != XCB_NONE;
      if (pushed) {
        lock.unlock();
        toMainThread(e);
        lock.lock();
      }
      if (letGoNow) letGo(time, handBackTo, lock);
      else if (bringsUp && first && catchFocus_ && catcher_) catchFocus(time, lock);
      return pushed;
    }
    forward(k, type, lock);
    if (type == XCB_KEY_RELEASE && k->detail == grabKey_) grabEnded();
    return false;
  }

  // A key our grab gave us that is not a hot key's press.
  void forward(const xcb_key_press_event_t* k, std::uint8_t type, std::unique_lock<std::mutex>& lock) {
    xcb_window_t to = 0;
    bool mark = false;
    xcb_timestamp_t since = k->time;
    for (const auto& [code, h] : held_)
      if (h.marked && notAfter(h.since, since)) since = h.since;
    if (type == XCB_KEY_PRESS) {
      // The catcher's while a hot key whose keys are ours is down. Else the
      // key came before the let-go reached the server: it goes on to the
      // window that has the keyboard (most programs take a sent key; some,
      // xterm among them, refuse it).
      const bool ours = std::any_of(held_.begin(), held_.end(), [](const auto& h) { return !h.second.letGo; });
      to = ours ? catcher_ : focusWindow(lock);
      if (!to) return;
      forwarded_[k->detail] = to;
    } else {
      if (const auto it = held_.find(k->detail); it != held_.end() && !it->second.letGo) {
        mark = it->second.marked && catcher_;
        held_.erase(it);
      }
      if (mark) {
        to = catcher_;
      } else {
        // Only the releases of keys whose press went on.
        const auto it = forwarded_.find(k->detail);
        if (it == forwarded_.end()) return;
        to = it->second;
        forwarded_.erase(it);
      }
    }
    xcb_key_press_event_t copy = *k;
    copy.response_type = type;
    if (to == catcher_) {
      sendToCatcher(copy, since, mark);
      return;
    }
    copy.event = to;
    copy.child = XCB_NONE;
    copy.same_screen = 1;
    const std::uint32_t mask = type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
    xcb_send_event(c_, 1, to, mask, reinterpret_cast<const char*>(&copy));
    xcb_flush(c_);
  }

  // Counted on its way until the main thread sees it come.
  void sendToCatcher(xcb_key_press_event_t k, xcb_timestamp_t since, bool mark) {
    onTheirWay_.push_back({(k.response_type & 0x7f) == XCB_KEY_PRESS, k.detail, k.time, since, mark});
    if (onTheirWay_.size() > kMaxOnTheirWay) onTheirWay_.pop_front();
    k.event = catcher_;
    k.child = XCB_NONE;
    k.same_screen = 1;
    // No mask: it goes to the client that made the catcher.
    xcb_send_event(c_, 0, catcher_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&k));
    xcb_flush(c_);
  }

  // The server gives the keys that follow to the window that has the
  // keyboard. A press that hides the panel first gives the keyboard back
  // to `to`, the window the panel or the catch took it from, when the
  // panel (or the catcher) has it: elsewhere the user has chosen.
  void letGo(xcb_timestamp_t time, xcb_window_t to, std::unique_lock<std::mutex>& lock) {
    const xcb_window_t panel = panel_, catcher = catcher_;
    // Every hot key still down loses its grab with this one: their
    // releases come as raw events, and the marks of those whose keys went
    // to the catcher follow the keys the grab still gives us.
    grabKey_ = 0;
    const std::uint32_t fence = ++fences_;
    for (auto& [code, h] : held_) {
      h.letGo = true;
      if (h.marked) owed_.push_back({code, h.since, fence});
      h.marked = false;
    }
    lock.unlock();
    if (to != XCB_NONE) {
      auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
      const bool ours = r && r->focus != XCB_NONE && (r->focus == panel || r->focus == catcher);
      std::free(r);
      // At the press's own time, so that a later choice of the user's wins.
      if (ours) xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, to, time);
    }
    // At the press's time: a later grab (the next hot key's) stays.
    xcb_ungrab_keyboard(c_, time);
    sendFence(fence);
    if (to != XCB_NONE && options_.afterHandBack) options_.afterHandBack();
    lock.lock();
  }

  // The window that has the keyboard; 0 when none does.
  xcb_window_t focusWindow(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    xcb_window_t w = r ? r->focus : XCB_NONE;
    std::free(r);
    lock.lock();
    if (w == XCB_INPUT_FOCUS_POINTER_ROOT) w = XCB_NONE;
    return w;
  }

  // At the press's own time, so that a later choice of the user's wins.
  void catchFocus(xcb_timestamp_t time, std::unique_lock<std::mutex>& lock) {
    const xcb_window_t catcher = catcher_;
    lock.unlock();
    // One write: the focus reads are the ones just before and after ours.
    const auto focusCookie = xcb_get_input_focus(c_);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, catcher, time);
    const auto afterCookie = xcb_get_input_focus(c_);
    const auto activeCookie = xcb_get_property(c_, 0, root_, activeWindowAtom_, XCB_ATOM_WINDOW, 0, 1);
    xcb_flush(c_);
    xcb_window_t before = XCB_NONE, after = XCB_NONE, active = 0;
    if (auto* r = xcb_get_input_focus_reply(c_, focusCookie, nullptr)) {
      before = r->focus;
      std::free(r);
    }
    if (auto* r = xcb_get_input_focus_reply(c_, afterCookie, nullptr)) {
      after = r->focus;
      std::free(r);
    }
    if (auto* r = xcb_get_property_reply(c_, activeCookie, nullptr)) {
      if (r->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(r) >= 4)
        std::memcpy(&active, xcb_get_property_value(r), 4);
      std::free(r);
    }
    lock.lock();
    if (before == catcher) return;  // caught already: the first owner stays
    // The focus changed after the press (the user chose, or the window
    // manager moved it): the server ignored ours, and nothing was caught.
    if (after != catcher) {
      caught_ = false;
      return;
    }
    caught_ = true;
    caughtAt_ = time;
    focusBeforeCatch_ = before;
    activeBeforeCatch_ = active;
  }

  void drainEvents() {
    if (draining_) return;
    draining_ = true;
    drainOnce();
    draining_ = false;
  }

  void drainOnce() {
    std::deque<xcb_generic_event_t*> events;
    {
      std::lock_guard lock(m_);
      events.swap(events_);
    }
    bool mappingChanged = false;
    std::vector<std::function<void()>> fire;
    std::vector<std::uint32_t> times;
    for (xcb_generic_event_t* e : events) {
      const std::uint8_t type = e->response_type & 0x7f;
      if (type == XCB_KEY_PRESS) {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        // A press of a key that is still down is an auto-repeat; the time
        // bound keeps a lost release from swallowing later presses.
        const bool repeat = downKeycode_ == k->detail && k->time - downTime_ < 1500;
        const std::uint16_t mods = k->state & significantMods();
        const Binding* hot = nullptr;
        for (auto& [id, b] : bindings_)
          if (b.xKeycode == k->detail && b.xMods == mods) hot = &b;
        // Other keys come here only while a hot key is down; the reader
        // passed them on.
        if (hot) {
          downKeycode_ = k->detail;
          downTime_ = k->time;
          if (!repeat) {
            fire.push_back(hot->fn);
            times.push_back(k->time);
          }
        }
      } else if (type == XCB_KEY_RELEASE) {
        // (That of a hot key let go at its press the reader made of a raw one.)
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
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_window_t wakeWindow_ = 0;
  xcb_atom_t activeWindowAtom_ = XCB_ATOM_NONE;
  bool ok_ = false;
  std::unique_ptr<QObject> receiver_;  // main-thread deliveries
  std::map<std::uint32_t, Binding> bindings_;
  x11::KeyboardMapping mapping_;
  xcb_keycode_t downKeycode_ = 0;
  std::uint32_t downTime_ = 0;
  std::uint32_t lastTime_ = 0;
  bool draining_ = false;  // a callback may ask for pending presses again
  X11HotkeysOptions options_;

  // Shared with the reader.
  mutable std::mutex m_;
  std::deque<xcb_generic_event_t*> events_;
  std::vector<Combo> combos_;
  std::uint16_t significantMods_ = 0;
  xcb_window_t catcher_ = 0;
  bool catchFocus_ = false;
  bool caught_ = false;  // the focus went to the catcher and was not given back
  xcb_timestamp_t caughtAt_ = 0;
  xcb_window_t focusBeforeCatch_ = 0;
  xcb_window_t activeBeforeCatch_ = 0;
  std::vector<std::uint32_t> hidingIds_;  // while the panel is up
  xcb_window_t panel_ = 0;
  xcb_window_t handBackTo_ = 0;
  std::map<xcb_keycode_t, Held> held_;                // hot keys held down
  xcb_keycode_t grabKey_ = 0;                         // the key whose press took our grab; 0: none
  std::uint32_t fences_ = 0;                          // fences sent
  std::vector<OwedMark> owed_;
  std::map<xcb_keycode_t, xcb_window_t> forwarded_;  // presses passed on, until released
  std::deque<OnItsWay> onTheirWay_;
  // Written before the reader starts.
  bool rawReleases_ = false;
  std::uint8_t xiOpcode_ = 0;
  std::thread reader_;
};

}  // namespace

std::unique_ptr<GlobalHotkeys> makeX11GlobalHotkeys(const char* displayName, X11HotkeysOptions options) {
  auto keys = std::make_unique<X11GlobalHotkeys>(displayName, std::move(options));
  if (!keys->isAvailable()) return makeUnavailableGlobalHotkeys();
  return keys;
}

}  // namespace tessarin::platform
