// Under an X server: key grabs on the root window fire on the key press with
// and without NumLock, and a combination another client holds is refused.
// Keys typed right after a hot key go, in order, to the window that has the
// keyboard once they are let go: the one they are held for when it gets the
// keyboard, and never later than a short bound, even with our main thread
// stuck.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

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
  void focus(int i) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, windows_[i], XCB_CURRENT_TIME);
    sync();
  }
  // The letters each window was given so far.
  const std::string& typed(int i) {
    sync();
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      if ((e->response_type & 0x7f) == XCB_KEY_PRESS) {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        for (char ch = 'a'; ch <= 'z'; ++ch)
          if (k->detail == keycodeOf(c_, static_cast<xcb_keysym_t>(ch)))
            typed_[k->event == windows_[1] ? 1 : 0] += ch;
      }
      std::free(e);
    }
    return typed_[i];
  }
  void forget() {
    typed(0);
    typed_[0].clear();
    typed_[1].clear();
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_connection_t* c_;
  xcb_window_t windows_[2] = {0, 0};
  std::string typed_[2];
};

// One pair for every test: a focused window that goes makes the window
// manager move the keyboard on its own, a moment later.
TypingWindows& typingWindows() {
  static auto* windows = new TypingWindows;
  return *windows;
}

}  // namespace

TEST(X11Hotkeys, KeysTypedAfterAHotKeyReachTheWindowWithTheKeyboardInOrder) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  coreApplication();
  enum class Hold { none, forWindowThatGetsTheKeyboard, forWindowThatNeverGetsIt };
  const struct {
    const char* name;
    Hold hold;
    int receiver;  // which window gets the letters
  } cases[] = {
      {"nothing held", Hold::none, 0},
      {"held for a window that gets the keyboard", Hold::forWindowThatGetsTheKeyboard, 1},
      {"held for a window that never gets it", Hold::forWindowThatNeverGetsIt, 0},
  };
  TypingWindows& windows = typingWindows();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    windows.focus(0);
    windows.forget();
    auto keys = makeX11GlobalHotkeys();
    ASSERT_TRUE(keys->isAvailable());
    int fired = 0;
    ASSERT_TRUE(keys->registerHotkey(HotkeyOwner::launcher, 1, 40, carbon::kControl | carbon::kOption, [&] {
      ++fired;
      if (tc.hold != Hold::none) keys->holdKeys(windows.window(1));
    }).ok);  // Ctrl+Alt+K
    ASSERT_TRUE(xdotoolOk({"key", "--delay", "0", "ctrl+alt+k", "o", "k", "a", "p", "i"}));
    ASSERT_TRUE(waitUntil([&] { return fired == 1; }));
    if (tc.hold == Hold::forWindowThatGetsTheKeyboard) windows.focus(1);
    EXPECT_TRUE(waitUntil([&] { return windows.typed(tc.receiver) == "okapi"; }))
        << windows.typed(0) << " / " << windows.typed(1);
    EXPECT_EQ(windows.typed(1 - tc.receiver), "");
  }
}

TEST(X11Hotkeys, AStuckMainThreadHoldsTheKeysTypedAfterAHotKeyOnlyBriefly) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  coreApplication();
  TypingWindows& windows = typingWindows();
  windows.focus(0);
  windows.forget();
  auto keys = makeX11GlobalHotkeys();
  ASSERT_TRUE(keys->registerHotkey(HotkeyOwner::launcher, 1, 40, carbon::kControl | carbon::kOption, [] {}).ok);
  ASSERT_TRUE(xdotoolOk({"key", "--delay", "0", "ctrl+alt+k", "o", "k", "a", "p", "i"}));
  // The event loop never runs here: the keys still come (a freeze bound).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (windows.typed(0) != "okapi" && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(windows.typed(0), "okapi");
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
