// Under an X server: key grabs on the root window fire on the key press with
// and without NumLock, and a combination another client holds is refused.
// Keys typed right after a launcher hot key, even while it is still down, go
// in order to the catcher window while catching is on, also with our main
// thread stuck, and are counted on their way until the hot key's release
// follows them there; keys typed while a hot key that shows no window is down go
// to the window that has the keyboard, after the hot key's hand-back when it
// hides the panel; and a stopped process of ours never keeps other programs
// from their keys.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tessarin/platform/input.h"
#include "tessarin/platform/keys.h"
#include "tessarin/platform/testing/event_loop.h"
#include "tessarin/platform/testing/x11_client.h"

using namespace tessarin::platform;

namespace {

bool xdotoolOk(const QStringList& args) {
  bool ok = false;
  tessarin::platform::xdotool(args, &ok);
  return ok;
}

// Another program holding a combination on the root window.
class OtherClient {
 public:
  OtherClient() {
    c_ = xcb_connect(nullptr, nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~OtherClient() { xcb_disconnect(c_); }
  bool grab(xcb_keysym_t sym, std::uint16_t mods) {
    code_ = keycode(sym);
    auto* e = xcb_request_check(c_, xcb_grab_key_checked(c_, 1, root_, mods, code_, XCB_GRAB_MODE_ASYNC,
                                                           XCB_GRAB_MODE_ASYNC));
    std::free(e);
    return !e;
  }
  void ungrabAll() {
    xcb_ungrab_key(c_, XCB_GRAB_ANY, root_, XCB_MOD_MASK_ANY);
    xcb_aux_sync();
  }

 private:
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_keycode_t keycode(xcb_keysym_t sym) { return keycodeOf(c_, sym); }
  xcb_connection_t* c_;
  xcb_window_t root_;
  xcb_keycode_t code_ = 0;
};

// Windows of another program, out of the window manager's hands, that write
// down the letters they are given.
class TypingWindows {
 public:
  static constexpr int kCount = 4;
  TypingWindows() {
    c_ = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    for (xcb_window_t& w : windows_) {
      w = xcb_generate_id(c_);
      const std::uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS};
      xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        screen->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
      xcb_map_window(c_, w);
    }
    sync();
  }
  ~TypingWindows() { xcb_disconnect(c_); }
  xcb_window_t window(int i) const { return windows_[i]; }
  xcb_window_t inputFocus() {
    auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    const xcb_window_t w = r ? r->focus : 0;
    std::free(r);
    return w;
  }
  void focus(int i) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, windows_[i], XCB_CURRENT_TIME);
    sync();
  }
  bool keyboardGrabbed() { return tessarin::platform::keyboardGrabbed(c_); }
  // The letters each window was given so far.
  const std::string& typed(int i) {
    sync();
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      if ((e->response_type & 0x7f) == XCB_KEY_PRESS) {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        for (char ch = 'a'; ch <= 'z'; ++ch)
          if (k->detail == keycodeOf(c_, static_cast<xcb_keysym_t>(ch)))
            for (int w = 0; w < kCount; ++w)
              if (k->event == windows_[w]) typed_[w] += ch;
      }
      std::free(e);
    }
    return typed_[i];
  }
  std::string all() {
    std::string s;
    for (int i = 0; i < kCount; ++i) s += (i ? " / " : "") + typed(i);
    return s;
  }
  void forget() {
    typed(0);
    for (std::string& t : typed_) t.clear();
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_connection_t* c_;
  xcb_window_t windows_[kCount] = {};
  std::string typed_[kCount];
};

// One set for every test: a focused window that goes makes the window
// manager move the keyboard on its own, a moment later.
TypingWindows& typingWindows() {
  static auto* windows = new TypingWindows;
  return *windows;
}

}  // namespace

