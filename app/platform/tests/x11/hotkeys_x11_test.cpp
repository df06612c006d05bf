// Under an X server: key grabs on the root window fire on the key press with
// and without NumLock, and a combination another client holds is refused.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <cstdlib>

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

}  // namespace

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
