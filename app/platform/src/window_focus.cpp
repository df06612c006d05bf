#include "tessarin/platform/window_focus.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>

namespace tessarin::platform {
namespace {

class X11WindowFocus final : public WindowFocus {
 public:
  X11WindowFocus() {
    c_ = xcb_connect(nullptr, &screen_);
    if (!c_ || xcb_connection_has_error(c_)) return;
    if (!xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(c_, &ewmh_), nullptr)) return;
    ok_ = true;
  }
  ~X11WindowFocus() override {
    if (ok_) xcb_ewmh_connection_wipe(&ewmh_);
    if (c_) xcb_disconnect(c_);
  }
  bool isAvailable() const override { return ok_; }

  std::uint32_t activeWindow() override {
    if (!ok_) return 0;
    xcb_window_t w = 0;
    if (!xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, screen_), &w, nullptr)) return 0;
    return w;
  }

  bool isManaged(std::uint32_t window) override {
    if (!ok_ || !window) return false;
    xcb_ewmh_get_windows_reply_t list{};
    if (!xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, screen_), &list, nullptr))
      return false;
    bool found = false;
    for (std::uint32_t i = 0; i < list.windows_len && !found; ++i) found = list.windows[i] == window;
    xcb_ewmh_get_windows_reply_wipe(&list);
    return found;
  }

  void setUserTime(std::uint32_t window, std::uint32_t time) override {
    if (!ok_ || !window || !time) return;
    xcb_ewmh_set_wm_user_time(&ewmh_, window, time);
    xcb_flush(c_);
  }

  bool activate(std::uint32_t window, std::uint32_t time) override {
    if (!ok_ || !window) return false;
    // Source "pager": the request stands for the user's own choice, which
    // window managers honour over their focus stealing prevention.
    xcb_ewmh_request_change_active_window(&ewmh_, screen_, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, time, 0);
    xcb_flush(c_);
    return true;
  }

  bool isCompositing() override {
    if (!ok_) return false;
    xcb_window_t owner = 0;
    if (!xcb_ewmh_get_wm_cm_owner_reply(&ewmh_, xcb_ewmh_get_wm_cm_owner(&ewmh_, screen_), &owner, nullptr))
      return false;
    return owner != XCB_NONE;
  }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_ewmh_connection_t ewmh_{};
  int screen_ = 0;
  bool ok_ = false;
};

class UnavailableWindowFocus final : public WindowFocus {
 public:
  bool isAvailable() const override { return false; }
  std::uint32_t activeWindow() override { return 0; }
  bool isManaged(std::uint32_t) override { return false; }
  void setUserTime(std::uint32_t, std::uint32_t) override {}
  bool activate(std::uint32_t, std::uint32_t) override { return false; }
};

}  // namespace

std::unique_ptr<WindowFocus> makeX11WindowFocus() {
  auto f = std::make_unique<X11WindowFocus>();
  if (!f->isAvailable()) return makeUnavailableWindowFocus();
  return f;
}
std::unique_ptr<WindowFocus> makeUnavailableWindowFocus() { return std::make_unique<UnavailableWindowFocus>(); }

}  // namespace tessarin::platform