// Ctrl+Alt+K, or Ctrl+Alt+K with an "o" pressed before the K is released,
// as fast typists do (once `pressed` says the press has been dealt with);
// then, once `waitForPress` says the hot key has reached us, the rest of
// "okapi" at once. (What comes in the instant before the press takes the
// keyboard goes to the window that had it.)
bool hotKeyThenOkapi(bool overlapping, const std::function<bool()>& waitForPress,
                     const std::function<bool()>& pressed = [] { return true; }) {
  if (!overlapping)
    return xdotoolOk({"key", "ctrl+alt+k"}) && waitForPress() &&
           xdotoolOk({"key", "--delay", "0", "o", "k", "a", "p", "i"});
  return xdotoolOk({"keydown", "--delay", "0", "ctrl+alt+k"}) && pressed() &&
         xdotoolOk({"keyup", "--delay", "0", "ctrl+alt"}) && xdotoolOk({"keydown", "--delay", "0", "o"}) &&
         xdotoolOk({"keyup", "--delay", "0", "k", "o"}) && waitForPress() &&
         xdotoolOk({"key", "--delay", "0", "k", "a", "p", "i"});
}

// Polls without running the event loop.
template <class Pred>
bool pollUntil(Pred pred) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(X11Hotkeys, KeysTypedAfterAHotKeyReachTheWindowItLeavesTheKeyboardToInOrder) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  coreApplication();
  // Window 0 is the user's, 1 stands in for our catcher, 2 for the panel
  // and 3 for the window the panel came from.
  enum Panel { hidden, upHiddenByTheKey, upKeptByTheKey };
  const struct {
    const char* name;
    HotkeyOwner owner;
    bool catcher;
    Panel panel;
    int focused;  // the window with the keyboard at the press
    bool overlapping;
    const char* typed[TypingWindows::kCount];
    int keyboardAfter;  // where a later key goes, the keyboard given back
  } cases[] = {
      {"no catcher", HotkeyOwner::launcher, false, hidden, 0, false, {"okapi", "", "", ""}, 0},
      {"no catcher, a letter pressed before the hot key is released", HotkeyOwner::launcher, false, hidden, 0, true,
       {"okapi", "", "", ""}, 0},
      {"caught", HotkeyOwner::launcher, true, hidden, 0, false, {"", "okapi", "", ""}, 0},
      {"caught, a letter pressed before the hot key is released", HotkeyOwner::launcher, true, hidden, 0, true,
       {"", "okapi", "", ""}, 0},
      // The hot key hides the panel, which has the keyboard: it goes back
      // to the window the panel came from at the press.
      {"hiding the panel", HotkeyOwner::launcher, true, upHiddenByTheKey, 2, false, {"", "", "", "okapi"}, 3},
      {"hiding the panel, a letter pressed before the hot key is released", HotkeyOwner::launcher, true,
       upHiddenByTheKey, 2, true, {"", "", "", "okapi"}, 3},
      // The user had moved the keyboard elsewhere: it stays there.
      {"hiding the panel without the keyboard", HotkeyOwner::launcher, true, upHiddenByTheKey, 0, true,
       {"okapi", "", "", ""}, 0},
      // Another scope's key leaves the panel up: a letter typed while it is
      // down is the panel's, through the catcher.
      {"keeping the panel up, a letter pressed before the hot key is released", HotkeyOwner::launcher, true,
       upKeptByTheKey, 2, true, {"", "o", "kapi", ""}, 2},
      // A tiling key acts on the window that has the keyboard: it keeps it.
      {"another owner's hot key", HotkeyOwner::tiling, true, hidden, 0, false, {"okapi", "", "", ""}, 0},
      {"another owner's hot key, a letter pressed before it is released", HotkeyOwner::tiling, true, hidden, 0, true,
       {"okapi", "", "", ""}, 0},
  };
  TypingWindows& windows = typingWindows();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    windows.focus(tc.focused);
    windows.forget();
    auto keys = makeX11GlobalHotkeys();
    ASSERT_TRUE(keys->isAvailable());
    if (tc.catcher) keys->setKeyCatcher(windows.window(1));
    keys->setCatchFocus(tc.panel == hidden);
    int fired = 0;
    const std::uint32_t id = hotkeyIdRange(tc.owner).first;
    ASSERT_TRUE(keys->registerHotkey(tc.owner, id, 40, carbon::kControl | carbon::kOption, [&] { ++fired; }).ok);
    if (tc.panel != hidden)
      keys->setHidingKeys({tc.panel == upHiddenByTheKey ? id : id + 1}, windows.window(2), windows.window(3));
    // Where the catcher gets nothing, the grab is let go at the press: the
    // letter comes once it is.
    const bool letGo = std::string(tc.typed[1]).empty();
    ASSERT_TRUE(hotKeyThenOkapi(tc.overlapping, [&] { return waitUntil([&] { return fired == 1; }); }, [&] {
      EXPECT_TRUE(!letGo || waitUntil([&] { return !windows.keyboardGrabbed(); })) << "the grab is held";
      return true;
    }));
    EXPECT_TRUE(waitUntil([&] {
      for (int i = 0; i < TypingWindows::kCount; ++i)
        if (windows.typed(i) != tc.typed[i]) return false;
      return true;
    })) << windows.all();
    // Given back: what is typed next goes where the keyboard was left.
    keys->releaseKeys();
    windows.forget();
    ASSERT_TRUE(xdotoolOk({"key", "--delay", "0", "z"}));
    EXPECT_TRUE(waitUntil([&] { return windows.typed(tc.keyboardAfter) == "z"; })) << windows.all();
  }
}

