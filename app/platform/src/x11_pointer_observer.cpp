// Raw button and motion events from XInput2 on the root window. Raw events
// reach every client that selects them, whoever grabs the pointer, so a
// window manager's move of a window is seen as well. Movement is selected
// only while the primary button is held, and a burst of it is read as one
// event with the pointer's position at the end.
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <vector>

#include "tessarin/platform/pointer_observer.h"

namespace tessarin::platform {
namespace {

class X11PointerObserver final : public PointerObserver {
 public:
  explicit X11PointerObserver(const char* displayName) {
    int screen = 0;
    c_ = xcb_connect(displayName, &screen);
    if (!c_ || xcb_connection_has_error(c_)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return;
    root_ = it.data->root;
    const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c_, &xcb_input_id);
    if (!xi || !xi->present) return;
    xiOpcode_ = xi->major_opcode;
    auto* v = xcb_input_xi_query_version_reply(c_, xcb_input_xi_query_version(c_, 2, 2), nullptr);
    ok_ = v && (v->major_version > 2 || (v->major_version == 2 && v->minor_version >= 1));
    std::free(v);
  }

  ~X11PointerObserver() override {
    stop();
    if (c_) xcb_disconnect(c_);
  }

  bool isAvailable() const override { return ok_; }
  bool isRunning() const override { return running_; }

  bool start(std::function<void(const PointerEvent&)> fn) override {
    if (!ok_ || xcb_connection_has_error(c_)) return false;
    fn_ = std::move(fn);
    if (running_) return true;
    held_ = false;
    select(false);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    running_ = true;
    return true;
  }

  void stop() override {
    if (!running_) return;
    running_ = false;
    // stop() may run inside the notifier's own signal: let it go later.
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
    deselect();
    fn_ = {};
    held_ = false;
  }

 private:
  void select(bool withMotion) {
    std::uint32_t mask = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
    if (withMotion) mask |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t mask;
    } xi{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
    xcb_input_xi_select_events(c_, root_, 1, &xi.head);
    xcb_flush(c_);
  }

  void deselect() {
    if (!c_ || xcb_connection_has_error(c_)) return;
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t mask;
    } xi{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 0u};
    xcb_input_xi_select_events(c_, root_, 1, &xi.head);
    xcb_flush(c_);
  }

  QPoint pointer() {
    auto* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
    if (!r) return last_;
    last_ = QPoint(r->root_x, r->root_y);
    std::free(r);
    return last_;
  }

  void drain() {
    if (!c_ || xcb_connection_has_error(c_)) {
      if (notifier_) notifier_->setEnabled(false);
      return;
    }
    std::vector<PointerEvent::Kind> kinds;
    for (;;) {
      xcb_generic_event_t* e = xcb_poll_for_event(c_);
      if (!e) break;
      if ((e->response_type & 0x7f) == XCB_GE_GENERIC) {
        auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(e);
        if (ge->extension == xiOpcode_) {
          if (ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS || ge->event_type == XCB_INPUT_RAW_BUTTON_RELEASE) {
            auto* b = reinterpret_cast<xcb_input_raw_button_press_event_t*>(e);
            if (b->detail == 1) {
              const bool down = ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
              if (down != held_) {
                held_ = down;
                select(held_);
                kinds.push_back(down ? PointerEvent::Kind::buttonDown : PointerEvent::Kind::buttonUp);
              }
            }
          } else if (ge->event_type == XCB_INPUT_RAW_MOTION && held_) {
            if (kinds.empty() || kinds.back() != PointerEvent::Kind::drag) kinds.push_back(PointerEvent::Kind::drag);
          }
        }
      }
      std::free(e);
    }
    if (kinds.empty()) return;
    const QPoint at = pointer();
    // The handler may stop us: work from a copy.
    auto fn = fn_;
    for (auto kind : kinds) {
      if (!running_ || !fn) break;
      fn(PointerEvent{kind, at});
    }
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  bool ok_ = false;
  bool running_ = false;
  bool held_ = false;
  std::uint8_t xiOpcode_ = 0;
  QPoint last_;
  std::function<void(const PointerEvent&)> fn_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

class UnavailablePointerObserver final : public PointerObserver {
 public:
  bool isAvailable() const override { return false; }
  bool start(std::function<void(const PointerEvent&)>) override { return false; }
  void stop() override {}
  bool isRunning() const override { return false; }
};

}  // namespace

std::unique_ptr<PointerObserver> makeX11PointerObserver(const char* displayName) {
  return std::make_unique<X11PointerObserver>(displayName);
}

std::unique_ptr<PointerObserver> makeUnavailablePointerObserver() {
  return std::make_unique<UnavailablePointerObserver>();
}

}  // namespace tessarin::platform
