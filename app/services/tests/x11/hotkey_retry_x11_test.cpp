// The summon key on a real X display: another client holds it when the
// program starts and lets it go later; the next try registers it and a
// press of it reaches the program.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "tessarin/base/app_info.h"
#include "tessarin/platform/input.h"
#include "tessarin/platform/testing/x11_client.h"
#include "tessarin/services/hotkey_manager.h"
#include "x11_support.h"

namespace tessarin::services::testing {
namespace {

// Another program holding Ctrl+Alt+K on the root window.
class Holder {
 public:
  Holder() : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~Holder() { xcb_disconnect(c_); }
  bool grab() {
    const xcb_keycode_t code = platform::keycodeOf(c_, 'k');
    auto* e = xcb_request_check(c_, xcb_grab_key_checked(c_, 1, root_, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, code,
                                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::free(e);
    return !e;
  }
  void letGo() {
    xcb_ungrab_key(c_, XCB_GRAB_ANY, root_, XCB_MOD_MASK_ANY);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

TEST(HotkeyRetryX11, ASummonKeyLetGoByAnotherProgramIsRegisteredOnTheNextTry) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  x11App();
  constexpr std::uint32_t kK = 40, kCtrlAlt = 0x1800;
  Holder other;
  ASSERT_TRUE(other.grab());
  auto keys = platform::makeX11GlobalHotkeys();
  ASSERT_TRUE(keys->isAvailable());
  int opened = 0;
  auto manager = makeHotkeyManager(*keys, [&] { ++opened; }, uiLogger());
  EXPECT_FALSE(registerMainHotkey(*manager, kK, kCtrlAlt).configuredInForce);
  EXPECT_FALSE(retryTakenMainHotkey(*manager, kK, kCtrlAlt));  // still held

  other.letGo();
  EXPECT_TRUE(retryTakenMainHotkey(*manager, kK, kCtrlAlt));
  EXPECT_EQ(registeredSlotKeys(*manager, GlobalHotkeySlot::mainLauncher), std::make_pair(kK, kCtrlAlt));
  bool ok = false;
  platform::xdotool({"key", "ctrl+alt+k"}, &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(waitUntil([&] { return opened == 1; }));
  manager->unregisterAll();
}

}  // namespace
}  // namespace tessarin::services::testing