// The panel (window 2) has the keyboard and the hot key hides it: by the
// time the keyboard is back with the window the panel came from (3), the
// press can be read. Else the panel, seeing the keyboard go before the hot
// key, would take it for the user's choice of another window, hide, and the
// hot key would bring it up again.
TEST(X11Hotkeys, AHidingPressCanBeReadOnceTheKeyboardIsBack) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  coreApplication();
  TypingWindows& windows = typingWindows();
  windows.focus(2);
  // The reader waits right after the hand-back until the test has looked.
  std::mutex m;
  std::condition_variable cv;
  bool looked = false;
  X11HotkeysOptions options;
  options.afterHandBack = [&] {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return looked; });
  };
  auto keys = makeX11GlobalHotkeys(nullptr, options);
  ASSERT_TRUE(keys->isAvailable());
  keys->setKeyCatcher(windows.window(1));
  keys->setCatchFocus(false);
  int fired = 0;
  const std::uint32_t id = hotkeyIdRange(HotkeyOwner::launcher).first;
  ASSERT_TRUE(keys->registerHotkey(HotkeyOwner::launcher, id, 40, carbon::kControl | carbon::kOption, [&] {
    ++fired;
  }).ok);
  keys->setHidingKeys({id}, windows.window(2), windows.window(3));
  ASSERT_TRUE(xdotoolOk({"key", "ctrl+alt+k"}));
  const bool back = pollUntil([&] { return windows.inputFocus() == windows.window(3); });
  keys->deliverPending();
  const int firedWhenBack = fired;
  {
    std::lock_guard lock(m);
    looked = true;
  }
  cv.notify_all();
  ASSERT_TRUE(back) << "the keyboard stayed with " << windows.inputFocus();
  EXPECT_EQ(firedWhenBack, 1);
  keys->releaseKeys();
}

