// Raw button and motion events from XInput2 on the root window. Raw events
// reach every client that selects them, whoever grabs the pointer, so a
// window manager's move of a window is seen as well. Movement is watched
// only while the primary button is held: raw motion, read in bursts as one
// position, and a look at the pointer every 15 ms (synthetic absolute
// motion, as XTest makes it, comes without raw events).
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <vector>

#include "tessarin/platform/pointer_observer.h"
#include "x11_connection.h"
#include "x11_xinput.h"

namespace tessarin::platform {
namespace {

class X11PointerObserver final : public PointerObserver {
 public:
  explicit X11PointerObserver(const char* displayName) {
    // A connection of its own: its raw button and motion mask changes with
    // the button, and a release must not wait behind other requests.
    const x11::Display d = x11::openDisplay(displayName);
    c_ = d.c;
    root_ = d.root;
    if (!c_) return;
    const auto xi = x11::xinput2Opcode(c_, 1);
    if (!xi) return;
    xiOpcode_ = *xi;
    ok_ = true;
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
    poll_ = std::make_unique<QTimer>();
    poll_->setInterval(kPollMs);
    QObject::connect(poll_.get(), &QTimer::timeout, [this] { pollWhileHeld(); });
    running_ = true;
    return true;
  }

  void stop() override {
    if (!running_) return;
    running_ = false;
    // stop() may run inside the notifier's or the timer's own signal: let
    // them go later.
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
    poll_->stop();
    poll_.release()->deleteLater();
    deselect();
    fn_ = {};
    held_ = false;
  }

 private:
  static constexpr int kPollMs = 15;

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
    scheduleQueuedDrain();
    return last_;
  }

  void scheduleQueuedDrain() {
    // Events that came in while we waited for a reply were read off the
    // socket into xcb's queue, so the notifier will not fire for them.
    if (running_) QTimer::singleShot(0, &alive_, [this] { drain(true); });
  }

  void drain(bool queuedOnly = false) {
    if (!running_) return;
    if (!c_ || xcb_connection_has_error(c_)) {
      if (notifier_) notifier_->setEnabled(false);
      if (poll_) poll_->stop();
      return;
    }
    std::vector<PointerEvent::Kind> kinds;
    for (;;) {
      xcb_generic_event_t* e = queuedOnly ? xcb_poll_for_queued_event(c_) : xcb_poll_for_event(c_);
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
    if (held_) poll_->start();
    else poll_->stop();
    deliver(kinds, pointer());
  }

  void pollWhileHeld() {
    if (!held_ || !c_ || xcb_connection_has_error(c_)) return;
    const QPoint at = pointer();
    if (at != reported_) deliver({PointerEvent::Kind::drag}, at);
  }

  void deliver(const std::vector<PointerEvent::Kind>& kinds, QPoint at) {
    // The handler may stop us: work from a copy.
    auto fn = fn_;
    for (auto kind : kinds) {
      // A drag to where the last event was adds nothing.
      if (kind == PointerEvent::Kind::drag && at == reported_) continue;
      if (!running_ || !fn) break;
      reported_ = at;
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
  QPoint reported_;  // where the last event said the pointer was
  std::function<void(const PointerEvent&)> fn_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<QTimer> poll_;
  QObject alive_;  // context of queued drains: they end with us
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
