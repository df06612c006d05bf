// Under an X server: the program starts, docks its status item where a tray
// host exists, and keeps running where none does. The test itself plays the
// tray host by owning the system-tray selection.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
#include "test_support.h"

using namespace tessarin::testing;

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

class TrayHost {
 public:
  explicit TrayHost(xcb_connection_t* c, int screenNumber) : c_(c) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
    window_ = xcb_generate_id(c);
    uint32_t mask = XCB_CW_EVENT_MASK;
    uint32_t values[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, mask, values);
    selection_ = atom(c, ("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber)).c_str());
    opcode_ = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
    xcb_set_selection_owner(c, window_, selection_, XCB_CURRENT_TIME);
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = root_;
    ev.type = atom(c, "MANAGER");
    ev.data.data32[0] = XCB_CURRENT_TIME;
    ev.data.data32[1] = selection_;
    ev.data.data32[2] = window_;
    xcb_send_event(c, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
  }
  ~TrayHost() {
    xcb_destroy_window(c_, window_);
    xcb_flush(c_);
  }
  bool ownsSelection() {
    auto* r = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr);
    bool ours = r && r->owner == window_;
    std::free(r);
    return ours;
  }
  // Waits for a dock request (opcode 0) sent to the tray window.
  bool waitForDockRequest(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = xcb_get_file_descriptor(c_);
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        bool dock = false;
        if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
          auto* cm = reinterpret_cast<xcb_client_message_event_t*>(e);
          dock = cm->type == opcode_ && cm->window == window_ && cm->data.data32[1] == 0;
        }
        std::free(e);
        if (dock) return true;
      }
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      if (left <= 0 || xcb_connection_has_error(c_)) return false;
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, left);
    }
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
  xcb_atom_t selection_ = 0;
  xcb_atom_t opcode_ = 0;
};

ChildEnv x11Env(const std::string& root) {
  ChildEnv env(root);
  env.vars["QT_QPA_PLATFORM"] = "xcb";
  env.vars["DISPLAY"] = std::getenv("DISPLAY");
  if (const char* xa = std::getenv("XAUTHORITY")) env.vars["XAUTHORITY"] = xa;
  return env;
}

}  // namespace

TEST(X11, StartsAndDocksItsStatusItemWithTrayHost) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  ASSERT_FALSE(xcb_connection_has_error(c));
  {
    TrayHost host(c, screen);
    ASSERT_TRUE(host.ownsSelection());
    TempDir root;
    Child app(KV_SHELL_CHILD, {"--login-item"}, x11Env(root.path()).vars);
    auto ready = app.waitFor("ready");
    ASSERT_TRUE(ready) << "did not start";
    EXPECT_NE(ready->find("tray=1"), std::string::npos) << *ready;
    EXPECT_TRUE(host.waitForDockRequest(20000)) << "no dock request from the status item";
    app.signal(SIGTERM);
    EXPECT_EQ(app.finish(), 0);
  }
  xcb_disconnect(c);
}

TEST(X11, KeepsRunningWithoutTrayHost) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  TempDir root;
  Child app(KV_SHELL_CHILD, {"--login-item"}, x11Env(root.path()).vars);
  auto ready = app.waitFor("ready");
  ASSERT_TRUE(ready) << "did not start";
  EXPECT_NE(ready->find("tray=0"), std::string::npos) << *ready;
  // Still running: a second launch is handed over to it.
  Child second(KV_SHELL_CHILD, {}, x11Env(root.path()).vars);
  EXPECT_EQ(second.finish(), 0);
  EXPECT_TRUE(app.waitFor("showPanel"));
  app.signal(SIGTERM);
  EXPECT_EQ(app.finish(), 0);
}