TEST(X11Hotkeys, AStuckMainThreadHoldsBackNoKeyTypedAfterAHotKey) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  coreApplication();
  TypingWindows& windows = typingWindows();
  for (const bool catcher : {false, true}) {
    SCOPED_TRACE(catcher ? "caught" : "no catcher");
    windows.focus(0);
    windows.forget();
    auto keys = makeX11GlobalHotkeys();
    if (catcher) keys->setKeyCatcher(windows.window(1));
    keys->setCatchFocus(catcher);
    ASSERT_TRUE(keys->registerHotkey(HotkeyOwner::launcher, 1, 40, carbon::kControl | carbon::kOption, [] {}).ok);
    // The event loop never runs here: the keys still go on. (Typed once the
    // press has reached the server's other side: the focus has moved.)
    ASSERT_TRUE(hotKeyThenOkapi(catcher, [&] {
      return !catcher || pollUntil([&] { return windows.inputFocus() == windows.window(1); });
    }));
    const int receiver = catcher ? 1 : 0;
    pollUntil([&] { return windows.typed(receiver) == "okapi"; });
    EXPECT_EQ(windows.typed(receiver), "okapi");
    EXPECT_EQ(windows.typed(1 - receiver), "");
  }
}

// A window of another program standing in for our catcher: it keeps every
// key given to it, in order.
class KeyLog {
 public:
  struct Key {
    bool press;
    xcb_keycode_t code;
    xcb_timestamp_t time;
  };
  KeyLog() {
    c_ = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      values);
    xcb_map_window(c_, window_);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  ~KeyLog() { xcb_disconnect(c_); }
  xcb_window_t window() const { return window_; }
  xcb_keycode_t code(xcb_keysym_t sym) { return keycodeOf(c_, sym); }
  const std::vector<Key>& keys() {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      const std::uint8_t type = e->response_type & 0x7f;
      if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        const auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        keys_.push_back({type == XCB_KEY_PRESS, k->detail, k->time});
      }
      std::free(e);
    }
    return keys_;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t window_ = 0;
  std::vector<Key> keys_;
};

// The keys typed while a launcher hot key is down reach the catcher through
// us, later than the keys typed after it reach it from the server: until
// they have come, and the hot key's release after them as their mark, we
// say that keys typed since its press are still on their way.
TEST(X11Hotkeys, KeysTypedWhileALauncherHotKeyIsDownAreOnTheirWayUntilTheirMarkArrives) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  coreApplication();
  NoAutoRepeat noRepeat;
  const struct {
    const char* name;
    HotkeyOwner owner;
    bool overlapping;  // "o" pressed before the hot key is released
    bool forget;       // their way cut, waiting is given up
    CaughtKey oPress, kRelease;
    bool waitedFor;  // keys from the press on were on their way while it was down
  } cases[] = {
      {"a letter pressed while it is down", HotkeyOwner::launcher, true, false, CaughtKey::caught, CaughtKey::mark,
       true},
      {"a letter pressed after its release", HotkeyOwner::launcher, false, false, CaughtKey::none, CaughtKey::mark,
       true},
      {"waiting given up", HotkeyOwner::launcher, true, true, CaughtKey::none, CaughtKey::none, true},
      // Nothing goes to the catcher: its grab is let go at the press.
      {"a tiling key", HotkeyOwner::tiling, true, false, CaughtKey::none, CaughtKey::none, false},
  };
  TypingWindows& windows = typingWindows();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    windows.focus(0);
    // What an earlier test typed there is not this one's.
    windows.forget();
    KeyLog catcher;
    auto keys = makeX11GlobalHotkeys();
    keys->setKeyCatcher(catcher.window());
    keys->setCatchFocus(true);
    int fired = 0;
    ASSERT_TRUE(keys->registerHotkey(tc.owner, hotkeyIdRange(tc.owner).first, 40, carbon::kControl | carbon::kOption,
                                     [&] { ++fired; })
                    .ok);
    ASSERT_TRUE(xdotoolOk({"keydown", "--delay", "0", "ctrl+alt+k"}));
    ASSERT_TRUE(waitUntil([&] { return fired == 1; }));
    const std::uint32_t press = keys->lastTriggerTime();
    EXPECT_EQ(keys->keysOnTheirWay(press), tc.waitedFor);
    EXPECT_FALSE(keys->keysOnTheirWay(press - 1)) << "a key typed before the hot key";
    const xcb_keycode_t o = catcher.code('o'), k = catcher.code('k');
    ASSERT_TRUE(xdotoolOk({"keyup", "--delay", "0", "ctrl+alt"}));
    if (tc.overlapping) {
      ASSERT_TRUE(xdotoolOk({"keydown", "--delay", "0", "o"}));
    }
    ASSERT_TRUE(xdotoolOk({"keyup", "--delay", "0", "k"}));
    if (!tc.overlapping) {
      ASSERT_TRUE(xdotoolOk({"keydown", "--delay", "0", "o"}));
    }
    ASSERT_TRUE(xdotoolOk({"keyup", "--delay", "0", "o"}));
    // The letter's release comes last, straight from the server; the hot
    // key's release, when sent, came before it or comes soon after.
    const auto has = [&](bool pressed, xcb_keycode_t code) {
      const auto& got = catcher.keys();
      return std::any_of(got.begin(), got.end(), [&](const KeyLog::Key& key) { return key.press == pressed && key.code == code; });
    };
    if (tc.owner == HotkeyOwner::launcher) {
      ASSERT_TRUE(waitUntil([&] { return has(false, o) && (tc.forget || has(false, k)); }));
    } else {
      ASSERT_TRUE(waitUntil([&] { return windows.typed(0) == "o"; })) << windows.all();
    }
    if (tc.forget) keys->forgetKeysOnTheirWay(press);
    // Claimed in the order they came.
    CaughtKey oPress = CaughtKey::none, kRelease = CaughtKey::none;
    std::uint32_t last = press;
    for (const KeyLog::Key& key : catcher.keys()) {
      const CaughtKey kind = keys->claimCaughtKey(key.press, key.code, key.time);
      if (key.press && key.code == o) oPress = kind;
      else if (!key.press && key.code == k) kRelease = kind;
      else EXPECT_EQ(kind, CaughtKey::none) << "key " << int(key.code) << (key.press ? " pressed" : " released");
      last = key.time;
    }
    EXPECT_EQ(oPress, tc.oPress);
    EXPECT_EQ(kRelease, tc.kRelease);
    EXPECT_FALSE(keys->keysOnTheirWay(last)) << "all have come";
    keys->releaseKeys();
  }
}

