// Under an X server: the switcher's key tap over real key grabs, driven by
// xdotool as a user's keys. A quick Alt+Tab gives the trigger, then the
// commit, and the keyboard is free again; a held Alt keeps the keyboard ours
// until Escape; a combination another client holds leaves the tap
// uninstalled.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QProcess>
#include <cstdlib>

#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/key_grabs.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/platform/testing/event_loop.h"
#include "tessarin/platform/testing/x11_client.h"
#include "tessarin/windows/switcher_key_tap.h"

using namespace tessarin;
using platform::waitUntil;

namespace {

QCoreApplication& app() { return platform::coreApplication(); }

bool xdotoolOk(const QStringList& args) {
  bool ok = false;
  platform::xdotool(args, &ok);
  return ok;
}

// Another program on the same display.
class OtherClient {
 public:
  OtherClient() {
    c_ = xcb_connect(nullptr, nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~OtherClient() { xcb_disconnect(c_); }
  // Grabs a key with Alt (Mod1) in every lock variant, as a window manager does.
  bool grabAltKey(xcb_keysym_t sym) {
    const xcb_keycode_t code = keycode(sym);
    bool ok = true;
    for (int lock : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)}) {
      auto* e = xcb_request_check(c_, xcb_grab_key_checked(c_, 1, root_, static_cast<std::uint16_t>(XCB_MOD_MASK_1 | lock), code,
                                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      ok = ok && !e;
      std::free(e);
    }
    return ok;
  }
  // Whether this client could take the keyboard now (and gives it back).
  bool keyboardFree() {
    auto* r = xcb_grab_keyboard_reply(
        c_, xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const bool ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
    if (ok) xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    return ok;
  }

 private:
  xcb_keycode_t keycode(xcb_keysym_t sym) { return platform::keycodeOf(c_, sym); }
  xcb_connection_t* c_;
  xcb_window_t root_;
};

struct TapUnderX {
  std::unique_ptr<platform::MainDispatcher> dispatcher = platform::makeQtDispatcher();
  std::unique_ptr<platform::KeyGrabs> grabs = platform::makeX11KeyGrabs();
  platform::FakeCapabilities caps;
  std::unique_ptr<GrabSwitcherTap> tap;
  std::vector<std::string> calls;
  TapUnderX() {
    caps.value = {true, true, true, false};
    tap = std::make_unique<GrabSwitcherTap>(*grabs, *dispatcher, caps, platform::Logger("com.tessarin.app", "ui"));
    SwitcherTapHandlers h;
    h.onTrigger = [this](bool same, bool rev) {
      calls.push_back(std::string("trigger") + (same ? " same" : "") + (rev ? " reverse" : ""));
    };
    h.onMove = [this](SwitcherMoveDirection d) { calls.push_back("move " + std::to_string(int(d))); };
    h.onCommit = [this] { calls.push_back("commit"); };
    h.onCancel = [this] { calls.push_back("cancel"); };
    h.onCloseSelected = [this] { calls.push_back("close"); };
    h.onHotkeyPassThrough = [this](std::uint32_t code, std::uint32_t mods) {
      calls.push_back("hotkey " + std::to_string(code) + "/" + std::to_string(mods));
    };
    tap->setHandlers(h);
  }
  bool saw(const std::vector<std::string>& expected) {
    return waitUntil([&] { return calls == expected; }, 5000);
  }
};

}  // namespace

TEST(X11SwitcherTap, QuickAltTabGivesTriggerThenCommitAndFreesTheKeyboard) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  app();
  TapUnderX t;
  ASSERT_TRUE(t.grabs->isAvailable());
  ASSERT_TRUE(t.tap->configureTap(true, false));
  ASSERT_TRUE(t.tap->isInstalled());
  ASSERT_TRUE(xdotoolOk({"keydown", "alt", "key", "Tab", "keyup", "alt"}));
  EXPECT_TRUE(t.saw({"trigger", "commit"})) << ::testing::PrintToString(t.calls);
  OtherClient other;
  EXPECT_TRUE(waitUntil([&] { return other.keyboardFree(); }));
  EXPECT_FALSE(t.tap->isSwitcherActive());
}

TEST(X11SwitcherTap, AHeldAltKeepsTheKeyboardUntilEscape) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  app();
  TapUnderX t;
  ASSERT_TRUE(t.tap->configureTap(true, false));
  // Keys typed before the program has taken the keyboard go to the focused
  // window (a grab that froze the keyboard instead could leave it stuck), so
  // each key waits for the one before to be seen.
  ASSERT_TRUE(xdotoolOk({"keydown", "alt", "key", "Tab"}));
  EXPECT_TRUE(t.saw({"trigger"}));
  ASSERT_TRUE(xdotoolOk({"key", "Tab"}));
  EXPECT_TRUE(t.saw({"trigger", "move 0"}));
  ASSERT_TRUE(xdotoolOk({"key", "w"}));
  EXPECT_TRUE(t.saw({"trigger", "move 0", "close"})) << ::testing::PrintToString(t.calls);
  OtherClient other;
  EXPECT_FALSE(other.keyboardFree());  // the session holds it
  ASSERT_TRUE(xdotoolOk({"key", "Escape"}));
  EXPECT_TRUE(t.saw({"trigger", "move 0", "close", "cancel"}));
  EXPECT_TRUE(waitUntil([&] { return other.keyboardFree(); }));
  ASSERT_TRUE(xdotoolOk({"keyup", "alt"}));
}

TEST(X11SwitcherTap, ShiftGraveAndTheLauncherKey) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  app();
  TapUnderX t;
  t.tap->setLauncherKeys(49, 0x0800, {});
  ASSERT_TRUE(t.tap->configureTap(true, false));
  ASSERT_TRUE(xdotoolOk({"keydown", "alt", "keydown", "shift", "key", "Tab", "keyup", "shift", "keyup", "alt"}));
  EXPECT_TRUE(t.saw({"trigger reverse", "commit"})) << ::testing::PrintToString(t.calls);
  t.calls.clear();
  ASSERT_TRUE(xdotoolOk({"keydown", "alt", "key", "grave"}));
  EXPECT_TRUE(t.saw({"trigger same"}));
  ASSERT_TRUE(xdotoolOk({"key", "space", "keyup", "alt"}));
  EXPECT_TRUE(t.saw({"trigger same", "cancel", "hotkey 49/2048"})) << ::testing::PrintToString(t.calls);
  OtherClient other;
  EXPECT_TRUE(waitUntil([&] { return other.keyboardFree(); }));
}

TEST(X11SwitcherTap, AltTabHeldByAnotherClientLeavesItUninstalled) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  app();
  OtherClient windowManager;
  ASSERT_TRUE(windowManager.grabAltKey(0xff09));  // Tab
  TapUnderX t;
  EXPECT_FALSE(t.tap->configureTap(true, false));
  EXPECT_FALSE(t.tap->isInstalled());
  // Super+Tab is free: Command mode installs.
  EXPECT_TRUE(t.tap->configureTap(true, true));
  EXPECT_TRUE(t.tap->isInstalled());
}