// The release of a launcher hot key may not come through our grab: a
// tiling key pressed while it is down lets the grab go, and the release of
// the key that took the grab ends it for another launcher key still down.
// Its mark still reaches the catcher once the keys the grab gave us have,
// so nothing stays awaited; and the hot key, pressed again, fires again.
TEST(X11Hotkeys, ALauncherHotKeysMarkComesAlsoWhenItsReleaseGoesElsewhere) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  coreApplication();
  NoAutoRepeat noRepeat;
  const struct {
    const char* name;
    HotkeyOwner second;  // the owner of Ctrl+Alt+L, pressed while Ctrl+Alt+K is down
    QStringList afterThePresses;
    int marks;
  } cases[] = {
      {"a tiling key pressed and released while it is down", HotkeyOwner::tiling, {"l", "ctrl", "alt", "k"}, 1},
      {"a tiling key still down when it is released", HotkeyOwner::tiling, {"k", "l", "ctrl", "alt"}, 1},
      {"another launcher key released after it", HotkeyOwner::launcher, {"k", "l", "ctrl", "alt"}, 2},
  };
  TypingWindows& windows = typingWindows();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    windows.focus(0);
    KeyLog catcher;
    auto keys = makeX11GlobalHotkeys();
    keys->setKeyCatcher(catcher.window());
    keys->setCatchFocus(true);
    int firedK = 0, firedL = 0;
    const std::uint32_t launcherId = hotkeyIdRange(HotkeyOwner::launcher).first;
    const std::uint32_t secondId = hotkeyIdRange(tc.second).first + (tc.second == HotkeyOwner::launcher ? 1 : 0);
    ASSERT_TRUE(keys->registerHotkey(HotkeyOwner::launcher, launcherId, 40, carbon::kControl | carbon::kOption,
                                     [&] { ++firedK; })
                    .ok);
    ASSERT_TRUE(
        keys->registerHotkey(tc.second, secondId, 37, carbon::kControl | carbon::kOption, [&] { ++firedL; }).ok);
    ASSERT_TRUE(xdotoolOk({"keydown", "--delay", "0", "ctrl+alt+k"}));
    ASSERT_TRUE(waitUntil([&] { return firedK == 1; }));
    const std::uint32_t press = keys->lastTriggerTime();
    EXPECT_TRUE(keys->keysOnTheirWay(press));
    ASSERT_TRUE(xdotoolOk({"keydown", "--delay", "0", "l"}));
    ASSERT_TRUE(waitUntil([&] { return firedL == 1; }));
    ASSERT_TRUE(xdotoolOk(QStringList{"keyup", "--delay", "0"} + tc.afterThePresses));
    // Then a letter, straight to the catcher, which has the keyboard.
    ASSERT_TRUE(xdotoolOk({"key", "--delay", "0", "o"}));
    const xcb_keycode_t o = catcher.code('o');
    ASSERT_TRUE(waitUntil([&] {
      const auto& got = catcher.keys();
      return std::any_of(got.begin(), got.end(), [&](const KeyLog::Key& key) { return !key.press && key.code == o; });
    }));
    // Claimed as they come, until none is awaited: no wait is given up.
    std::size_t claimed = 0;
    int marks = 0;
    CaughtKey oPress = CaughtKey::mark;
    std::uint32_t last = press;
    EXPECT_TRUE(waitUntil([&] {
      const auto& got = catcher.keys();
      for (; claimed < got.size(); ++claimed) {
        const KeyLog::Key& key = got[claimed];
        const CaughtKey kind = keys->claimCaughtKey(key.press, key.code, key.time);
        if (kind == CaughtKey::mark) ++marks;
        if (key.press && key.code == o) oPress = kind;
        last = key.time;
      }
      return !keys->keysOnTheirWay(last);
    })) << "still awaited";
    EXPECT_EQ(marks, tc.marks);
    EXPECT_EQ(oPress, CaughtKey::none);
    // Pressed again: a new press, whose keys are awaited again.
    ASSERT_TRUE(xdotoolOk({"keydown", "--delay", "0", "ctrl+alt+k"}));
    EXPECT_TRUE(waitUntil([&] { return firedK == 2; })) << "taken for a held key's repeat";
    EXPECT_TRUE(keys->keysOnTheirWay(keys->lastTriggerTime()));
    ASSERT_TRUE(xdotoolOk({"keyup", "--delay", "0", "k", "ctrl", "alt"}));
    keys->releaseKeys();
  }
}

// A hot key's release comes to us through its grab, or, when the grab was
// let go at the press, as a raw event: either way the next press is a new
// one, not a held key's repeat.
TEST(X11Hotkeys, AHotKeyPressedAgainAfterItsReleaseFiresAgain) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  coreApplication();
  TypingWindows& windows = typingWindows();
  for (const HotkeyOwner owner : {HotkeyOwner::launcher, HotkeyOwner::tiling}) {
    SCOPED_TRACE(owner == HotkeyOwner::launcher ? "a launcher key, its grab kept" : "a tiling key, its grab let go");
    windows.focus(0);
    auto keys = makeX11GlobalHotkeys();
    keys->setKeyCatcher(windows.window(1));
    keys->setCatchFocus(true);
    int fired = 0;
    ASSERT_TRUE(keys->registerHotkey(owner, hotkeyIdRange(owner).first, 40, carbon::kControl | carbon::kOption,
                                     [&] { ++fired; })
                    .ok);
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE(xdotoolOk({"key", "--delay", "0", "ctrl+alt+k"}));
      EXPECT_TRUE(waitUntil([&] { return fired == i; })) << fired;
    }
    keys->releaseKeys();
  }
}

// Another process of this test program holding Ctrl+Alt+K as `owner`'s key
// (see X11HotkeysChild), to be stopped and continued.
class HotkeyChild {
 public:
  explicit HotkeyChild(const char* owner) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KV_HOTKEY_CHILD", owner);
    process_.setProcessEnvironment(env);
    process_.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=X11HotkeysChild.*"});
  }
  ~HotkeyChild() {
    resume();
    process_.kill();
    process_.waitForFinished();
  }
  bool saw(const char* what) {
    return waitUntil([&] {
      said_ += process_.readAllStandardOutput();
      return said_.contains(what);
    });
  }
  std::string said() const { return said_.toStdString(); }
  void stop() { ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP); }
  void resume() { ::kill(static_cast<pid_t>(process_.processId()), SIGCONT); }

 private:
  QProcess process_;
  QByteArray said_;
};

// The hot keys of a process of ours that is stopped (Ctrl+Z in its terminal,
// a debugger, kill -STOP) before or right after a hot key: what the user
// types still reaches the window that has the keyboard, or the one the user
// gives it to.
TEST(X11Hotkeys, AStoppedProcessLeavesOtherProgramsTheirKeyboard) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  coreApplication();
  TypingWindows& windows = typingWindows();
  for (const bool afterTheHotKey : {false, true}) {
    SCOPED_TRACE(afterTheHotKey ? "stopped right after the hot key" : "stopped before the hot key");
    windows.focus(0);
    windows.forget();
    HotkeyChild child("launcher");
    ASSERT_TRUE(child.saw("ready")) << child.said();
    if (!afterTheHotKey) child.stop();
    ASSERT_TRUE(xdotoolOk({"key", "--delay", "0", "ctrl+alt+k"}));
    if (afterTheHotKey) {
      ASSERT_TRUE(child.saw("fired")) << child.said();
      child.stop();
      // The hot key gave the stopped process the keyboard, as a window of
      // its own would have it; the user clicks elsewhere.
      windows.focus(0);
    }
    ASSERT_TRUE(xdotoolOk({"key", "--delay", "0", "o", "k", "a", "p", "i"}));
    EXPECT_TRUE(waitUntil([&] { return windows.typed(0) == "okapi"; }, 5000)) << windows.typed(0);
  }
}

// A tiling key's grab is taken at the press and let go only when our process
// reads it: a letter typed in between, here while the process is stopped,
// reaches us. It goes on to the window that has the keyboard.
TEST(X11Hotkeys, ALetterTakenBeforeTheGrabWasLetGoGoesOnToTheWindowWithTheKeyboard) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  coreApplication();
  TypingWindows& windows = typingWindows();
  windows.focus(0);
  windows.forget();
  HotkeyChild child("tiling");
  ASSERT_TRUE(child.saw("ready")) << child.said();
  child.stop();
  ASSERT_TRUE(xdotoolOk({"keydown", "--delay", "0", "ctrl+alt+k"}) && xdotoolOk({"keyup", "--delay", "0", "ctrl+alt"}) &&
              xdotoolOk({"key", "--delay", "0", "o"}) && xdotoolOk({"keyup", "--delay", "0", "k"}));
  EXPECT_EQ(windows.typed(0), "");
  child.resume();
  ASSERT_TRUE(child.saw("fired")) << child.said();
  EXPECT_TRUE(waitUntil([&] { return windows.typed(0) == "o"; })) << windows.all();
  ASSERT_TRUE(xdotoolOk({"key", "--delay", "0", "k", "a", "p", "i"}));
  EXPECT_TRUE(waitUntil([&] { return windows.typed(0) == "okapi"; })) << windows.all();
}

// The stopped process of the tests above: Ctrl+Alt+K as a launcher hot key,
// with a catcher window of its own, or as a tiling key.
TEST(X11HotkeysChild, HoldsAHotKey) {
  const char* owner = std::getenv("KV_HOTKEY_CHILD");
  if (!owner) GTEST_SKIP() << "run by the X11Hotkeys tests of a stopped process";
  coreApplication();
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t catcher = xcb_generate_id(c);
  const std::uint32_t values[] = {1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, catcher, screen->root, -100, -100, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, catcher);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  auto keys = makeX11GlobalHotkeys();
  keys->setKeyCatcher(catcher);
  keys->setCatchFocus(true);
  const HotkeyOwner hotkeyOwner = std::string(owner) == "tiling" ? HotkeyOwner::tiling : HotkeyOwner::launcher;
  ASSERT_TRUE(keys->registerHotkey(hotkeyOwner, hotkeyIdRange(hotkeyOwner).first, 40, carbon::kControl | carbon::kOption, [] {
    std::printf("fired\n");
    std::fflush(stdout);
  }).ok);
  std::printf("ready\n");
  std::fflush(stdout);
  waitUntil([] { return false; }, 60000);
  xcb_disconnect(c);
}

TEST(X11Hotkeys, GrabFiresWithAndWithoutNumLockAndCarriesTheEventTime) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  coreApplication();
  auto keys = makeX11GlobalHotkeys();
  ASSERT_TRUE(keys->isAvailable());
  int fired = 0;
  auto r = keys->registerHotkey(HotkeyOwner::launcher, 1, 40, carbon::kControl | carbon::kOption, [&] { ++fired; });  // Ctrl+Alt+K
  ASSERT_TRUE(r.ok) << r.rc;
  ASSERT_TRUE(xdotoolOk({"key", "ctrl+alt+k"}));
  EXPECT_TRUE(waitUntil([&] { return fired == 1; }));
  EXPECT_NE(keys->lastTriggerTime(), 0u);

  ASSERT_TRUE(xdotoolOk({"key", "Num_Lock"}));
  ASSERT_TRUE(xdotoolOk({"key", "ctrl+alt+k"}));
  EXPECT_TRUE(waitUntil([&] { return fired == 2; }));
  ASSERT_TRUE(xdotoolOk({"key", "Num_Lock"}));

  // Other modifiers make another combination, and a released key is gone;
  // a sentinel key pressed last shows that the earlier presses were seen.
  int sentinel = 0;
  ASSERT_TRUE(keys->registerHotkey(HotkeyOwner::launcher, 2, 37, carbon::kControl | carbon::kOption, [&] { ++sentinel; }).ok);  // L
  keys->unregisterHotkey(HotkeyOwner::launcher, 1);
  ASSERT_TRUE(xdotoolOk({"key", "ctrl+k", "ctrl+alt+k", "ctrl+alt+l"}));
  EXPECT_TRUE(waitUntil([&] { return sentinel == 1; }));
  EXPECT_EQ(fired, 2);
}

TEST(X11Hotkeys, CombinationHeldByAnotherClientIsRefusedUntilReleased) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  coreApplication();
  OtherClient other;
  ASSERT_TRUE(other.grab('j', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
  auto keys = makeX11GlobalHotkeys();
  auto refused = keys->registerHotkey(HotkeyOwner::launcher, 2, 38, carbon::kControl | carbon::kOption, [] {});  // Ctrl+Alt+J
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.rc, 10);  // BadAccess
  // Our failed attempt leaves the other client's grab in place.
  OtherClient third;
  EXPECT_FALSE(third.grab('j', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));

  // Two of our own ids on one combination conflict as well.
  EXPECT_TRUE(keys->registerHotkey(HotkeyOwner::launcher, 3, 38, carbon::kControl, [] {}).ok);
  EXPECT_FALSE(keys->registerHotkey(HotkeyOwner::launcher, 4, 38, carbon::kControl, [] {}).ok);

  other.ungrabAll();
  EXPECT_TRUE(keys->registerHotkey(HotkeyOwner::launcher, 2, 38, carbon::kControl | carbon::kOption, [] {}).ok);
  keys->unregisterAll();
  OtherClient fourth;
  EXPECT_TRUE(fourth.grab('j', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
}
